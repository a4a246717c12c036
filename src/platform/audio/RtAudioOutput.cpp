/*
 * Opens the default output device of RtAudio's PulseAudio or ALSA backend as one stereo float32
 * stream, fed by the renderer from the stream callback. Serious errors come through a global
 * callback that saves the text and raises a counter; start and alive compare that counter with the
 * value saved when the stream was opened. Each callback also stamps the time, so alive fails too
 * after two seconds without one. stop stops and closes the stream and drops the RtAudio object.
 */
#include "RtAudioOutput.h"

#include "AudioLog.h"

#include <RtAudio.h>
#include <chrono>
#include <mutex>

namespace {

// RtAudio reports errors through a plain function, with no way to say which stream: serious
// ones are counted, and each output compares the count with the one it started with. There is
// one device output at a time in the program.
std::atomic<int> g_streamErrors { 0 };
std::mutex g_lastErrorMutex;
std::string g_lastError;

// With an error callback set, RtAudio reports the failures of openStream and startStream here
// instead of throwing: start() checks the count.
void streamError(RtAudioError::Type type, const std::string& text) {
  // Warnings are ignored; for any other type the text is stored before the count rises, so a
  // reader that sees the new count can fetch the text.
  switch (type) {
  case RtAudioError::WARNING:
  case RtAudioError::DEBUG_WARNING:
    return;
  default: {
    std::lock_guard lock(g_lastErrorMutex);
    g_lastError = text;
  }
    g_streamErrors.fetch_add(1);
  }
}

QString lastStreamError() {
  std::lock_guard lock(g_lastErrorMutex);
  return QString::fromStdString(g_lastError).trimmed();
}

// A steady clock, so changes to the wall clock do not affect the stall check.
std::int64_t nowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Callbacks further apart than this make alive return false.
constexpr std::int64_t kStalledMs = 2000;

} // namespace

RtAudioOutput::RtAudioOutput(Api api, const AudioOutputOptions& options)
    : m_api(api), m_options(options) {
}

RtAudioOutput::~RtAudioOutput() {
  stop();
}

bool RtAudioOutput::start(AudioRenderer& renderer, QString* why) {
  audiolog::captureLibraryMessages();
  const RtAudio::Api api = m_api == Api::Pulse ? RtAudio::LINUX_PULSE : RtAudio::LINUX_ALSA;
  std::vector<RtAudio::Api> compiled;
  RtAudio::getCompiledApi(compiled);
  // An API missing from this RtAudio build fails before any RtAudio object is made.
  if (std::find(compiled.begin(), compiled.end(), api) == compiled.end()) {
    if (why) *why = QStringLiteral("not built into RtAudio");
    return false;
  }
  try {
    auto rtAudio = std::make_unique<RtAudio>(api);
    rtAudio->showWarnings(false);
    if (rtAudio->getDeviceCount() == 0) {
      if (why)
        *why = m_api == Api::Pulse ? QStringLiteral("no server") : QStringLiteral("no device");
      return false;
    }
    const unsigned int device = rtAudio->getDefaultOutputDevice();
    const RtAudio::DeviceInfo info = rtAudio->getDeviceInfo(device);
    if (info.outputChannels < 2) {
      if (why) *why = QStringLiteral("no stereo output");
      return false;
    }
    // Uses the preferred rate, else the last rate listed, else 48000: a device listing 44100 and
    // 96000 with no preferred rate opens at 96000.
    unsigned int rate = info.preferredSampleRate;
    if (rate == 0 && !info.sampleRates.empty()) rate = info.sampleRates.back();
    if (rate == 0) rate = 48000;

    RtAudio::StreamParameters parameters;
    parameters.deviceId = device;
    parameters.nChannels = 2;
    RtAudio::StreamOptions streamOptions;
    streamOptions.flags = RTAUDIO_MINIMIZE_LATENCY;
    streamOptions.streamName = m_options.clientName.toStdString();
    // openStream may change frames; the value it leaves becomes periodFrames.
    unsigned int frames = m_options.periodFrames;
    // Set before openStream, since the callback can run once the stream starts and errors reported
    // during opening must count against this baseline.
    m_renderer = &renderer;
    m_errorsAtStart = g_streamErrors.load();
    m_lastCallbackMs = nowMs();
    rtAudio->openStream(&parameters, nullptr, RTAUDIO_FLOAT32, rate, &frames,
        &RtAudioOutput::callback, this, &streamOptions, &streamError);
    // Starts only when opening raised no error; the next test then catches a failure of either
    // step.
    if (rtAudio->isStreamOpen() && g_streamErrors.load() == m_errorsAtStart) rtAudio->startStream();
    if (!rtAudio->isStreamRunning() || g_streamErrors.load() != m_errorsAtStart) {
      if (why) *why = lastStreamError();
      // The local RtAudio object is destroyed on return, so m_rtAudio stays empty after any
      // failure.
      if (rtAudio->isStreamOpen()) rtAudio->closeStream();
      return false;
    }
    // The stream's actual rate, which may differ from the rate asked for.
    m_sampleRate = int(rtAudio->getStreamSampleRate());
    m_periodFrames = frames;
    m_name = m_api == Api::Pulse ? QStringLiteral("PulseAudio")
                                 : QStringLiteral("ALSA %1").arg(QString::fromStdString(info.name));
    m_rtAudio = std::move(rtAudio);
    return true;
  } catch (const std::exception& e) {
    if (why) {
      *why = QString::fromStdString(e.what()).trimmed();
      const QString detail = audiolog::lastLibraryMessage();
      if (why->isEmpty()) *why = detail;
    }
    return false;
  }
}

void RtAudioOutput::stop() {
  if (!m_rtAudio) return;
  try {
    if (m_rtAudio->isStreamRunning()) m_rtAudio->stopStream();
    if (m_rtAudio->isStreamOpen()) m_rtAudio->closeStream();
  } catch (const std::exception&) {
    // A dead stream may refuse to stop; it is being dropped either way.
  }
  m_rtAudio.reset();
}

bool RtAudioOutput::alive() const {
  if (!m_rtAudio) return false;
  // The counter is global, so a serious error reported since this stream opened marks it dead.
  if (g_streamErrors.load() != m_errorsAtStart) return false;
  return nowMs() - m_lastCallbackMs.load(std::memory_order_relaxed) < kStalledMs;
}

QString RtAudioOutput::deathReason() const {
  // A changed counter gives the backend name with the last error text; otherwise the stream
  // stalled.
  if (g_streamErrors.load() != m_errorsAtStart)
    return QStringLiteral("%1: %2").arg(m_name, lastStreamError());
  return m_name + QStringLiteral(": the stream stopped running");
}

// Runs on the audio thread: no locks, no allocation.
int RtAudioOutput::callback(
    void* output, void*, unsigned int frames, double, unsigned int, void* self) {
  auto* out = static_cast<RtAudioOutput*>(self);
  // Stamped before rendering, so a stall is measured from the last time the callback ran.
  out->m_lastCallbackMs.store(nowMs(), std::memory_order_relaxed);
  out->m_renderer->render(static_cast<float*>(output), frames);
  return 0;
}
