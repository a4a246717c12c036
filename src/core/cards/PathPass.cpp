/*
 * Runs one resolution of a show's stored paths. Every folder to search is first probed through
 * FolderDeadline, and one that does not answer is dropped and named in silentFolders. The stored
 * texts are then resolved by a single PathResolver, so folder listings are shared between them.
 * Last, it gathers the folders a watcher should follow.
 */
#include "cards/PathPass.h"

#include "system/FileNames.h"

#include <QSet>
#include <dirent.h>

namespace cardpaths {

namespace {

// A "Sons" folder copied under the show's folder is where a missing file usually appears; a
// folder of thousands of subfolders is not watched whole.
constexpr int kMaxWatchedSubfolders = 64;

// The folders directly under a folder, links to folders included, at most kMaxWatchedSubfolders,
// stopping after kMaxNames entries read.
QStringList subfolders(const QString& folder) {
  QStringList found;
  DIR* dir = ::opendir(os::fileNameBytes(folder).constData());
  if (!dir) return found;
  int seen = 0;
  while (const dirent* entry = ::readdir(dir)) {
    // Bounded as a listing is: a folder of a million names is read once, in part.
    if (++seen > FolderListing::kMaxNames || found.size() >= kMaxWatchedSubfolders) break;
    const QByteArray raw(entry->d_name);
    if (raw == "." || raw == "..") continue;
    const QString path = folder + QLatin1Char('/') + os::fileNameFromBytes(raw);
    if (entry->d_type == DT_DIR
        || ((entry->d_type == DT_UNKNOWN || entry->d_type == DT_LNK)
            && entryKind(path) == EntryKind::Folder))
      found << path;
  }
  ::closedir(dir);
  return found;
}

QString parentFolder(const QString& file) {
  const qsizetype slash = file.lastIndexOf(QLatin1Char('/'));
  // "/x" has its slash at 0 and gives "/"; a name with no slash gives "/" as well.
  return slash <= 0 ? QStringLiteral("/") : file.left(slash);
}

} // namespace

PathPassResult runPathPass(const PathPassRequest& request, FolderDeadline& deadline) {
  PathPassResult result;
  const auto answering = [&](const QString& folder) {
    // An empty folder counts as answering without a probe, so an absent card file folder is never
    // named silent.
    if (folder.isEmpty() || deadline.answers(folder)) return true;
    result.silentFolders << folder;
    return false;
  };
  // A silent card file folder becomes empty, which the resolver takes as having none.
  const QString cardFolder = answering(request.cardFileFolder) ? request.cardFileFolder : QString();
  QStringList searchFolders;
  for (const QString& folder : request.searchFolders)
    if (answering(folder)) searchFolders << folder;

  PathResolver resolver(cardFolder, searchFolders);
  QSet<QString> watched;
  bool anyMissing = false;
  for (const QString& stored : request.stored) {
    // A stored text given twice is resolved once.
    if (result.answers.contains(stored)) continue;
    const ResolvedPath answer = resolver.resolve(stored);
    result.answers.insert(stored, answer);
    // The folder of every file found is watched, so that its deletion or change is seen.
    if (answer.found()) watched.insert(parentFolder(answer.file));
    anyMissing = anyMissing || answer.missing();
  }
  // The search bases are watched only while something is missing; when all is found, only the
  // files' folders are.
  if (anyMissing) {
    QStringList bases = searchFolders;
    if (!cardFolder.isEmpty()) bases.prepend(cardFolder);
    for (const QString& base : bases) {
      // A base that is missing or is not a folder is not watched.
      if (entryKind(base) != EntryKind::Folder) continue;
      watched.insert(base);
      for (const QString& folder : subfolders(base))
        watched.insert(folder);
    }
  }
  // Sorted so that the list comes out in a fixed order.
  result.watchFolders = QStringList(watched.begin(), watched.end());
  result.watchFolders.sort();
  return result;
}

} // namespace cardpaths
