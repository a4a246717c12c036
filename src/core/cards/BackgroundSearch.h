#pragma once
// "Fichiers manquants..." searches the folder the operator points at on a thread of its own, so
// that a folder of a million entries, or one on a share that stopped answering, never holds the
// window: the window shows the count and "Annuler", and learns when the search is over. The
// folder is first given kFolderDeadline to answer. The thread is never joined: "Annuler" lets it
// stop at its next entry, or, stuck in a lookup, end with the process.
#include "cards/FolderSearch.h"

#include <QString>
#include <QStringList>
#include <memory>

namespace cardpaths {

class BackgroundSearch {
 public:
  BackgroundSearch(const QString& folder, const QStringList& fileNames);
  ~BackgroundSearch();
  BackgroundSearch(const BackgroundSearch&) = delete;
  BackgroundSearch& operator=(const BackgroundSearch&) = delete;

  bool done() const;
  int entriesSeen() const;
  // The folder did not answer in time: nothing was searched.
  bool silent() const;
  // Once done (and not silent): what was found.
  const FolderSearch& search() const;

 private:
  struct Shared;
  std::shared_ptr<Shared> m_shared;
};

} // namespace cardpaths
