#include "AudioEngine.h"

#include "AudioSource.h"

#include <QDateTime>
#include <QFileInfo>
#include <QStringList>
#include <RtAudio.h>
#include <algorithm>
#include <chrono>
#include <cstring>
#include <stdexcept>
#include <sys/resource.h>
#include <unistd.h>

namespace {

// About 1.4 s at 48 kHz: enough to ride over a slow disk without holding much per file.
constexpr std::size_t kRingFrames = 65536;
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

QString apiName(RtAudio::Api api) {
  return QString::fromStdString(RtAudio::getApiDisplayName(api));
}

// RtAudio reports stream errors (a JACK server going away, an xrun) here, on whatever thread
// noticed them. The player carries on; a dead output simply stays silent.
void ignoreStreamError(RtAudioError::Type, const std::string&) {
}

std::vector<RtAudio::Api> candidateApis(AudioOutputOptions::Backend backend) {
  switch (backend) {
  case AudioOutputOptions::Backend::Jack:
    return { RtAudio::UNIX_JACK };
  case AudioOutputOptions::Backend::Pulse:
    return { RtAudio::LINUX_PULSE };
  case AudioOutputOptions::Backend::Alsa:
    return { RtAudio::LINUX_ALSA };
  case AudioOutputOptions::Backend::None:
    return {};
  case AudioOutputOptions::Backend::Automatic:
    break;
  }
  return { RtAudio::UNIX_JACK, RtAudio::LINUX_PULSE, RtAudio::LINUX_ALSA };
}

} // namespace

AudioEngine::AudioEngine(const AudioOutputOptions& options)
    : m_options(options), m_decoder([this] { decoderLoop(); }) {
}

AudioEngine::~AudioEngine() {
  if (m_rtAudio) {
    try {
      if (m_rtAudio->isStreamRunning()) m_rtAudio->stopStream();
      if (m_rtAudio->isStreamOpen()) m_rtAudio->closeStream();
    } catch (const std::exception&) {
      // The output is going away with the program; nothing to tell anyone.
    }
    m_rtAudio.reset();
  }
  {
    std::lock_guard lock(m_mutex);
    m_quit = true;
  }
  m_wake.notify_all();
  m_decoder.join();
  // The callback no longer runs: what it held can be freed here.
  freeRetiredCommands();
  delete m_current;
  delete m_pending.exchange(nullptr);
}

bool AudioEngine::ensureOutput(QString* why) {
  if (m_rtAudio) return true;
  std::vector<RtAudio::Api> compiled;
  RtAudio::getCompiledApi(compiled);
  QStringList reasons;
  for (RtAudio::Api api : candidateApis(m_options.backend)) {
    if (std::find(compiled.begin(), compiled.end(), api) == compiled.end()) {
      reasons << apiName(api) + QStringLiteral(": not available");
      continue;
    }
    QString reason;
    if (openBackend(api, &reason)) return true;
    reasons << apiName(api) + QStringLiteral(": ") + reason;
  }
  if (why) *why = QStringLiteral("no audio output (%1)").arg(reasons.join(QStringLiteral("; ")));
  return false;
}

bool AudioEngine::openBackend(int apiValue, QString* why) {
  const auto api = RtAudio::Api(apiValue);
  try {
    auto rtAudio = std::make_unique<RtAudio>(api);
    rtAudio->showWarnings(false);
    if (rtAudio->getDeviceCount() == 0) {
      *why = QStringLiteral("no device");
      return false;
    }
    const unsigned int device = rtAudio->getDefaultOutputDevice();
    const RtAudio::DeviceInfo info = rtAudio->getDeviceInfo(device);
    if (info.outputChannels < 2) {
      *why = QStringLiteral("no stereo output");
      return false;
    }
    unsigned int rate = info.preferredSampleRate;
    if (rate == 0 && !info.sampleRates.empty()) rate = info.sampleRates.back();
    if (rate == 0) rate = 48000;

    RtAudio::StreamParameters parameters;
    parameters.deviceId = device;
    parameters.nChannels = 2;
    RtAudio::StreamOptions streamOptions;
    streamOptions.flags = RTAUDIO_MINIMIZE_LATENCY;
    if (!m_options.connectOutputs) streamOptions.flags |= RTAUDIO_JACK_DONT_CONNECT;
    streamOptions.streamName = m_options.clientName.toStdString();
    unsigned int frames = m_options.periodFrames;
    rtAudio->openStream(&parameters, nullptr, RTAUDIO_FLOAT32, rate, &frames,
        &AudioEngine::streamCallback, this, &streamOptions, &ignoreStreamError);
    rtAudio->startStream();
    m_sampleRate = int(rtAudio->getStreamSampleRate());
    m_periodFrames = frames;
    m_backendName = apiName(api);
    m_rtAudio = std::move(rtAudio);
    return true;
  } catch (const std::exception& e) {
    *why = QString::fromStdString(e.what()).trimmed();
    return false;
  }
}

