#pragma once

#include <QString>
#include <map>
#include <mutex>
#include <set>
#include <vector>

// Tells which of the watched files changed on disk: written, truncated, touched, deleted,
// renamed away, or replaced by another file renamed over it. Watches their folders through
// inotify (a file's own watch would miss the rename over it), and reads the events only when
// asked, on the thread that asks, which sleeps on fd() in between.
//
// A folder deleted, renamed away or unmounted loses its watch (its files are then reported
// changed); the folder is watched again when a file in it is watched again, or when
// watchFoldersBack() finds a folder at that path again.
class FileWatch {
 public:
  FileWatch();
  ~FileWatch();
  FileWatch(const FileWatch&) = delete;
  FileWatch& operator=(const FileWatch&) = delete;

  // Readable when events wait; -1 when inotify is not available (nothing is then watched).
  int fd() const { return m_fd; }

  // Any thread. Watching a file twice is the same as once.
  void watch(const QString& fileName);
  // Any thread: stops watching every file not in `kept`.
  void keepOnly(const std::set<QString>& kept);

  // The watched files that changed since the last call (without waiting); `overflow` is set
  // when events were lost, and any watched file may then have changed.
  std::vector<QString> takeChanged(bool* overflow);

  // Any thread: the folders that lost their watch and exist again are watched again. Returns
  // the watched files in them: a folder put in place of another holds other files.
  std::vector<QString> watchFoldersBack();

 private:
  bool watchFolder(const QString& folder);
  void forgetFolder(int wd, bool kernelDropped);
  std::vector<QString> filesIn(const QString& folder) const;

  int m_fd = -1;
  std::mutex m_mutex;
  std::map<int, QString> m_folders; // watch descriptor → folder
  std::map<QString, int> m_folderWatches; // folder → watch descriptor
  std::set<QString> m_files; // absolute paths as given
  std::set<QString> m_lostFolders; // folders of watched files that have no watch now
};
