#include "audio/sources/DecoderService.h"

#include "audio/AudioLog.h"
#include "audio/engine/AudioEngineTimes.h"
#include "audio/sources/AudioDecoder.h"
#include "audio/sources/AudioSource.h"
#include "audio/sources/FileStamp.h"
#include "audio/sources/FileWatch.h"
#include "realtime/WakeSignal.h"

#include <algorithm>
#include <pthread.h>

namespace {

// Below this much decoded ahead (about 170 ms at 48 kHz) a playing file gets several chunks per
// round, so that a file running low catches up first.
constexpr std::size_t kLowWaterFrames = 8192;
constexpr int kUrgentChunksPerRound = 8;
// Capacity kept for the open sources, so that adding one never allocates under the lock.
constexpr std::size_t kActiveReserve = 1024;

} // namespace

DecoderService::DecoderService(WakeSignal& wake, FileWatch& watch, int preparedFiles)
    : m_wake(wake), m_watch(watch), m_preparedFiles(preparedFiles) {
  m_active.reserve(kActiveReserve);
  m_passSources.reserve(kActiveReserve);
}

DecoderService::~DecoderService() = default;

void DecoderService::startThreads() {
  std::lock_guard lock(m_mutex);
  m_threadsRunning = 2;
  m_decoder = std::thread([this] {
    pthread_setname_np(pthread_self(), "jr-decoder");
    decoderLoop();
    threadFinished();
  });
  m_background = std::thread([this] {
    pthread_setname_np(pthread_self(), "jr-background");
    backgroundLoop();
    threadFinished();
  });
}

bool DecoderService::stopThreads(std::chrono::steady_clock::time_point deadline) {
  std::unique_lock lock(m_mutex);
  m_quit = true;
  m_backgroundWake.notify_all();
  m_wake.signal();
  // A thread stuck in a read that never returns (a stalled network share) is left behind
  // rather than holding up the end of the program.
  const bool finished
      = m_threadsDone.wait_until(lock, deadline, [this] { return m_threadsRunning == 0; });
  lock.unlock();
  for (std::thread* thread : { &m_decoder, &m_background }) {
    if (!thread->joinable()) continue;
    if (finished)
      thread->join();
    else
      thread->detach();
  }
  return finished;
}

void DecoderService::threadFinished() {
  std::lock_guard lock(m_mutex);
  --m_threadsRunning;
  m_threadsDone.notify_all();
}

bool DecoderService::quitting() const {
  std::lock_guard lock(m_mutex);
  return m_quit;
}

void DecoderService::setEndHandler(std::function<void(AudioSource*)> handler) {
  std::lock_guard lock(m_handlerMutex);
  m_endHandler = std::move(handler);
}

std::shared_ptr<AudioSource> DecoderService::open(const QString& fileName, int outputRate) {
  std::shared_ptr<AudioSource> source = takePrepared(fileName);
  if (source && source->outputRate() != outputRate) source.reset();
  if (!source) {
    source = std::make_shared<AudioSource>(fileName, outputRate, enginetimes::kRingFrames);
    source->fillAtLeast(kFirstPartFrames);
    measureLater(source);
  }
  source->serial = newSerial();
  addActive(source);
  // The same card may fire again: have it ready for next time.
  prepare(fileName, outputRate);
  return source;
}

void DecoderService::addActive(std::shared_ptr<AudioSource> source) {
  {
    std::lock_guard lock(m_mutex);
    m_active.push_back(std::move(source));
  }
  m_wake.signal();
}

void DecoderService::release(const std::shared_ptr<AudioSource>& source) {
  if (!source) return;
  source->cancel();
  std::shared_ptr<AudioSource> last; // the file closes here, outside the lock
  std::lock_guard lock(m_mutex);
  const auto found = std::find(m_active.begin(), m_active.end(), source);
  if (found == m_active.end()) return;
  std::swap(*found, m_active.back());
  last = std::move(m_active.back());
  m_active.pop_back();
}

std::shared_ptr<AudioSource> DecoderService::findActive(std::uint64_t serial) const {
  std::lock_guard lock(m_mutex);
  for (const auto& active : m_active)
    if (active->serial == serial) return active;
  return nullptr;
}

void DecoderService::prepare(const QString& fileName, int outputRate) {
  if (m_preparedFiles <= 0 || outputRate <= 0) return;
  std::list<QString> node { fileName };
  {
    std::lock_guard lock(m_mutex);
    m_preparedRate = outputRate;
    m_toPrepare.splice(m_toPrepare.end(), node);
  }
  m_backgroundWake.notify_one();
}

