/*
 * Walks the chosen folder depth-first through a stack of open directory handles, reading only a
 * bounded number of entries per call to step so the caller can do other work between slices. Each
 * regular file whose fold key is among the wanted names is recorded under that key, and each
 * subfolder within kMaxDepth that was not entered before is pushed on the stack. The constructor
 * opens the root, step is called until it returns false, and filesNamed then reads the results.
 * storedFileName and rankCandidates turn a stored card path into the name to look for and an order
 * for its matches.
 */
#include "cards/FolderSearch.h"

#include "cards/FolderListing.h"
#include "cards/PathResolver.h"
#include "system/FileNames.h"

#include <algorithm>
#include <dirent.h>
#include <sys/stat.h>

namespace cardpaths {

// One folder being read: its path without a trailing slash, its depth below the root (the root is
// 0), and the handle, which is closed by step at its end or by closeAll.
struct FolderSearch::OpenFolder {
  QString path;
  int depth = 0;
  DIR* dir = nullptr;
};

FolderSearch::FolderSearch(const QString& folder, const QStringList& fileNames) {
  // Names are kept as fold keys, so a search for "intro.WAV" also matches "Intro.wav" on disk.
  for (const QString& name : fileNames)
    if (!name.isEmpty()) m_wanted.insert(foldKey(name));
  // When the root is missing, is not a folder or cannot be opened, m_open stays empty and done()
  // is true at once.
  enter(folder, 0);
}

FolderSearch::~FolderSearch() {
  closeAll();
}

void FolderSearch::closeAll() {
  for (auto& folder : m_open)
    if (folder->dir) ::closedir(folder->dir);
  m_open.clear();
}

void FolderSearch::enter(const QString& path, int depth) {
  struct stat info { };
  // stat follows links, so a link to a folder is entered as a folder.
  if (::stat(os::fileNameBytes(path).constData(), &info) != 0 || !S_ISDIR(info.st_mode)) return;
  const QPair<quint64, quint64> id(quint64(info.st_dev), quint64(info.st_ino));
  // A folder is known by device and inode, so a link loop, or the same folder reached by two
  // paths, is read once.
  if (m_visited.contains(id)) return;
  m_visited.insert(id);
  DIR* dir = ::opendir(os::fileNameBytes(path).constData());
  if (!dir) return; // unreadable: skipped
  auto folder = std::make_unique<OpenFolder>();
  // "/" becomes the empty string, and its children still come out as "/name".
  folder->path = path.endsWith(QLatin1Char('/')) ? path.chopped(1) : path;
  folder->depth = depth;
  folder->dir = dir;
  m_open.push_back(std::move(folder));
}

bool FolderSearch::step(int entries) {
  while (entries-- > 0 && !m_open.empty()) {
    if (m_seen >= kMaxEntries) {
      m_truncated = true;
      closeAll();
      break;
    }
    // Always reads the folder entered last, so a subfolder is read to its end before its parent
    // goes on.
    OpenFolder& folder = *m_open.back();
    const dirent* entry = ::readdir(folder.dir);
    if (!entry) {
      ::closedir(folder.dir);
      m_open.pop_back();
      continue;
    }
    const QByteArray raw(entry->d_name);
    if (raw == "." || raw == "..") continue;
    ++m_seen;
    const QString name = os::fileNameFromBytes(raw);
    // Not UTF-8: a relink would write into the card file a name that its text cannot hold.
    if (name.toUtf8() != raw) continue;
    const QString path = folder.path + QLatin1Char('/') + name;
    const int depth = folder.depth;
    unsigned char type = entry->d_type;
    // entryKind follows the link and answers File only for a readable regular file; anything else
    // becomes DT_UNKNOWN and is skipped.
    if (type == DT_UNKNOWN || type == DT_LNK) {
      const EntryKind kind = entryKind(path);
      type = kind == EntryKind::Folder ? DT_DIR : kind == EntryKind::File ? DT_REG : DT_UNKNOWN;
    }
    if (type == DT_DIR) {
      // With kMaxDepth 8, folders up to depth 8 below the root are entered.
      if (depth + 1 <= kMaxDepth) enter(path, depth + 1);
    } else if (type == DT_REG) {
      const QString key = foldKey(name);
      if (m_wanted.contains(key)) m_found[key] << path;
    }
  }
  return !m_open.empty();
}

QStringList FolderSearch::filesNamed(const QString& fileName) const {
  QStringList files = m_found.value(foldKey(fileName));
  files.sort();
  return files;
}

QString storedFileName(const QString& stored) {
  const QStringList parts = tailComponents(stored);
  return parts.isEmpty() ? QString() : parts.back();
}

// Takes the files by value and returns them sorted.
QStringList rankCandidates(const QString& stored, QStringList files) {
  const QStringList tail = tailComponents(stored);
  const auto shared = [&tail](const QString& file) {
    const QStringList parts = file.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    // Counts trailing components equal by fold key: stored "C:\Show\Sons\Intro.wav" against
    // "/media/x/Sons/Intro.wav" matches "Intro.wav" and "Sons", then "Show" differs from "x",
    // giving 2.
    int n = 0;
    while (n < tail.size() && n < parts.size()
        && foldKey(tail[tail.size() - 1 - n]) == foldKey(parts[parts.size() - 1 - n]))
      ++n;
    return n;
  };
  std::stable_sort(files.begin(), files.end(), [&](const QString& a, const QString& b) {
    const int sa = shared(a), sb = shared(b);
    return sa != sb ? sa > sb : a < b;
  });
  return files;
}

} // namespace cardpaths
