#include "audio/analysis/LoudnessService.h"

#include "audio/AudioLog.h"
#include "system/RegularFile.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QUrl>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// Version 1 kept size and date only, which a new take copied with the old one's date also has:
// a cache of that version is read as empty, its files measured again and the cache rewritten.
const QByteArray kHeader = QByteArrayLiteral("jinglerack-loudness 2");
constexpr qint64 kMaxCacheBytes = qint64(64) << 20;
// Figures are written out after this many measures even while more wait.
constexpr int kSavesEvery = 64;
// A file rewritten during its measure is measured again, this many times at most.
constexpr int kMaxAttempts = 3;

QByteArray formatDb(double value) {
  return std::isfinite(value) ? QByteArray::number(value, 'f', 3) : QByteArrayLiteral("-inf");
}

// A figure as written by formatDb, within what a measure can give; nullopt otherwise (the pair
// is checked by loudness::plausible).
std::optional<double> parseDb(const QByteArray& text) {
  if (text == "-inf") return -std::numeric_limits<double>::infinity();
  bool ok = false;
  const double value = text.toDouble(&ok);
  if (!ok || !std::isfinite(value) || value < -400.0 || value > 100.0) return std::nullopt;
  return value;
}

// The measuring thread only takes what nothing else wants: idle scheduling for the processor
// and the idle class for the disk. Where the system refuses, it runs at the lowest nice level.
void lowerThisThreadsPriority() {
  sched_param param {};
  if (pthread_setschedparam(pthread_self(), SCHED_IDLE, &param) != 0)
    setpriority(PRIO_PROCESS, pid_t(syscall(SYS_gettid)), 19);
  constexpr int kIoprioWhoProcess = 1;
  constexpr int kIoprioClassIdle = 3;
  constexpr int kIoprioClassShift = 13;
  syscall(SYS_ioprio_set, kIoprioWhoProcess, 0, kIoprioClassIdle << kIoprioClassShift);
}

} // namespace

LoudnessService::LoudnessService(const QString& cacheFile, bool background)
    : m_cacheFile(cacheFile), m_background(background) {
  load();
}

LoudnessService::~LoudnessService() {
  {
    std::lock_guard lock(m_mutex);
    m_quit = true;
    m_queue.clear();
  }
  m_cancel = true;
  m_wake.notify_all();
  if (m_thread.joinable()) m_thread.join();
  save();
}

void LoudnessService::setMeasuredHandler(std::function<void(const QString&)> handler) {
  std::lock_guard lock(m_mutex);
  m_handler = std::move(handler);
}

std::optional<LoudnessFigure> LoudnessService::find(const QString& fileName) const {
  return m_figures.find(fileName);
}

bool LoudnessService::undecodable(const QString& fileName) const {
  return m_undecodable.find(fileName).has_value();
}

void LoudnessService::measureAgain(const QString& fileName) {
  m_figures.forget(fileName);
  m_undecodable.forget(fileName);
  m_unsaved = true;
  measure({ fileName });
}

void LoudnessService::measure(const QStringList& fileNames) {
  bool added = false;
  {
    std::lock_guard lock(m_mutex);
    for (const QString& fileName : fileNames) {
      if (fileName.isEmpty() || m_queued.count(fileName)) continue;
      if (m_figures.find(fileName) || m_undecodable.find(fileName)) continue;
      m_queued.insert(fileName);
      m_queue.push_back({ fileName, 0 });
      added = true;
    }
  }
  if (!added || !m_background) return;
  startThread();
  m_wake.notify_one();
}

int LoudnessService::pending() const {
  std::lock_guard lock(m_mutex);
  return int(m_queued.size());
}

bool LoudnessService::waitIdle(int timeoutMs) const {
  std::unique_lock lock(m_mutex);
  return m_idle.wait_for(
      lock, std::chrono::milliseconds(timeoutMs), [this] { return m_queued.empty() && !m_busy; });
}

void LoudnessService::startThread() {
  std::lock_guard lock(m_mutex);
  if (m_thread.joinable() || m_quit) return;
  m_thread = std::thread([this] { run(); });
}

void LoudnessService::run() {
  lowerThisThreadsPriority();
  for (;;) {
    Job job;
    {
      std::unique_lock lock(m_mutex);
      m_wake.wait(lock, [this] { return m_quit || !m_queue.empty(); });
      if (m_quit) return;
      job = m_queue.front();
      m_queue.pop_front();
      m_busy = true;
    }
    const bool again = measureOne(job);
    bool idle = false;
    {
      std::lock_guard lock(m_mutex);
      m_busy = false;
      if (again && !m_quit)
        m_queue.push_back({ job.fileName, job.attempts + 1 });
      else
        m_queued.erase(job.fileName);
      idle = m_queue.empty();
    }
    if (idle || ++m_sinceSave >= kSavesEvery) {
      m_sinceSave = 0;
      save();
    }
    if (idle) m_idle.notify_all();
  }
}

