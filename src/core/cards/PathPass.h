#pragma once
// One resolution of every file a show names, as the background watch runs it and as the
// pre-show check runs it: each folder to search is first given kFolderDeadline to answer, and
// one that does not is left out of the pass (its files are missing for now) and named in the
// result, so that the caller says it once.
#include "cards/FolderDeadline.h"
#include "cards/PathResolver.h"

#include <QHash>
#include <QString>
#include <QStringList>

namespace cardpaths {

struct PathPassRequest {
  QString cardFileFolder; // empty: none
  QStringList searchFolders;
  QStringList stored; // the stored texts, each once
};

struct PathPassResult {
  QHash<QString, ResolvedPath> answers; // by stored text
  QStringList silentFolders; // folders to search that did not answer in time
  // Where a change may change an answer: the folder of every file found, and, while files are
  // missing, the folders they are looked for in and the folders right under them.
  QStringList watchFolders;
};

PathPassResult runPathPass(const PathPassRequest& request, FolderDeadline& deadline);

} // namespace cardpaths
