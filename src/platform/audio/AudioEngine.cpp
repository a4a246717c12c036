#include "AudioEngine.h"

#include "AudioSource.h"

#include <QDateTime>
#include <QFileInfo>
#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <sys/resource.h>
#include <unistd.h>

namespace {

// Below this much decoded ahead (about 170 ms at 48 kHz) a playing file is filled as fast as the
// decoder can; above it, one chunk per pause, so that the decoding of a newly fired file (tens
// of milliseconds of resampling to fill its ring) never comes as one burst just when the output
// must start it.
constexpr std::size_t kLowWaterFrames = 8192;
constexpr int kUrgentChunksPerPass = 8;
constexpr auto kDecoderPace = std::chrono::milliseconds(2);
constexpr auto kDecoderIdle = std::chrono::milliseconds(5);
// The decoder thread yields the processor to every normal thread that wakes, the audio thread
// above all: where the output thread has no real-time priority (a JACK server started without
// it, PulseAudio, ALSA) it would otherwise wait behind the decoder. The rings' read-ahead gives
// the decoder all the slack it needs at this priority.
constexpr int kDecoderNice = 10;
// How long the end of the engine waits for its threads; the program must end within two
// seconds of "Quitter" whatever a file does.
constexpr auto kShutDownGrace = std::chrono::milliseconds(1200);

struct FileStamp {
  qint64 size = -1;
  qint64 modified = -1;
};

FileStamp stampOf(const QString& fileName) {
  const QFileInfo info(fileName);
  if (!info.isFile()) return {};
  return { info.size(), info.lastModified().toMSecsSinceEpoch() };
}

} // namespace

AudioEngine::AudioEngine(const AudioOutputOptions& options) : m_options(options) {
  // Opened now: it costs tens of milliseconds that a fire must not pay.
  openOutput(true);
  refillBlanks();
  m_threadsRunning = 2;
  m_decoder = std::thread([this] {
    decoderLoop();
    threadFinished();
  });
  m_background = std::thread([this] {
    backgroundLoop();
    threadFinished();
  });
  m_keeper = std::thread([this] { keeperLoop(); });
}

AudioEngine::AudioEngine(std::unique_ptr<AudioOutput> output, const AudioOutputOptions& options)
    : m_options(options) {
  QString why;
  const bool started = output->start(*this, &why);
  std::lock_guard lock(m_outputMutex);
  m_state.open = started;
  m_state.reason = why;
  if (started) {
    m_state.name = output->name();
    m_state.sampleRate = output->sampleRate();
    m_state.periodFrames = output->periodFrames();
    m_fadeFrames = unsigned(m_state.sampleRate * kFadeMs / 1000);
    m_outputRate = m_state.sampleRate;
  }
  m_output = std::move(output);
  refillBlanks();
}

AudioEngine::~AudioEngine() {
  shutDown();
  {
    std::lock_guard lock(m_outputMutex);
    if (m_output) m_output->stop();
    m_output.reset();
  }
  // No render runs any more: what it held can be freed here.
  freeRetiredCommands();
  resetRenderState();
  delete m_pending.exchange(nullptr);
  freeNoteFiring();
}

