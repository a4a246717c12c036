/*
 * Runs path passes on a detached thread and runs them again when inotify reports a change in a
 * watched folder. The window's thread puts a request into Shared and wakes the thread through an
 * eventfd; the thread runs runPathPass, watches the folders of the result, and posts the result
 * back by a queued call to deliver, which emits passDone only for the latest request and a serial
 * not yet delivered. waitForAnswers lets the window block until the answer to its latest request
 * exists. Shared is held by both sides, so the thread may outlive its PathWatch; the destructor
 * sets stopping and wakes the thread.
 */
#include "cards/PathWatch.h"

#include "system/FileNames.h"

#include <QMetaObject>
#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <thread>
#include <unistd.h>

namespace cardpaths {

namespace {

// Every change that may turn a file found into a file missing or back: created, deleted,
// renamed in or out, written, its rights changed; and the folder itself renamed or deleted.
constexpr uint32_t kFolderEvents = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_ATTRIB
    | IN_CLOSE_WRITE | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

using Clock = std::chrono::steady_clock;

} // namespace

// The mutex guards every field but watchedFolders, which is atomic, and wakeFd, which is set
// before the thread starts.
struct PathWatch::Shared {
  std::mutex mutex;
  std::condition_variable answered;
  // Set by the window's thread.
  std::optional<std::pair<quint64, PathPassRequest>> pending;
  bool stopping = false;
  // Reset to null by the destructor, so that post no longer queues calls to a PathWatch that is
  // gone.
  PathWatch* receiver = nullptr;
  // Set by the watch thread.
  quint64 answeredRequest = 0;
  quint64 answeredSerial = 0;
  PathPassResult answer;
  std::atomic<int> watchedFolders { 0 };
  int wakeFd = -1;
};

class PathWatchThread {
 public:
  explicit PathWatchThread(std::shared_ptr<PathWatch::Shared> shared);
  ~PathWatchThread();
  void run();

 private:
  void take(bool& runNow);
  void drainEvents();
  void watchOnly(const QStringList& folders);
  void post(const PathPassResult& result);

