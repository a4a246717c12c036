#include "cards/CardFile.h"

#include "base/Failures.h"
#include "base/uRes.h"
#include "cards/CardFields.h"
#include "cards/CardSet.h"
#include "cards/CardTemplate.h"
#include "ini/IniFile.h"

#include <QFileInfo>

namespace {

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
  const ini::IniFile ini(path);
  if (!ini.exists()) return;
  // A file that is there but cannot be read must not pass for an empty card set: the title
  // would name it and a save would overwrite the show with nothing.
  if (ini.unreadable()) throw EJinglerack(uRes::kCannotRead.arg(path));
  {
    WallUpdate update(set.lstCards);
    // The current card is about to be freed with the wall's cards.
    set.Card_Unselect();
    set.lstCards.clear();
    const int count
        = std::min(ini.ReadInteger(uRes::kSecCardsCount, uRes::kKeyCount, 0), kMaxCardsInFile);
    std::vector<TCard> cards;
    cards.reserve(std::size_t(std::max(0, count))); // a damaged count may be negative
    for (int i = 1; i <= count; ++i)
      cards.push_back(CardFromIni(ini, CardSectionName(i)));
    set.filePaths.setCardFile(path);
    for (const TCard& keys : cards) {
      cardwall::Card* card = set.lstCards.append();
      // The card being filled is the current one; the wall's selection mark would only move
      // inside this update, where nobody sees it.
      set.CurrentCard = card;
      try {
        CardToWall(keys, *card);
      } catch (const std::exception&) {
        // One damaged card must not keep the rest of the show from loading.
      }
    }
    set.Cards_ApplyLogoStretch();
    set.Card_Unselect();
    // Every sound and picture found in one pass, each folder listed once (in the background
    // for the window, which shows the cards at once and their files as they are found). The
    // stored names stay on the cards and go back to the file unchanged.
    set.Cards_ResolvePaths();
  }
  set.Cards.FileName = path;
  set.Cards.Encoding = ini.encoding();
  set.Cards.Modified = false;
  emit set.titleChanged();
  set.UpdateCardActions();
  emit set.cardsRead();
}

void Cards_SaveToFile(CardSet& set, const QString& path, const EncodingChoice& choose) {
  set.Card_Unselect();
  ini::IniFile ini(path);
  const int count = set.lstCards.count();
  ini.WriteInteger(uRes::kSecCardsCount, uRes::kKeyCount, count);
  for (int p = 0; p < count; ++p)
    CardToIni(*set.lstCards.cardAt(p), ini, CardSectionName(p + 1));
  ini::Unencodable unencodable = ini::Unencodable::Utf8;
  if (choose) {
    const QStringList characters = ini.unencodableText();
    if (!characters.isEmpty()) {
      const std::optional<ini::Unencodable> chosen = choose(characters);
      if (!chosen) throw EAbort();
      unencodable = *chosen;
    }
  }
  try {
    ini.UpdateFile(unencodable);
  } catch (const ini::WriteError& error) {
    throw CannotWrite(error, path);
  }
  const bool movedFolder = QFileInfo(path).absolutePath() != set.filePaths.cardFileFolder();
  set.Cards.FileName = path;
  set.Cards.Encoding = ini.encoding();
  if (movedFolder) {
    // Names relative to the card file now start from its new folder.
    set.filePaths.setCardFile(path);
    set.Cards_ResolvePaths();
  }
  set.Cards.Modified = false;
  emit set.titleChanged();
  set.UpdateCardActions();
}