bool AudioEngine::shutDown() {
  {
    std::lock_guard lock(m_keeperMutex);
    m_keeperQuit = true;
  }
  m_keeperWake.notify_all();
  if (m_keeper.joinable()) m_keeper.join();
  std::unique_lock lock(m_mutex);
  m_quit = true;
  m_wake.notify_all();
  m_measureWake.notify_all();
  // A thread stuck in a read that never returns (a stalled network share) is left behind
  // rather than holding up the end of the program.
  const bool finished
      = m_threadsDone.wait_for(lock, kShutDownGrace, [this] { return m_threadsRunning == 0; });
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

void AudioEngine::threadFinished() {
  std::lock_guard lock(m_mutex);
  --m_threadsRunning;
  m_threadsDone.notify_all();
}

std::shared_ptr<AudioSource> AudioEngine::open(const QString& fileName) {
  const OutputState output = outputState();
  if (!output.open)
    throw std::runtime_error(
        QStringLiteral("no audio output (%1)").arg(output.reason).toStdString());
  std::shared_ptr<AudioSource> source = takePrepared(fileName);
  if (source && source->outputRate() != output.sampleRate) source.reset();
  if (!source) {
    source = std::make_shared<AudioSource>(fileName, output.sampleRate, kRingFrames);
    source->fillAtLeast(kFirstPartFrames);
    measureLater(source);
  }
  source->serial = ++m_nextSerial;
  {
    std::lock_guard lock(m_mutex);
    m_active.push_back(source);
  }
  m_wake.notify_one();
  // The same card may fire again: have it ready for next time.
  prepare(fileName);
  return source;
}

void AudioEngine::prepare(const QString& fileName) {
  if (m_options.preparedFiles <= 0 || !hasOutput()) return;
  {
    std::lock_guard lock(m_mutex);
    m_toPrepare.push_back(fileName);
  }
  m_measureWake.notify_one();
}

std::shared_ptr<AudioSource> AudioEngine::takePrepared(const QString& fileName) {
  std::shared_ptr<AudioSource> source;
  qint64 size = 0, modified = 0;
  {
    std::lock_guard lock(m_mutex);
    const auto found = std::find_if(m_prepared.begin(), m_prepared.end(),
        [&](const Prepared& p) { return p.fileName == fileName; });
    if (found == m_prepared.end()) return nullptr;
    source = std::move(found->source);
    size = found->size;
    modified = found->modified;
    m_prepared.erase(found);
  }
  // A file rewritten since it was prepared is opened anew.
  const FileStamp now = stampOf(fileName);
  if (now.size != size || now.modified != modified) return nullptr;
  return source;
}

// Background thread: opens what the player asked to prepare, one file per call. False when
// nothing waited.
bool AudioEngine::prepareWaiting() {
  QString fileName;
  {
    std::lock_guard lock(m_mutex);
    if (m_toPrepare.empty()) return false;
    fileName = m_toPrepare.front();
    m_toPrepare.erase(m_toPrepare.begin());
    for (const Prepared& p : m_prepared)
      if (p.fileName == fileName) return true;
  }
  const int rate = sampleRate();
  if (rate <= 0) return true;
  Prepared entry;
  const FileStamp stamp = stampOf(fileName);
  entry.fileName = fileName;
  entry.size = stamp.size;
  entry.modified = stamp.modified;
  try {
    entry.source = std::make_shared<AudioSource>(fileName, rate, kRingFrames);
    // Decoded in the background, so it can hold more than Open does at fire time: the decoder
    // then has the time of that part to take over. The exact length is found here too.
    entry.source->fillAtLeast(kPreparedPartFrames);
  } catch (const std::exception&) {
    return true; // Open will fail on it again, with its message, when the card fires
  }
  measureLater(entry.source);
  std::vector<Prepared> dropped;
  {
    std::lock_guard lock(m_mutex);
    m_prepared.push_back(std::move(entry));
    while (int(m_prepared.size()) > m_options.preparedFiles) {
      dropped.push_back(std::move(m_prepared.front()));
      m_prepared.erase(m_prepared.begin());
    }
  }
  return true;
}

void AudioEngine::release(const std::shared_ptr<AudioSource>& source) {
  if (!source) return;
  source->cancel();
  std::lock_guard lock(m_mutex);
  m_active.erase(std::remove(m_active.begin(), m_active.end(), source), m_active.end());
}

void AudioEngine::play(const std::shared_ptr<AudioSource>& source) {
  // A command the render step has not taken yet is simply replaced: only the latest matters.
  delete m_pending.exchange(new Command { source, ++m_commandSerial }, std::memory_order_acq_rel);
}

void AudioEngine::setEndHandler(std::function<void(AudioSource*)> handler) {
  std::lock_guard lock(m_mutex);
  m_endHandler = std::move(handler);
}

void AudioEngine::freeRetiredCommands() {
  Command* command = nullptr;
  while (m_retired.pop(command))
    delete command;
}

// One round over the open sources. Returns whether any decoding was done; `urgent` tells
// whether a playing file has less than kLowWaterFrames ahead.
bool AudioEngine::decodePass(bool* urgent, bool fillAll) {
  takeFiredBlanks();
  std::vector<std::shared_ptr<AudioSource>> sources;
  std::function<void(AudioSource*)> endHandler;
  {
    std::lock_guard lock(m_mutex);
    sources = m_active;
    endHandler = m_endHandler;
  }
  bool worked = false;
  for (const auto& source : sources) {
    const bool low = fillAll || source->bufferedFrames() < kLowWaterFrames;
    // Several chunks per pass when low, but not so many that a newly opened file waits behind
    // a long one filling its ring.
    for (int i = 0, n = low ? kUrgentChunksPerPass : 1; (fillAll || i < n) && source->fillChunk();
         ++i)
      worked = true;
    if (source->bufferedFrames() < kLowWaterFrames && !source->decodingFinished()) *urgent = true;
    if (source->headWasStale() && !source->staleReported.exchange(true)) headAgain(source);
    if (source->drained() && !source->endReported.exchange(true) && endHandler) {
      std::unique_lock lock(m_mutex);
      if (m_quit) break; // the player may be gone
      lock.unlock();
      endHandler(source.get());
    }
  }
  freeRetiredCommands();
  // The last owner of a closed file closes it here, when `sources` goes, off the audio thread.
  return worked;
}

void AudioEngine::service() {
  bool urgent = false;
  decodePass(&urgent, true);
  while (prepareWaiting()) { }
  while (measureWaiting()) { }
  while (prepareHeadWaiting()) { }
}

void AudioEngine::measureLater(const std::shared_ptr<AudioSource>& source) {
  {
    std::lock_guard lock(m_mutex);
    m_toMeasure.push_back(source);
  }
  m_measureWake.notify_one();
}

// Measures the oldest waiting source still open. False when none waited.
bool AudioEngine::measureWaiting() {
  std::shared_ptr<AudioSource> source;
  {
    std::lock_guard lock(m_mutex);
    if (m_toMeasure.empty()) return false;
    source = m_toMeasure.front().lock();
    m_toMeasure.erase(m_toMeasure.begin());
  }
  if (source) source->findExactLength();
  return true;
}

void AudioEngine::backgroundLoop() {
  setpriority(PRIO_PROCESS, id_t(gettid()), kDecoderNice);
  for (;;) {
    // Preparing first: a card fired again soon after finds its file ready.
    while (prepareWaiting() || measureWaiting() || prepareHeadWaiting()) {
      std::lock_guard lock(m_mutex);
      if (m_quit) return;
    }
    std::unique_lock lock(m_mutex);
    m_measureWake.wait(lock, [this] {
      return m_quit || !m_toMeasure.empty() || !m_toPrepare.empty() || !m_toHead.empty();
    });
    if (m_quit) return;
  }
}

void AudioEngine::decoderLoop() {
  // Lowers this thread only (a thread id given to setpriority is that thread's own nice value).
  // Failing leaves it at normal priority, which still works.
  setpriority(PRIO_PROCESS, id_t(gettid()), kDecoderNice);
  for (;;) {
    bool urgent = false;
    const bool worked = decodePass(&urgent, false);
    std::unique_lock lock(m_mutex);
    if (m_quit) break;
    if (!worked)
      m_wake.wait_for(lock, kDecoderIdle);
    else if (worked && !urgent)
      m_wake.wait_for(lock, kDecoderPace);
    if (m_quit) break;
  }
}
