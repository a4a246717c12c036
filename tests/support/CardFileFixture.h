/*
 * Test scaffolding for card files: CardValues holds a card's stored fields as a plain comparable
 * value, copied off a card with of() and onto one with putOn(), and CardFileHarness owns a
 * temporary folder, a CardSet and the AppActions bound to it. Tests seed the wall with addCards(),
 * act through the actions, then compare wallCards() with expected CardValues; PrintTo lets gtest
 * show a mismatch field by field.
 */
#pragma once
// A card set on a real card wall, with real files in a temporary folder.
#include "FileTestSupport.h"
#include "cards/CardSet.h"
#include "cards/CardTemplate.h"
#include "commands/AppActions.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>

// The values a card file stores for one card.
struct CardValues {
  // These defaults are what named() and a bare CardValues carry, so an expected card spells out
  // only the fields it changes.
  QString name = "-", rem1, rem2, audio, logo;
  bool keyboard = true;
  QString key;
  bool click = true, dblClick = false, midi = true;
  int channel = 1, note = 63;

  bool operator==(const CardValues&) const = default;

  // The brace list fills members in declaration order, so the reads here must stay in the same
  // order as the fields above.
  static CardValues of(const cardwall::Card& card) {
    return { card.caption(), card.itemText(ctiRem1), card.itemText(ctiRem2),
      card.itemText(ctiAudioFileName), card.itemText(ctiLogoFileName),
      card.itemBool(ctiTrigEventKeyboard), card.itemText(ctiTrigEventKeyboardShortcut),
      card.itemBool(ctiTrigEventClick), card.itemBool(ctiTrigEventDblClickNeeded),
      card.itemBool(ctiTrigEventMidiIn), card.itemInt(ctiTrigEventMidiChannel),
      card.itemInt(ctiTrigEventMidiNote) };
  }
  void putOn(cardwall::Card& card) const {
    card.setCaption(name);
    card.setItemText(ctiRem1, rem1);
    card.setItemText(ctiRem2, rem2);
    card.setItemText(ctiAudioFileName, audio);
    card.setItemText(ctiLogoFileName, logo);
    card.setItemBool(ctiTrigEventKeyboard, keyboard);
    card.setItemText(ctiTrigEventKeyboardShortcut, key);
    card.setItemBool(ctiTrigEventClick, click);
    card.setItemBool(ctiTrigEventDblClickNeeded, dblClick);
    card.setItemBool(ctiTrigEventMidiIn, midi);
    card.setItemInt(ctiTrigEventMidiChannel, channel);
    card.setItemInt(ctiTrigEventMidiNote, note);
  }
};

inline CardValues named(const QString& name) {
  CardValues values;
  values.name = name;
  return values;
}

// gtest finds this overload by name and uses it to print CardValues in failed expectations instead
// of raw bytes.
inline void PrintTo(const CardValues& v, std::ostream* os) {
  *os << "{" << v.name.toStdString() << ", " << v.rem1.toStdString() << ", " << v.rem2.toStdString()
      << ", " << v.audio.toStdString() << ", " << v.logo.toStdString() << ", kb=" << v.keyboard
      << " " << v.key.toStdString() << ", click=" << v.click << ", dbl=" << v.dblClick
      << ", midi=" << v.midi << " " << v.channel << "/" << v.note << "}";
}

struct CardFileHarness {
  QTemporaryDir dir;
  CardSet set;
  // Members are built in declaration order: set must come before actions and titleChanges, which
  // both bind to it.
  AppActions actions { set };
  // Records every titleChanged emission of the set from the harness's construction on.
  QSignalSpy titleChanges { &set, &CardSet::titleChanged };

  QString path(const QString& name) const { return dir.filePath(name); }

  // Each entry appends one card to the end of the wall, in the order given.
  void addCards(const std::vector<CardValues>& cards) {
    for (const CardValues& values : cards)
      values.putOn(*set.lstCards.append());
  }
  std::vector<CardValues> wallCards() const {
    std::vector<CardValues> cards;
    for (int i = 0; i < set.lstCards.count(); ++i)
      cards.push_back(CardValues::of(*set.lstCards.cardAt(i)));
    return cards;
  }
  // Reads the trigger summary text of the card at `position`, which must be a valid index on the
  // wall.
  QString summaryOf(int position) const {
    return set.lstCards.cardAt(position)->itemText(ctiTrigEventTypeStr);
  }
};

struct CardFileFixture : ::testing::Test, CardFileHarness { };
