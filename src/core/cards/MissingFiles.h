#pragma once
// "Fichiers manquants...": the cards whose sound or picture cannot be found, the files of the
// same names found in a folder the operator points at, and the relink of the chosen ones. The
// new paths are written into the cards only; the card set is marked modified and nothing is
// saved until "Sauver".
#include <QString>
#include <QStringList>
#include <vector>

class CardSet;

namespace cardpaths {

class FolderSearch;

struct MissingFile {
  enum class Kind { Sound, Picture };
  int position = 0; // card position on the wall, from 0
  QString cardName;
  Kind kind = Kind::Sound;
  QString stored;
  QStringList candidates; // best first
  int chosen = -1; // index into candidates; -1: the card stays as it is
};

// Every card's sound and picture that is named and cannot be found, in wall order.
std::vector<MissingFile> Cards_ListMissingFiles(const CardSet& set);
// The file names the search must look for.
QStringList MissingFileNames(const std::vector<MissingFile>& files);
// Fills each entry's candidates from a finished search and proposes the best one.
void ProposeCandidates(std::vector<MissingFile>& files, const FolderSearch& search);
// Writes the chosen files into their cards (pictures reloaded) and marks the set modified
// when one changed. Returns how many cards changed.
int Cards_Relink(CardSet& set, const std::vector<MissingFile>& files);

} // namespace cardpaths