std::shared_ptr<AudioSource> AudioEngine::open(const QString& fileName) {
  QString why;
  if (!ensureOutput(&why)) throw std::runtime_error(why.toStdString());
  std::shared_ptr<AudioSource> source = takePrepared(fileName);
  if (!source) {
    source = std::make_shared<AudioSource>(fileName, m_sampleRate, kRingFrames);
    source->fillAtLeast(kFirstPartFrames);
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

namespace {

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

void AudioEngine::prepare(const QString& fileName) {
  if (m_options.preparedFiles <= 0 || !m_rtAudio) return;
  {
    std::lock_guard lock(m_mutex);
    m_toPrepare.push_back(fileName);
  }
  m_wake.notify_one();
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

// Decoder thread: opens what the player asked to prepare, one file per call.
void AudioEngine::prepareWaiting() {
  QString fileName;
  {
    std::lock_guard lock(m_mutex);
    if (m_toPrepare.empty()) return;
    fileName = m_toPrepare.front();
    m_toPrepare.erase(m_toPrepare.begin());
    for (const Prepared& p : m_prepared)
      if (p.fileName == fileName) return;
  }
  Prepared entry;
  const FileStamp stamp = stampOf(fileName);
  entry.fileName = fileName;
  entry.size = stamp.size;
  entry.modified = stamp.modified;
  try {
    entry.source = std::make_shared<AudioSource>(fileName, m_sampleRate, kRingFrames);
    // Decoded in the background, so it can hold more than Open does at fire time: the decoder
    // then has the time of that part to take over.
    entry.source->fillAtLeast(kPreparedPartFrames);
  } catch (const std::exception&) {
    return; // Open will fail on it again, with its message, when the card fires
  }
  std::vector<Prepared> dropped;
  {
    std::lock_guard lock(m_mutex);
    m_prepared.push_back(std::move(entry));
    while (int(m_prepared.size()) > m_options.preparedFiles) {
      dropped.push_back(std::move(m_prepared.front()));
      m_prepared.erase(m_prepared.begin());
    }
  }
}

void AudioEngine::release(const std::shared_ptr<AudioSource>& source) {
  if (!source) return;
  source->cancel();
  std::lock_guard lock(m_mutex);
  m_active.erase(std::remove(m_active.begin(), m_active.end(), source), m_active.end());
}

void AudioEngine::play(const std::shared_ptr<AudioSource>& source) {
  // A command the callback has not taken yet is simply replaced: only the latest one matters.
  delete m_pending.exchange(new Command { source }, std::memory_order_acq_rel);
}

void AudioEngine::setEndHandler(std::function<void(AudioSource*)> handler) {
  std::lock_guard lock(m_mutex);
  m_endHandler = std::move(handler);
}

// Runs on the audio thread: no locks, no allocation.
int AudioEngine::streamCallback(
    void* output, void*, unsigned int frames, double, unsigned int, void* self) {
  static_cast<AudioEngine*>(self)->render(static_cast<float*>(output), frames);
  return 0;
}

// Runs on the audio thread: no locks, no allocation.
void AudioEngine::render(float* out, unsigned int frames) {
  if (Command* command = m_pending.exchange(nullptr, std::memory_order_acq_rel)) {
    // If the ring is full the decoder thread is stuck; leaking one small command is then
    // better than freeing it here.
    if (m_current) m_retired.push(m_current);
    m_current = command;
  }
  std::size_t copied = 0;
  if (m_current && m_current->source) copied = m_current->source->render(out, frames);
  std::memset(out + copied * 2, 0, (frames - copied) * 2 * sizeof(float));
}

void AudioEngine::freeRetiredCommands() {
  Command* command = nullptr;
  while (m_retired.pop(command))
    delete command;
}

void AudioEngine::decoderLoop() {
  // Lowers this thread only (a thread id given to setpriority is that thread's own nice value).
  // Failing leaves it at normal priority, which still works.
  setpriority(PRIO_PROCESS, id_t(gettid()), kDecoderNice);
  std::unique_lock lock(m_mutex);
  while (!m_quit) {
    std::vector<std::shared_ptr<AudioSource>> sources = m_active;
    const std::function<void(AudioSource*)> endHandler = m_endHandler;
    lock.unlock();

    bool worked = false;
    bool urgent = false; // a playing file has less than kLowWaterFrames ahead
    for (const auto& source : sources) {
      const bool low = source->bufferedFrames() < kLowWaterFrames;
      // Several chunks per pass when low, but not so many that a newly opened file waits
      // behind a long one filling its ring.
      for (int i = 0, n = low ? kUrgentChunksPerPass : 1; i < n && source->fillChunk(); ++i)
        worked = true;
      if (source->bufferedFrames() < kLowWaterFrames && !source->decodingFinished()) urgent = true;
      if (source->drained() && !source->endReported.exchange(true) && endHandler)
        endHandler(source.get());
    }
    freeRetiredCommands();
    // A file the player just consumed from the prepared ones is replaced before the read-ahead
    // goes on, so that the same card fired again finds it ready; only a playing file running
    // low comes first.
    if (!urgent) prepareWaiting();
    sources.clear(); // the last owner of a closed file closes it here, off the audio thread

    lock.lock();
    if (m_quit) break;
    if (!worked && m_toPrepare.empty())
      m_wake.wait_for(lock, kDecoderIdle);
    else if (worked && !urgent)
      m_wake.wait_for(lock, kDecoderPace);
  }
}
