#include "audio/sources/FileWatch.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cerrno>
#include <sys/inotify.h>
#include <unistd.h>

namespace {

// Everything that can make a file's content other than it was: the writes, a truncation or a
// touch (attributes), and the name pointing elsewhere.
constexpr std::uint32_t kEvents = IN_MODIFY | IN_CLOSE_WRITE | IN_ATTRIB | IN_CREATE | IN_DELETE
    | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF;

QString folderOf(const QString& fileName) {
  return QFileInfo(fileName).absolutePath();
}

} // namespace

FileWatch::FileWatch() : m_fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
}

FileWatch::~FileWatch() {
  if (m_fd >= 0) ::close(m_fd);
}

void FileWatch::watch(const QString& fileName) {
  if (m_fd < 0 || fileName.isEmpty()) return;
  const QString path = QFileInfo(fileName).absoluteFilePath();
  const QString folder = folderOf(path);
  std::lock_guard lock(m_mutex);
  m_files.insert(path);
  if (m_folderWatches.count(folder)) return;
  // A folder that cannot be watched (not there now): its files are checked by their stamp, and
  // the folder is tried again later.
  if (!watchFolder(folder)) m_lostFolders.insert(folder);
}

// Under m_mutex.
bool FileWatch::watchFolder(const QString& folder) {
  const int wd = ::inotify_add_watch(m_fd, QFile::encodeName(folder).constData(), kEvents);
  if (wd < 0) return false;
  m_folders[wd] = folder;
  m_folderWatches[folder] = wd;
  m_lostFolders.erase(folder);
  return true;
}

// Under m_mutex: the folder of that watch is gone from its path.
void FileWatch::forgetFolder(int wd, bool kernelDropped) {
  const auto found = m_folders.find(wd);
  if (found == m_folders.end()) return;
  // A folder renamed away keeps its watch, which follows it to its new name: its events would
  // be taken for those of whatever comes to the old path.
  if (!kernelDropped) ::inotify_rm_watch(m_fd, wd);
  m_folderWatches.erase(found->second);
  m_lostFolders.insert(found->second);
  m_folders.erase(found);
}

// Under m_mutex.
std::vector<QString> FileWatch::filesIn(const QString& folder) const {
  std::vector<QString> files;
  const QString prefix = folder + QLatin1Char('/');
  for (const QString& file : m_files)
    if (file.startsWith(prefix) && file.indexOf(QLatin1Char('/'), prefix.size()) < 0)
      files.push_back(file);
  return files;
}

std::vector<QString> FileWatch::watchFoldersBack() {
  std::vector<QString> back;
  if (m_fd < 0) return back;
  std::lock_guard lock(m_mutex);
  const std::set<QString> lost = m_lostFolders;
  for (const QString& folder : lost) {
    if (!watchFolder(folder)) continue;
    const std::vector<QString> files = filesIn(folder);
    back.insert(back.end(), files.begin(), files.end());
  }
  return back;
}

void FileWatch::keepOnly(const std::set<QString>& kept) {
  if (m_fd < 0) return;
  std::set<QString> keptPaths, keptFolders;
  for (const QString& fileName : kept) {
    const QString path = QFileInfo(fileName).absoluteFilePath();
    keptPaths.insert(path);
    keptFolders.insert(folderOf(path));
  }
  std::lock_guard lock(m_mutex);
  for (auto it = m_files.begin(); it != m_files.end();)
    it = keptPaths.count(*it) ? std::next(it) : m_files.erase(it);
  for (auto it = m_lostFolders.begin(); it != m_lostFolders.end();)
    it = keptFolders.count(*it) ? std::next(it) : m_lostFolders.erase(it);
  for (auto it = m_folderWatches.begin(); it != m_folderWatches.end();) {
    if (keptFolders.count(it->first)) {
      ++it;
      continue;
    }
    ::inotify_rm_watch(m_fd, it->second);
    m_folders.erase(it->second);
    it = m_folderWatches.erase(it);
  }
}

std::vector<QString> FileWatch::takeChanged(bool* overflow) {
  std::vector<QString> changed;
  *overflow = false;
  if (m_fd < 0) return changed;
  alignas(inotify_event) char buffer[16384];
  for (;;) {
    const ssize_t got = ::read(m_fd, buffer, sizeof buffer);
    if (got <= 0) break;
    std::lock_guard lock(m_mutex);
    for (ssize_t at = 0; at < got;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      at += ssize_t(sizeof(inotify_event) + event->len);
      if (event->mask & IN_Q_OVERFLOW) {
        *overflow = true;
        continue;
      }
      const auto folder = m_folders.find(event->wd);
      if (folder == m_folders.end()) continue;
      if (event->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT | IN_IGNORED)) {
        // The folder itself went: every file watched in it or below it is gone from its path,
        // and the watches of the folders below it went with it.
        const QString prefix = folder->second + QLatin1Char('/');
        for (const QString& file : m_files)
          if (file.startsWith(prefix)) changed.push_back(file);
        std::vector<int> below;
        for (const auto& [wd, path] : m_folders)
          if (path.startsWith(prefix)) below.push_back(wd);
        for (const int wd : below)
          forgetFolder(wd, false);
        forgetFolder(event->wd, event->mask & IN_IGNORED);
        continue;
      }
      if (event->len == 0) continue;
      const QString path = folder->second + QLatin1Char('/') + QFile::decodeName(event->name);
      if (m_files.count(path)) changed.push_back(path);
    }
  }
  // A file deleted with its folder is told by both.
  std::sort(changed.begin(), changed.end());
  changed.erase(std::unique(changed.begin(), changed.end()), changed.end());
  return changed;
}
