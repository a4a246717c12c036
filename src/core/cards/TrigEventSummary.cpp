/*
 * Builds a card's trigger summary: pieces for click or double click, for MIDI and for the key,
 * joined by the separator in that order, or the "none" text when no piece applies.
 */
#include "cards/TrigEventSummary.h"

#include "base/uRes.h"

QString CardTrigEventGetTypeStr(
    bool bKeyboard, const QString& sKeySc, bool bClick, bool bDblClick, bool bMidi) {
  QString text;
  auto addPiece = [&text](const QString& piece) {
    if (!text.isEmpty()) text += uRes::kTrigSeparator;
    text += piece;
  };
  // Double click counts only with click on: click, double click and MIDI give the double-click
  // text, the separator, then the MIDI text.
  if (bClick) addPiece(bDblClick ? uRes::kTrigDblClick : uRes::kTrigClick);
  if (bMidi) addPiece(uRes::kTrigMidi);
  // The key text goes in as read, untrimmed: a key made of blanks still counts.
  if (bKeyboard && !sKeySc.isEmpty()) addPiece(sKeySc);
  return text.isEmpty() ? uRes::kTrigNone : text;
}

QString CardTrigEventSetTypeStr(TCard& Card) {
  Card.TrigEventTypeStr
      = CardTrigEventGetTypeStr(Card.TrigEventKeyboard, Card.TrigEventKeyboardShortcut,
          Card.TrigEventClick, Card.TrigEventDblClickNeeded, Card.TrigEventMidiIn);
  return Card.TrigEventTypeStr;
}
