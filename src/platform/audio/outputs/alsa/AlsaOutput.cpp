#include "audio/outputs/alsa/AlsaOutput.h"

#include "audio/AudioLog.h"

#include <chrono>
#include <cmath>
#include <pthread.h>
#include <sched.h>

namespace {

constexpr unsigned int kWantedRate = 48000;
constexpr unsigned int kPeriods = 3;
// How long one wait for room in the buffer may take before it counts as a stall, and how many
// stalls in a row make the device lost (a device that stopped taking frames without an error).
constexpr int kWaitMs = 100;
constexpr int kStallsBeforeLoss = 20;

QString alsaError(int error) {
  if (error == -EBUSY) return QStringLiteral("device busy (another program uses it)");
  if (error == -ETIMEDOUT) return QStringLiteral("the device stopped taking frames");
  return QString::fromLocal8Bit(snd_strerror(error));
}

// A real-time priority where the system allows it (a member of the audio group, or root); the
// output works without it, a little more exposed to a busy machine.
void raiseThreadPriority() {
  sched_param parameter {};
  parameter.sched_priority = 70;
  pthread_setschedparam(pthread_self(), SCHED_FIFO, &parameter);
}

std::int16_t toShort(float sample) {
  const float clipped = std::fmax(-1.0f, std::fmin(1.0f, sample));
  return std::int16_t(std::lrintf(clipped * 32767.0f));
}

} // namespace

AlsaOutput::AlsaOutput(const AudioOutputOptions& options) : m_options(options) {
}

AlsaOutput::~AlsaOutput() {
  stop();
}

bool AlsaOutput::start(AudioRenderer& renderer, QString* why) {
  audiolog::captureLibraryMessages();
  const QByteArray device = m_options.alsaDevice.toLocal8Bit();
  // Non-blocking open: a device another program holds answers at once instead of hanging the
  // keeper thread; the stream itself is written from our own thread, which waits with a bound.
  const int opened
      = snd_pcm_open(&m_pcm, device.constData(), SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK);
  if (opened < 0) {
    m_pcm = nullptr;
    if (why) *why = alsaError(opened);
    return false;
  }
  if (!configure(why)) {
    snd_pcm_close(m_pcm);
    m_pcm = nullptr;
    return false;
  }
  m_name = QStringLiteral("ALSA %1").arg(m_options.alsaDevice);
  m_renderer = &renderer;
  m_frames.assign(std::size_t(m_periodFrames) * 2, 0.0f);
  m_shorts.assign(m_float ? 0 : std::size_t(m_periodFrames) * 2, 0);
  m_error = 0;
  m_running = true;
  m_thread = std::thread([this] { run(); });
  return true;
}

bool AlsaOutput::configure(QString* why) {
  snd_pcm_hw_params_t* hw = nullptr;
  snd_pcm_hw_params_alloca(&hw);
  int error = snd_pcm_hw_params_any(m_pcm, hw);
  if (error >= 0) error = snd_pcm_hw_params_set_access(m_pcm, hw, SND_PCM_ACCESS_RW_INTERLEAVED);
  if (error >= 0) {
    m_float = snd_pcm_hw_params_set_format(m_pcm, hw, SND_PCM_FORMAT_FLOAT_LE) >= 0;
    if (!m_float) error = snd_pcm_hw_params_set_format(m_pcm, hw, SND_PCM_FORMAT_S16_LE);
  }
  if (error >= 0) error = snd_pcm_hw_params_set_channels(m_pcm, hw, 2);
  unsigned int rate = kWantedRate;
  if (error >= 0) error = snd_pcm_hw_params_set_rate_near(m_pcm, hw, &rate, nullptr);
  snd_pcm_uframes_t period = m_options.periodFrames;
  if (error >= 0) error = snd_pcm_hw_params_set_period_size_near(m_pcm, hw, &period, nullptr);
  snd_pcm_uframes_t buffer = period * kPeriods;
  if (error >= 0) error = snd_pcm_hw_params_set_buffer_size_near(m_pcm, hw, &buffer);
  if (error >= 0) error = snd_pcm_hw_params(m_pcm, hw);
  if (error < 0) {
    if (why) *why = QStringLiteral("the device refused stereo playback: %1").arg(alsaError(error));
    return false;
  }
  snd_pcm_hw_params_get_period_size(hw, &period, nullptr);
  snd_pcm_hw_params_get_buffer_size(hw, &buffer);

  snd_pcm_sw_params_t* sw = nullptr;
  snd_pcm_sw_params_alloca(&sw);
  error = snd_pcm_sw_params_current(m_pcm, sw);
  if (error >= 0) error = snd_pcm_sw_params_set_avail_min(m_pcm, sw, period);
  if (error >= 0) error = snd_pcm_sw_params_set_start_threshold(m_pcm, sw, period);
  if (error >= 0) error = snd_pcm_sw_params(m_pcm, sw);
  if (error >= 0) error = snd_pcm_prepare(m_pcm);
  if (error < 0) {
    if (why) *why = alsaError(error);
    return false;
  }
  m_sampleRate = int(rate);
  m_periodFrames = unsigned(period);
  m_bufferFrames = unsigned(buffer);
  return true;
}

