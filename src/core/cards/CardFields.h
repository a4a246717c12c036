#pragma once
// The twelve stored fields of a card, declared once: where each lives on the wall, under which
// key it is kept in the card file, its type, the value a missing key takes, the value of a card
// just created, and where it travels in a TCard. Reading, writing, copying, the card editor and
// the pre-show check all walk this table.
#include "cards/CardTemplate.h"
#include "cards/TCard.h"

#include <QString>
#include <array>

namespace cardwall {
class Card;
}
namespace ini {
class IniFile;
}

struct CardField {
  enum class Type { Text, Bool, Int };
  int item; // card template index; ctiCardName stands for the card's caption
  const QString* key; // key in the card's section of the card file
  Type type;
  // A missing key in the card file reads as this.
  const char* fileDefaultText;
  int fileDefault; // Bool and Int fields
  // A card just created by "Créer" carries this until the editor's values arrive.
  int blank; // Bool and Int fields; text fields start empty
  QString TCard::*text = nullptr;
  bool TCard::*flag = nullptr;
  int32_t TCard::*number = nullptr;
};

extern const std::array<CardField, 12> kCardFields;

// The card on the wall as a TCard (its picture pointer too) and back. Writing also sets the
// picture item and the trigger summary (item 13); it never loads a picture from disk.
TCard CardFromWall(const cardwall::Card& card);
void CardToWall(const TCard& tmp, cardwall::Card& card);
// A card as the card file holds it in one section, every missing key at its default; the
// trigger summary is composed from the read values.
TCard CardFromIni(const ini::IniFile& ini, const QString& section);
void CardToIni(const cardwall::Card& card, ini::IniFile& ini, const QString& section);
// The values of a card just created.
TCard BlankCard();