  std::shared_ptr<PathWatch::Shared> m_shared;
  int m_inotify = -1;
  std::map<QString, int> m_watches; // folder -> watch descriptor
  // The request now watched: each rerun after a change uses it until a newer one is taken.
  std::optional<std::pair<quint64, PathPassRequest>> m_current;
  // When set, the time the next pass is due; unset, the thread waits only for a wake or an event.
  std::optional<Clock::time_point> m_passAt;
  FolderDeadline m_deadline;
  quint64 m_serial = 0;
};

PathWatchThread::PathWatchThread(std::shared_ptr<PathWatch::Shared> shared)
    : m_shared(std::move(shared)), m_inotify(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
}

PathWatchThread::~PathWatchThread() {
  if (m_inotify >= 0) ::close(m_inotify);
  ::close(m_shared->wakeFd);
}

void PathWatchThread::take(bool& runNow) {
  std::uint64_t count = 0;
  // Empties the eventfd counter, so that poll does not wake again for writes already seen.
  while (::read(m_shared->wakeFd, &count, sizeof count) > 0) { }
  const std::lock_guard lock(m_shared->mutex);
  if (m_shared->pending) {
    m_current = std::move(m_shared->pending);
    m_shared->pending.reset();
    runNow = true;
  }
}

void PathWatchThread::drainEvents() {
  alignas(inotify_event) char buffer[8192];
  bool any = false;
  // The events themselves are discarded: any change reruns the whole pass.
  while (::read(m_inotify, buffer, sizeof buffer) > 0)
    any = true;
  // Each batch of events pushes the pass kSettleTime later, so a burst of changes gives one pass
  // once it settles; events before any request do nothing.
  if (any && m_current) m_passAt = Clock::now() + PathWatch::kSettleTime;
}

// Keeps the watches of folders still wanted, adds the new ones, and removes the rest; a folder
// whose watch cannot be added is neither watched nor counted.
void PathWatchThread::watchOnly(const QStringList& folders) {
  if (m_inotify < 0) return;
  std::map<QString, int> kept;
  for (const QString& folder : folders) {
    const auto known = m_watches.find(folder);
    if (known != m_watches.end()) {
      kept.insert(*known);
      m_watches.erase(known);
      continue;
    }
    const int wd
        = ::inotify_add_watch(m_inotify, os::fileNameBytes(folder).constData(), kFolderEvents);
    if (wd >= 0) kept.emplace(folder, wd);
  }
  // What is left in m_watches are the folders no longer wanted.
  for (const auto& [folder, wd] : m_watches)
    ::inotify_rm_watch(m_inotify, wd);
  m_watches = std::move(kept);
  m_shared->watchedFolders = int(m_watches.size());
}

void PathWatchThread::post(const PathPassResult& result) {
  const std::lock_guard lock(m_shared->mutex);
  m_shared->answeredRequest = m_current->first;
  m_shared->answeredSerial = ++m_serial;
  m_shared->answer = result;
  m_shared->answered.notify_all();
  // Read under the mutex, so the destructor cannot reset it in between; the call is queued, so
  // deliver runs on the receiver's thread with its own copy of the result.
  if (PathWatch* receiver = m_shared->receiver)
    QMetaObject::invokeMethod(
        receiver,
        [receiver, request = m_current->first, serial = m_serial, result] {
          receiver->deliver(request, serial, result);
        },
        Qt::QueuedConnection);
}

void PathWatchThread::run() {
  for (;;) {
    int timeout = -1;
    // Milliseconds until the pass is due, 0 when it is past; -1 waits without end.
    if (m_passAt)
      timeout = int(std::max<qint64>(0,
          std::chrono::duration_cast<std::chrono::milliseconds>(*m_passAt - Clock::now()).count()));
    pollfd fds[2] = { { m_shared->wakeFd, POLLIN, 0 }, { m_inotify, POLLIN, 0 } };
    ::poll(fds, m_inotify >= 0 ? 2 : 1, timeout);
    {
      const std::lock_guard lock(m_shared->mutex);
      // Checked after every wake, before any request or event is handled.
      if (m_shared->stopping) return;
    }
    bool runNow = false;
    take(runNow);
    if (m_inotify >= 0) drainEvents();
    if (m_passAt && Clock::now() >= *m_passAt) runNow = true;
    // With no request taken yet, events and timeouts do nothing.
    if (!runNow || !m_current) continue;
    // Cleared before the pass; a change during the pass sets it again at the next drain, and a
    // pass with silent folders schedules a retry after kSilentRetry unless a change already did.
    m_passAt.reset();
    // m_deadline lasts across passes, so a folder still stuck since an earlier pass is answered
    // false without a new wait.
    const PathPassResult result = runPathPass(m_current->second, m_deadline);
    watchOnly(result.watchFolders);
    // Changes while the pass ran are in the queue: they bring another pass.
    if (!result.silentFolders.isEmpty() && !m_passAt)
      m_passAt = Clock::now() + PathWatch::kSilentRetry;
    post(result);
  }
}

PathWatch::PathWatch(QObject* parent) : QObject(parent), m_shared(std::make_shared<Shared>()) {
  // Set before the thread starts, so the thread sees both.
  m_shared->receiver = this;
  m_shared->wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  // Detached: the thread holds its own share of Shared, and the destructor does not join it.
  std::thread([shared = m_shared] { PathWatchThread(shared).run(); }).detach();
}

PathWatch::~PathWatch() {
  {
    const std::lock_guard lock(m_shared->mutex);
    m_shared->receiver = nullptr;
    m_shared->stopping = true;
  }
  const std::uint64_t one = 1;
  // Wakes the thread so that it sees stopping.
  [[maybe_unused]] const auto written = ::write(m_shared->wakeFd, &one, sizeof one);
}

void PathWatch::submit(PathPassRequest request) {
  {
    const std::lock_guard lock(m_shared->mutex);
    // Request numbers start at 1, so 0 in m_lastRequest means nothing was submitted.
    m_shared->pending.emplace(++m_lastRequest, std::move(request));
  }
  const std::uint64_t one = 1;
  [[maybe_unused]] const auto written = ::write(m_shared->wakeFd, &one, sizeof one);
}

bool PathWatch::waitForAnswers(std::chrono::milliseconds limit) {
  if (m_lastRequest == 0) return true;
  quint64 serial = 0;
  PathPassResult answer;
  {
    std::unique_lock lock(m_shared->mutex);
    if (!m_shared->answered.wait_for(
            lock, limit, [&] { return m_shared->answeredRequest == m_lastRequest; }))
      return false;
    serial = m_shared->answeredSerial;
    answer = m_shared->answer;
  }
  // Delivered at once on the caller's thread; the queued call with the same serial arrives later
  // and is dropped.
  deliver(m_lastRequest, serial, answer);
  return true;
}

int PathWatch::watchedFolderCount() const {
  return m_shared->watchedFolders;
}

void PathWatch::deliver(quint64 request, quint64 serial, const PathPassResult& result) {
  // Drops answers to older requests and a serial already delivered, such as queued serial 5
  // arriving after waitForAnswers delivered 5.
  if (request != m_lastRequest || serial <= m_deliveredSerial) return;
  m_deliveredSerial = serial;
  emit passDone(result);
}

} // namespace cardpaths
