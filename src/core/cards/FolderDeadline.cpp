#include "cards/FolderDeadline.h"

#include "cards/FolderListing.h"
#include "system/FileNames.h"

#include <QHash>
#include <condition_variable>
#include <dirent.h>
#include <mutex>
#include <thread>

namespace cardpaths {

// Shared with the probe threads, which may outlive the object that started them.
struct FolderDeadline::Probes {
  std::mutex mutex;
  std::condition_variable ended;
  QHash<QString, bool> running; // folder -> the probe thread has not returned yet
};

FolderDeadline::FolderDeadline() : m_probes(std::make_shared<Probes>()) {
}

FolderDeadline::~FolderDeadline() = default;

bool FolderDeadline::answers(const QString& folder, std::chrono::milliseconds deadline) {
  std::unique_lock lock(m_probes->mutex);
  if (m_probes->running.value(folder, false)) return false; // still stuck since last time
  m_probes->running.insert(folder, true);
  std::thread([probes = m_probes, folder] {
    // What the pass does first under a folder: look at it, open it, read its first names.
    if (entryKind(folder) == EntryKind::Folder)
      if (DIR* dir = ::opendir(os::fileNameBytes(folder).constData())) {
        ::readdir(dir);
        ::closedir(dir);
      }
    const std::lock_guard done(probes->mutex);
    probes->running.insert(folder, false);
    probes->ended.notify_all();
  }).detach();
  return m_probes->ended.wait_for(
      lock, deadline, [&] { return !m_probes->running.value(folder, false); });
}

} // namespace cardpaths
