// The trigger summary the operator reads on every card.
#include "cards/TrigEventSummary.h"

#include <gtest/gtest.h>

namespace {

struct SummaryCase {
  bool click, dblClick, midi, keyboard;
  const char* key;
  const char* expected;
};

const SummaryCase kCases[] = {
  { false, false, false, false, "", "<aucun>" },
  { false, true, false, false, "", "<aucun>" },
  { true, false, false, false, "", "Click" },
  { true, true, false, false, "", "DblClk" },
  { false, false, true, false, "", "Midi" },
  { false, true, true, false, "", "Midi" },
  { true, false, true, false, "", "Click + Midi" },
  { true, true, true, false, "", "DblClk + Midi" },
  { false, false, false, true, "F5", "F5" },
  { true, false, false, true, "F5", "Click + F5" },
  { true, true, false, true, "CTRL+F2", "DblClk + CTRL+F2" },
  { false, false, true, true, "F12", "Midi + F12" },
  { true, false, true, true, "F12", "Click + Midi + F12" },
  { true, true, true, true, "CTRL+F1", "DblClk + Midi + CTRL+F1" },
  // The key counts only with the keyboard trigger on and a key chosen.
  { false, false, false, true, "", "<aucun>" },
  { true, false, false, false, "F3", "Click" },
  // A key read from a file goes in unchanged, blanks and case included.
  { false, false, false, true, "  ", "  " },
  { true, false, false, true, "ctrl+f1", "Click + ctrl+f1" },
};

} // namespace

TEST(TrigEventSummary, EveryCombinationGivesItsText) {
  for (const SummaryCase& c : kCases) {
    const QString key = QString::fromUtf8(c.key);
    EXPECT_EQ(CardTrigEventGetTypeStr(c.keyboard, key, c.click, c.dblClick, c.midi),
        QString::fromUtf8(c.expected))
        << "click=" << c.click << " dbl=" << c.dblClick << " midi=" << c.midi
        << " keyboard=" << c.keyboard << " key='" << c.key << "'";

    TCard card;
    card.TrigEventKeyboard = c.keyboard;
    card.TrigEventKeyboardShortcut = key;
    card.TrigEventClick = c.click;
    card.TrigEventDblClickNeeded = c.dblClick;
    card.TrigEventMidiIn = c.midi;
    card.TrigEventComIn = true; // the RS232 trigger never shows
    EXPECT_EQ(CardTrigEventSetTypeStr(card), QString::fromUtf8(c.expected));
    EXPECT_EQ(card.TrigEventTypeStr, QString::fromUtf8(c.expected))
        << "the text is stored in the card";
  }
}
