/*
 * Converts each card between three forms: the wall's card items, a TCard, and one section of the
 * card file. Every conversion walks kCardFields. It switches on the field's type and uses the one
 * member pointer (text, flag or number) that the type's entry sets. The name field uses the wall
 * card's caption rather than an item. Only CardFromIni and CardFromWall fill in the trigger
 * summary, and CardToIni writes neither the summary nor the picture.
 */
#include "cards/CardFields.h"

#include "base/uRes.h"
#include "cards/TrigEventSummary.h"
#include "cardwall/CardWall.h"
#include "ini/IniFile.h"

using Type = CardField::Type;
using namespace uRes;

// Name "-" and note 63 are what a card file without those keys has always shown.
const std::array<CardField, 12> kCardFields = { {
    { ctiCardName, &kKeyName, Type::Text, "-", 0, 0, &TCard::CardName },
    { ctiRem1, &kKeyRem1, Type::Text, "", 0, 0, &TCard::Rem1 },
    { ctiRem2, &kKeyRem2, Type::Text, "", 0, 0, &TCard::Rem2 },
    { ctiAudioFileName, &kKeyAudioFileName, Type::Text, "", 0, 0, &TCard::AudioFileName },
    { ctiLogoFileName, &kKeyLogoFileName, Type::Text, "", 0, 0, &TCard::LogoFileName },
    { ctiTrigEventKeyboard, &kKeyTrigEventKeyboard, Type::Bool, "", 1, 1, nullptr,
        &TCard::TrigEventKeyboard },
    { ctiTrigEventKeyboardShortcut, &kKeyTrigEventKeyboardShortcut, Type::Text, "", 0, 0,
        &TCard::TrigEventKeyboardShortcut },
    { ctiTrigEventClick, &kKeyTrigEventClick, Type::Bool, "", 1, 1, nullptr,
        &TCard::TrigEventClick },
    { ctiTrigEventDblClickNeeded, &kKeyTrigEventDblClickNeeded, Type::Bool, "", 0, 0, nullptr,
        &TCard::TrigEventDblClickNeeded },
    { ctiTrigEventMidiIn, &kKeyTrigEventMidiIn, Type::Bool, "", 1, 1, nullptr,
        &TCard::TrigEventMidiIn },
    { ctiTrigEventMidiChannel, &kKeyTrigEventMidiInChannel, Type::Int, "", 1, 0, nullptr, nullptr,
        &TCard::TrigEventMidiInChannel },
    { ctiTrigEventMidiNote, &kKeyTrigEventMidiInNote, Type::Int, "", 63, 0, nullptr, nullptr,
        &TCard::TrigEventMidiInNote },
} };

namespace {

// Only the five keyboard, click and MIDI-in values go into the summary; the MIDI channel and note
// do not.
QString summaryOf(const TCard& c) {
  return CardTrigEventGetTypeStr(c.TrigEventKeyboard, c.TrigEventKeyboardShortcut, c.TrigEventClick,
      c.TrigEventDblClickNeeded, c.TrigEventMidiIn);
}

} // namespace

TCard CardFromWall(const cardwall::Card& card) {
  TCard c;
  for (const CardField& f : kCardFields) {
    switch (f.type) {
    case Type::Text:
      // The name lives in the caption, not in the item ctiCardName, so reading item text here
      // would miss a rename.
      c.*f.text = f.item == ctiCardName ? card.caption() : card.itemText(f.item);
      break;
    case Type::Bool:
      c.*f.flag = card.itemBool(f.item);
      break;
    case Type::Int:
      c.*f.number = card.itemInt(f.item);
      break;
    }
  }
  // The summary item is outside the table, so it is copied by itself and is not composed again.
  c.TrigEventTypeStr = card.itemText(ctiTrigEventTypeStr);
  return c;
}

void CardToWall(const TCard& c, cardwall::Card& card) {
  for (const CardField& f : kCardFields) {
    switch (f.type) {
    case Type::Text:
      if (f.item == ctiCardName)
        card.setCaption(c.*f.text);
      else
        card.setItemText(f.item, c.*f.text);
      break;
    case Type::Bool:
      card.setItemBool(f.item, c.*f.flag);
      break;
    case Type::Int:
      card.setItemInt(f.item, c.*f.number);
      break;
    }
  }
  // The picture and the summary are set after the table's fields; the picture pointer is copied as
  // it is.
  card.setItemPicture(ctiLogoPicture, c.LogoPicture);
  card.setItemText(ctiTrigEventTypeStr, c.TrigEventTypeStr);
}

TCard CardFromIni(const ini::IniFile& ini, const QString& section) {
  TCard c;
  for (const CardField& f : kCardFields) {
    switch (f.type) {
    case Type::Text:
      // Only text fields use fileDefaultText. A section without the name key reads "-", and the
      // other text keys read empty.
      c.*f.text = ini.ReadString(section, *f.key, QString::fromLatin1(f.fileDefaultText));
      break;
    case Type::Bool:
      // A missing keyboard, click or MIDI-in key reads true; a missing double-click key reads
      // false.
      c.*f.flag = ini.ReadBool(section, *f.key, f.fileDefault != 0);
      break;
    case Type::Int:
      // A missing channel reads 1 and a missing note reads 63.
      c.*f.number = ini.ReadInteger(section, *f.key, f.fileDefault);
      break;
    }
  }
  // The file holds no summary key, so the summary is built from the trigger values just read.
  c.TrigEventTypeStr = summaryOf(c);
  return c;
}

// Writes straight from the wall card without going through a TCard. Only the twelve table keys are
// written.
void CardToIni(const cardwall::Card& card, ini::IniFile& ini, const QString& section) {
  for (const CardField& f : kCardFields) {
    switch (f.type) {
    case Type::Text:
      ini.WriteString(
          section, *f.key, f.item == ctiCardName ? card.caption() : card.itemText(f.item));
      break;
    case Type::Bool:
      ini.WriteBool(section, *f.key, card.itemBool(f.item));
      break;
    case Type::Int:
      ini.WriteInteger(section, *f.key, card.itemInt(f.item));
      break;
    }
  }
}

TCard BlankCard() {
  TCard c;
  for (const CardField& f : kCardFields) {
    switch (f.type) {
    case Type::Text:
      // A new card's name is empty, unlike the "-" of a card file without a name key.
      c.*f.text = QString();
      break;
    case Type::Bool:
      // A new card starts with keyboard, click and MIDI-in set and double-click cleared. Its
      // channel and note start at 0, not at the file defaults of 1 and 63.
      c.*f.flag = f.blank != 0;
      break;
    case Type::Int:
      c.*f.number = f.blank;
      break;
    }
  }
  return c;
}
