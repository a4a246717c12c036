#include "cards/CardFile.h"

#include "base/Failures.h"
#include "base/uRes.h"
#include "cards/CardSet.h"
#include "cards/CardTemplate.h"
#include "cards/TrigEventSummary.h"
#include "ini/IniFile.h"

#include <QFileInfo>

namespace {

// The twelve keys of one card, with the defaults a missing key takes.
struct CardKeys {
  QString Name;
  QString Rem1;
  QString Rem2;
  QString AudioFileName;
  QString LogoFileName;
  bool TrigEventKeyboard;
  QString TrigEventKeyboardShortcut;
  bool TrigEventClick;
  bool TrigEventDblClickNeeded;
  bool TrigEventMidiIn;
  int TrigEventMidiInChannel;
  int TrigEventMidiInNote;
};

CardKeys readCardKeys(const ini::IniFile& ini, const QString& section) {
  using namespace uRes;
  CardKeys k;
  k.Name = ini.ReadString(section, kKeyName, QStringLiteral("-"));
  k.Rem1 = ini.ReadString(section, kKeyRem1, QString());
  k.Rem2 = ini.ReadString(section, kKeyRem2, QString());
  k.AudioFileName = ini.ReadString(section, kKeyAudioFileName, QString());
  k.LogoFileName = ini.ReadString(section, kKeyLogoFileName, QString());
  k.TrigEventKeyboard = ini.ReadBool(section, kKeyTrigEventKeyboard, true);
  k.TrigEventKeyboardShortcut = ini.ReadString(section, kKeyTrigEventKeyboardShortcut, QString());
  k.TrigEventClick = ini.ReadBool(section, kKeyTrigEventClick, true);
  k.TrigEventDblClickNeeded = ini.ReadBool(section, kKeyTrigEventDblClickNeeded, false);
  k.TrigEventMidiIn = ini.ReadBool(section, kKeyTrigEventMidiIn, true);
  k.TrigEventMidiInChannel = ini.ReadInteger(section, kKeyTrigEventMidiInChannel, 1);
  k.TrigEventMidiInNote = ini.ReadInteger(section, kKeyTrigEventMidiInNote, 63);
  return k;
}

void fillCard(CardSet& set, cardwall::Card* card, const CardKeys& k) {
  card->setCaption(k.Name);
  card->setItemText(ctiRem1, k.Rem1);
  card->setItemText(ctiRem2, k.Rem2);
  card->setItemText(ctiAudioFileName, k.AudioFileName);
  card->setItemText(ctiLogoFileName, k.LogoFileName);
  card->setItemPicture(ctiLogoPicture, nullptr);
  card->setItemBool(ctiTrigEventKeyboard, k.TrigEventKeyboard);
  card->setItemText(ctiTrigEventKeyboardShortcut, k.TrigEventKeyboardShortcut);
  card->setItemBool(ctiTrigEventClick, k.TrigEventClick);
  card->setItemBool(ctiTrigEventDblClickNeeded, k.TrigEventDblClickNeeded);
  card->setItemBool(ctiTrigEventMidiIn, k.TrigEventMidiIn);
  card->setItemInt(ctiTrigEventMidiChannel, k.TrigEventMidiInChannel);
  card->setItemInt(ctiTrigEventMidiNote, k.TrigEventMidiInNote);
  card->setItemText(ctiTrigEventTypeStr,
      CardTrigEventGetTypeStr(k.TrigEventKeyboard, k.TrigEventKeyboardShortcut, k.TrigEventClick,
          k.TrigEventDblClickNeeded, k.TrigEventMidiIn));
  set.Card_LoadLogo(card, k.LogoFileName);
}

void writeCard(ini::IniFile& ini, const QString& section, const cardwall::Card& card) {
  using namespace uRes;
  ini.WriteString(section, kKeyName, card.caption());
  ini.WriteString(section, kKeyRem1, card.itemText(ctiRem1));
  ini.WriteString(section, kKeyRem2, card.itemText(ctiRem2));
  ini.WriteString(section, kKeyAudioFileName, card.itemText(ctiAudioFileName));
  ini.WriteString(section, kKeyLogoFileName, card.itemText(ctiLogoFileName));
  ini.WriteBool(section, kKeyTrigEventKeyboard, card.itemBool(ctiTrigEventKeyboard));
  ini.WriteString(
      section, kKeyTrigEventKeyboardShortcut, card.itemText(ctiTrigEventKeyboardShortcut));
  ini.WriteBool(section, kKeyTrigEventClick, card.itemBool(ctiTrigEventClick));
  ini.WriteBool(section, kKeyTrigEventDblClickNeeded, card.itemBool(ctiTrigEventDblClickNeeded));
  ini.WriteBool(section, kKeyTrigEventMidiIn, card.itemBool(ctiTrigEventMidiIn));
  ini.WriteInteger(section, kKeyTrigEventMidiInChannel, card.itemInt(ctiTrigEventMidiChannel));
  ini.WriteInteger(section, kKeyTrigEventMidiInNote, card.itemInt(ctiTrigEventMidiNote));
}

// Ends a wall update also when a load is left by a failure.
class WallUpdate {
 public:
  explicit WallUpdate(cardwall::CardWall& wall) : m_wall(wall) { m_wall.beginUpdate(); }
  ~WallUpdate() { m_wall.endUpdate(); }

 private:
  cardwall::CardWall& m_wall;
};

} // namespace

QString CardSectionName(int number) {
  return uRes::kSecCardFormat.arg(number, 3, 10, QLatin1Char('0'));
}

void Cards_LoadFromFile(CardSet& set, const QString& path) {
  if (!QFileInfo(path).isFile()) return;
  const ini::IniFile ini(path);
  {
    WallUpdate update(set.lstCards);
    // The current card is about to be freed with the wall's cards.
    set.Card_Unselect();
    set.lstCards.clear();
    const int count
        = std::min(ini.ReadInteger(uRes::kSecCardsCount, uRes::kKeyCount, 0), kMaxCardsInFile);
    for (int i = 1; i <= count; ++i) {
      const CardKeys keys = readCardKeys(ini, CardSectionName(i));
      cardwall::Card* card = set.lstCards.append();
      // The card being filled is the current one; the wall's selection mark would only move
      // inside this update, where nobody sees it.
      set.CurrentCard = card;
      try {
        fillCard(set, card, keys);
      } catch (const std::exception&) {
        // One damaged card must not keep the rest of the show from loading.
      }
    }
    set.Cards_ApplyLogoStretch();
    set.Card_Unselect();
  }
  set.Cards.FileName = path;
  set.Cards.Modified = false;
  emit set.titleChanged();
  set.UpdateCardActions();
}

void Cards_SaveToFile(CardSet& set, const QString& path) {
  set.Card_Unselect();
  ini::IniFile ini(path);
  const int count = set.lstCards.count();
  ini.WriteInteger(uRes::kSecCardsCount, uRes::kKeyCount, count);
  for (int p = 0; p < count; ++p)
    writeCard(ini, CardSectionName(p + 1), *set.lstCards.cardAt(p));
  try {
    ini.UpdateFile();
  } catch (const ini::WriteError&) {
    throw EJinglerack(uRes::kCannotWrite.arg(path));
  }
  set.Cards.FileName = path;
  set.Cards.Modified = false;
  emit set.titleChanged();
  set.UpdateCardActions();
}
