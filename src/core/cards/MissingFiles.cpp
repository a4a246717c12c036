/*
 * Builds the missing-files list from the answers the card set already holds, hands its file names
 * to a FolderSearch, and turns the finished search into ranked candidates for each entry. The
 * calls go in this order: list, names, search run to its end, propose, then the operator's
 * choices, then relink.
 */
#include "cards/MissingFiles.h"

#include "cards/CardSet.h"
#include "cards/CardTemplate.h"
#include "cards/FolderSearch.h"

namespace cardpaths {

std::vector<MissingFile> Cards_ListMissingFiles(const CardSet& set) {
  std::vector<MissingFile> files;
  for (int p = 0; p < set.lstCards.count(); ++p) {
    const cardwall::Card& card = *set.lstCards.cardAt(p);
    for (const auto kind : { MissingFile::Kind::Sound, MissingFile::Kind::Picture }) {
      const QString stored
          = card.itemText(kind == MissingFile::Kind::Sound ? ctiAudioFileName : ctiLogoFileName);
      // Only a stored text whose known answer is Missing is listed; one found, or with no known
      // answer, is skipped.
      const ResolvedPath* known = set.filePaths.known(stored);
      if (known && known->missing()) files.push_back({ p, card.caption(), kind, stored, {}, -1 });
    }
  }
  return files;
}

QStringList MissingFileNames(const std::vector<MissingFile>& files) {
  QStringList names;
  for (const MissingFile& file : files)
    names << storedFileName(file.stored);
  // Two cards naming the same file name give one name to search.
  names.removeDuplicates();
  return names;
}

void ProposeCandidates(std::vector<MissingFile>& files, const FolderSearch& search) {
  for (MissingFile& file : files) {
    file.candidates = rankCandidates(file.stored, search.filesNamed(storedFileName(file.stored)));
    // The best candidate is proposed at once; with none, -1 leaves the card as it is.
    file.chosen = file.candidates.isEmpty() ? -1 : 0;
  }
}

int Cards_Relink(CardSet& set, const std::vector<MissingFile>& files) {
  int changed = 0;
  for (const MissingFile& file : files) {
    if (file.chosen < 0 || file.chosen >= file.candidates.size()) continue;
    // The position is checked against the wall's current card count before the card is taken.
    if (file.position < 0 || file.position >= set.lstCards.count()) continue;
    cardwall::Card* card = set.lstCards.cardAt(file.position);
    const QString path = file.candidates[file.chosen];
    if (file.kind == MissingFile::Kind::Sound) {
      card->setItemText(ctiAudioFileName, path);
    } else {
      card->setItemText(ctiLogoFileName, path);
      // The picture is loaded from the new path.
      set.Card_LoadLogo(card, path);
    }
    ++changed;
  }
  // The modified flag and the title signal change only when at least one card was rewritten.
  if (changed > 0) {
    set.Cards.Modified = true;
    emit set.titleChanged();
  }
  return changed;
}

} // namespace cardpaths