void AlsaOutput::stop() {
  m_running = false;
  if (m_thread.joinable()) m_thread.join();
  if (m_pcm) {
    snd_pcm_drop(m_pcm);
    snd_pcm_close(m_pcm);
    m_pcm = nullptr;
  }
  m_renderer = nullptr;
}

bool AlsaOutput::alive() const {
  return m_pcm && m_error.load() == 0;
}

QString AlsaOutput::deathReason() const {
  return QStringLiteral("%1: %2").arg(m_name, alsaError(m_error.load()));
}

void AlsaOutput::die(int error) {
  m_error = error;
}

// The output's own thread: waits for a period of room, renders it, writes it. Some devices take
// frames as fast as they come (ALSA's null device, a file): the thread then paces itself on the
// clock, or it would render hours of sound a second and spin a core.
void AlsaOutput::run() {
  raiseThreadPriority();
  using Clock = std::chrono::steady_clock;
  const Clock::time_point started = Clock::now();
  std::int64_t framesWritten = 0;
  int stalls = 0;
  while (m_running) {
    const int ready = snd_pcm_wait(m_pcm, kWaitMs);
    if (ready == 0) {
      if (++stalls >= kStallsBeforeLoss) return die(-ETIMEDOUT);
      continue;
    }
    if (ready < 0 && snd_pcm_recover(m_pcm, ready, 1) < 0) return die(ready);
    stalls = 0;
    const snd_pcm_sframes_t room = snd_pcm_avail_update(m_pcm);
    if (room < 0) {
      if (snd_pcm_recover(m_pcm, int(room), 1) < 0) return die(int(room));
      continue;
    }
    if (room < snd_pcm_sframes_t(m_periodFrames)) continue;
    if (!writePeriod()) return;
    framesWritten += m_periodFrames;
    const auto elapsed = std::chrono::duration<double>(Clock::now() - started).count();
    const double ahead = double(framesWritten) - elapsed * m_sampleRate;
    if (ahead > m_bufferFrames) {
      const double seconds = (ahead - m_bufferFrames) / m_sampleRate;
      std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    }
  }
}

// Runs on the output's thread, which is the audio thread here: no locks, no allocation.
bool AlsaOutput::writePeriod() {
  m_renderer->render(m_frames.data(), m_periodFrames);
  const void* data = m_frames.data();
  if (!m_float) {
    for (std::size_t i = 0; i < m_frames.size(); ++i)
      m_shorts[i] = toShort(m_frames[i]);
    data = m_shorts.data();
  }
  snd_pcm_uframes_t left = m_periodFrames;
  const auto frameBytes = snd_pcm_frames_to_bytes(m_pcm, 1);
  int stalls = 0;
  while (left > 0 && m_running) {
    const snd_pcm_sframes_t written = snd_pcm_writei(m_pcm, data, left);
    if (written == -EAGAIN) {
      if (snd_pcm_wait(m_pcm, kWaitMs) == 0 && ++stalls >= kStallsBeforeLoss) {
        die(-ETIMEDOUT);
        return false;
      }
      continue;
    }
    if (written < 0) {
      if (snd_pcm_recover(m_pcm, int(written), 1) < 0) {
        die(int(written));
        return false;
      }
      continue;
    }
    left -= snd_pcm_uframes_t(written);
    data = static_cast<const char*>(data) + written * frameBytes;
  }
  return true;
}