void LoudnessService::measureNow(int threads) {
  std::vector<std::thread> helpers;
  for (int i = 1; i < threads; ++i)
    helpers.emplace_back([this] { drainQueue(); });
  drainQueue();
  for (std::thread& helper : helpers)
    helper.join();
  save();
}

void LoudnessService::drainQueue() {
  for (;;) {
    Job job;
    {
      std::lock_guard lock(m_mutex);
      if (m_queue.empty()) break;
      job = m_queue.front();
      m_queue.pop_front();
    }
    const bool again = measureOne(job);
    std::lock_guard lock(m_mutex);
    if (again)
      m_queue.push_back({ job.fileName, job.attempts + 1 });
    else
      m_queued.erase(job.fileName);
  }
}

// True when the file changed while it was measured and should be measured again.
bool LoudnessService::measureOne(Job job) {
  const FileIdentity before = FileIdentity::of(job.fileName);
  LoudnessFigure figure;
  bool decoded = true;
  try {
    figure = loudness::measure(job.fileName, &m_cancel);
  } catch (const std::exception&) {
    if (m_cancel.load()) return false;
    decoded = false;
  }
  const FileIdentity after = FileIdentity::of(job.fileName);
  // Written during the measure: the figure may be half of each version.
  if (before != after || !before.exists()) return after.exists() && job.attempts + 1 < kMaxAttempts;
  if (decoded) {
    m_figures.store(job.fileName, before, figure);
    m_unsaved = true;
  } else {
    m_undecodable.store(job.fileName, before, true);
  }
  std::function<void(const QString&)> handler;
  {
    std::lock_guard lock(m_mutex);
    handler = m_handler;
  }
  if (handler) handler(job.fileName);
  return false;
}

void LoudnessService::load() {
  if (m_cacheFile.isEmpty()) return;
  const os::FileBytes read = os::readRegularFile(m_cacheFile, kMaxCacheBytes);
  if (read.status != os::FileBytes::Status::Read) return;
  const QList<QByteArray> lines = read.bytes.split('\n');
  if (lines.isEmpty() || lines.front() != kHeader) return;
  for (qsizetype i = 1; i < lines.size(); ++i) {
    // A line that is not whole, or whose figures no measure gives, is dropped: its file is
    // measured again.
    const QList<QByteArray> fields = lines[i].split('\t');
    if (fields.size() != 7) continue;
    bool sizeOk = false, timeOk = false, inodeOk = false, changedOk = false;
    const FileIdentity identity { fields[0].toLongLong(&sizeOk), fields[1].toLongLong(&timeOk),
      fields[2].toULongLong(&inodeOk), fields[3].toLongLong(&changedOk) };
    const auto integrated = parseDb(fields[4]);
    const auto truePeak = parseDb(fields[5]);
    const QString fileName = QString::fromUtf8(QByteArray::fromPercentEncoding(fields[6]));
    if (!sizeOk || !timeOk || !inodeOk || !changedOk || !identity.exists() || !integrated
        || !truePeak || fileName.isEmpty())
      continue;
    const LoudnessFigure figure { *integrated, *truePeak };
    if (!loudness::plausible(figure)) continue;
    m_figures.store(fileName, identity, figure);
  }
}

void LoudnessService::save() const {
  if (m_cacheFile.isEmpty()) return;
  std::lock_guard lock(m_saveMutex);
  if (!m_unsaved.exchange(false)) return;
  // Something that is not a file is never replaced (nor opened: a FIFO would block the write).
  const os::FileKind kind = os::fileKind(m_cacheFile);
  if (kind != os::FileKind::Missing && kind != os::FileKind::Regular) return;
  QByteArray text = kHeader + '\n';
  for (const auto& entry : m_figures.entries())
    text += QByteArray::number(entry.identity.size) + '\t'
        + QByteArray::number(entry.identity.modified) + '\t'
        + QByteArray::number(entry.identity.inode) + '\t'
        + QByteArray::number(entry.identity.changed) + '\t' + formatDb(entry.value.integrated)
        + '\t' + formatDb(entry.value.truePeak) + '\t'
        + entry.fileName.toUtf8().toPercentEncoding("/") + '\n';
  QDir().mkpath(QFileInfo(m_cacheFile).absolutePath());
  QSaveFile file(m_cacheFile);
  // A cache that cannot be written costs a measure at the next start, nothing more.
  if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size() || !file.commit()) {
    static std::atomic<bool> told { false };
    if (!told.exchange(true))
      audiolog::line(QStringLiteral("loudness cache not written to \"%1\": %2")
                         .arg(m_cacheFile, file.errorString()));
  }
}