void DecoderService::dropPrepared() {
  dropPreparedFiles({}, true);
}

void DecoderService::dropPreparedFiles(const std::vector<QString>& fileNames, bool all) {
  std::list<Prepared> dropped; // closed here, outside the lock
  std::lock_guard lock(m_mutex);
  for (auto it = m_prepared.begin(); it != m_prepared.end();) {
    const auto next = std::next(it);
    if (all || std::find(fileNames.begin(), fileNames.end(), it->fileName) != fileNames.end())
      dropped.splice(dropped.end(), m_prepared, it);
    it = next;
  }
}

std::shared_ptr<AudioSource> DecoderService::takePrepared(const QString& fileName) {
  std::list<Prepared> taken;
  {
    std::lock_guard lock(m_mutex);
    const auto found = std::find_if(m_prepared.begin(), m_prepared.end(),
        [&](const Prepared& p) { return p.fileName == fileName; });
    if (found == m_prepared.end()) return nullptr;
    taken.splice(taken.end(), m_prepared, found);
  }
  // A file rewritten since it was prepared is opened anew.
  if (FileStamp::of(fileName) != taken.front().stamp) return nullptr;
  return std::move(taken.front().source);
}

// Background thread: opens what the player asked to prepare, one file per call. False when
// nothing waited.
bool DecoderService::prepareWaiting() {
  std::list<QString> next;
  int rate = 0;
  {
    std::lock_guard lock(m_mutex);
    if (m_toPrepare.empty()) return false;
    next.splice(next.end(), m_toPrepare, m_toPrepare.begin());
    for (const Prepared& p : m_prepared)
      if (p.fileName == next.front()) return true;
    rate = m_preparedRate;
  }
  const QString& fileName = next.front();
  std::list<Prepared> entry(1);
  entry.front().fileName = fileName;
  entry.front().stamp = FileStamp::of(fileName);
  try {
    auto source = std::make_shared<AudioSource>(fileName, rate, enginetimes::kRingFrames);
    // Decoded in the background, so it can hold more than Open does at fire time: the decoder
    // then has the time of that part to take over.
    source->fillAtLeast(kPreparedPartFrames);
    entry.front().source = std::move(source);
  } catch (const std::exception&) {
    return true; // Open will fail on it again, with its message, when the card fires
  }
  measureLater(entry.front().source);
  std::list<Prepared> dropped;
  {
    std::lock_guard lock(m_mutex);
    m_prepared.splice(m_prepared.end(), entry);
    while (int(m_prepared.size()) > m_preparedFiles)
      dropped.splice(dropped.end(), m_prepared, m_prepared.begin());
  }
  return true;
}

void DecoderService::measureLater(const std::shared_ptr<AudioSource>& source) {
  if (source->lengthKnownExactly()) return;
  const std::int64_t known = m_lengths.find(source->fileName());
  if (known >= 0) {
    source->setExactLength(known);
    return;
  }
  std::list<std::weak_ptr<AudioSource>> node { source };
  {
    std::lock_guard lock(m_mutex);
    m_toMeasure.splice(m_toMeasure.end(), node);
  }
  m_backgroundWake.notify_one();
}

std::int64_t DecoderService::knownLength(const QString& fileName) const {
  return m_lengths.find(fileName);
}

// Background thread: measures the oldest waiting source still open, reading its file through
// once; the other sources of the same unchanged file take the length from the cache. False
// when none waited.
bool DecoderService::measureWaiting() {
  std::list<std::weak_ptr<AudioSource>> next;
  {
    std::lock_guard lock(m_mutex);
    if (m_toMeasure.empty()) return false;
    next.splice(next.end(), m_toMeasure, m_toMeasure.begin());
  }
  const std::shared_ptr<AudioSource> source = next.front().lock();
  if (!source || source->lengthKnownExactly()) return true;
  const QString fileName = source->fileName();
  const std::int64_t known = m_lengths.find(fileName);
  if (known >= 0) {
    source->setExactLength(known);
    return true;
  }
  const FileIdentity identity = FileIdentity::of(fileName);
  std::int64_t frames = -1;
  try {
    // A decoder of its own: the source's is the decoder thread's.
    frames = AudioDecoder::open(fileName)->findExactLength();
  } catch (const std::exception&) {
    // Measuring is a refinement: without it the announced length stands.
  }
  if (frames < 0) return true;
  source->setExactLength(frames);
  if (identity == FileIdentity::of(fileName)) m_lengths.store(fileName, identity, frames);
  return true;
}

void DecoderService::wakeBackground() {
  {
    std::lock_guard lock(m_mutex);
    m_backgroundPoked = true;
  }
  m_backgroundWake.notify_one();
}

// Copies the open sources into m_passSources within the capacity reserved for them.
void DecoderService::snapshotActive() {
  m_passSources.clear();
  std::lock_guard lock(m_mutex);
  const std::size_t count = std::min(m_active.size(), m_passSources.capacity());
  m_passSources.insert(m_passSources.end(), m_active.begin(), m_active.begin() + long(count));
}

// One round over the open sources. Returns whether any decoding was done.
bool DecoderService::fillRound(bool fillAll) {
  snapshotActive();
  bool worked = false;
  for (const auto& source : m_passSources) {
    // Several chunks when low, but not so many that a newly opened file waits behind a long
    // one filling its ring.
    const int chunks = source->bufferedFrames() < kLowWaterFrames ? kUrgentChunksPerRound : 1;
    for (int i = 0; (fillAll || i < chunks) && source->fillChunk(); ++i)
      worked = true;
  }
  return worked;
}

// Ends, underruns, gain cuts and stale heads of the open sources, told once each.
void DecoderService::reportSources() {
  std::function<void(AudioSource*)> endHandler;
  {
    std::lock_guard lock(m_handlerMutex);
    endHandler = m_endHandler;
  }
  for (const auto& source : m_passSources) {
    if (const unsigned int underruns = source->underruns(); underruns != source->underrunsSeen) {
      if (source->underrunsSeen == 0)
        audiolog::line(QStringLiteral("audio underrun: \"%1\" ran out of decoded sound while "
                                      "playing (the disk or the decoder was late); faded over it")
                           .arg(source->fileName()));
      m_underruns.fetch_add(underruns - source->underrunsSeen, std::memory_order_relaxed);
      source->underrunsSeen = underruns;
    }
    if (source->gainCut() && !source->gainCutReported.exchange(true) && m_hooks.gainCut)
      m_hooks.gainCut(source->fileName(), source->gainSet(), source->gain());
    if (source->headWasStale() && !source->staleReported.exchange(true) && m_hooks.headStale)
      m_hooks.headStale(source->fileName());
    if (source->drained() && !source->endReported.exchange(true) && endHandler) {
      if (quitting()) break; // the player may be gone
      endHandler(source.get());
    }
    if (source->unowned && source->drained()) release(source);
  }
}

void DecoderService::handleFileEvents() {
  bool overflow = false;
  const std::vector<QString> changed = m_watch.takeChanged(&overflow);
  if (changed.empty() && !overflow) return;
  dropPreparedFiles(changed, overflow);
  if (m_hooks.filesChanged) m_hooks.filesChanged(changed, overflow);
}

void DecoderService::recheckWhenDue() {
  const auto now = std::chrono::steady_clock::now();
  if (now < m_nextRecheck) return;
  m_nextRecheck = now + kRecheckInterval;
  if (m_hooks.recheck) m_hooks.recheck();
}

void DecoderService::service() {
  m_wake.take();
  handleFileEvents();
  if (m_hooks.beforePass) m_hooks.beforePass();
  fillRound(true);
  reportSources();
  m_passSources.clear();
  if (m_hooks.afterPass) m_hooks.afterPass();
  recheckWhenDue();
  while (prepareWaiting() || measureWaiting()
      || (m_hooks.backgroundJob && m_hooks.backgroundJob())) { }
}

void DecoderService::decoderLoop() {
  for (;;) {
    handleFileEvents();
    bool worked = true;
    while (worked && !quitting()) {
      if (m_hooks.beforePass) m_hooks.beforePass();
      worked = fillRound(false);
      reportSources();
      m_passSources.clear(); // the last owner of a closed file closes it here
      if (m_hooks.afterPass) m_hooks.afterPass();
    }
    if (quitting()) return;
    m_wake.wait(m_watch.fd());
  }
}

void DecoderService::backgroundLoop() {
  for (;;) {
    {
      std::lock_guard lock(m_mutex);
      m_backgroundPoked = false;
    }
    recheckWhenDue();
    // Preparing first: a card fired again soon after finds its file ready.
    while (
        prepareWaiting() || measureWaiting() || (m_hooks.backgroundJob && m_hooks.backgroundJob()))
      if (quitting()) return;
    std::unique_lock lock(m_mutex);
    m_backgroundWake.wait_until(lock, m_nextRecheck, [this] {
      return m_quit || m_backgroundPoked || !m_toMeasure.empty() || !m_toPrepare.empty();
    });
    if (m_quit) return;
  }
}
