/*
 * Records a JACK client's two input ports into buffers sized once in the constructor, filled by
 * process() on the audio thread and read by the test thread through atomics. The constructor opens
 * the client without starting a server, allocates from maxSeconds and the sample rate, then
 * activates. process() watches for the first non-zero sample when armed and, while recording,
 * copies each cycle with per-frame times. start(), stop() and armFirstSound() only flip flags that
 * the callback reads.
 */
#include "JackCapture.h"

#include <algorithm>
#include <cerrno>

JackCapture::JackCapture(const QString& clientName, double maxSeconds) {
  jack_status_t status {};
  m_client = jack_client_open(clientName.toUtf8().constData(), JackNoStartServer, &status);
  if (!m_client) {
    m_error = QStringLiteral("no JACK server (status 0x%1)").arg(int(status), 0, 16);
    return;
  }
  // Capacity in frames per channel: 30 s at 48000 Hz gives 1,440,000 frames.
  const std::size_t capacity = std::size_t(maxSeconds * jack_get_sample_rate(m_client));
  for (int c = 0; c < 2; ++c) {
    m_buffer[c].assign(capacity, 0.0f);
    m_ports[c] = jack_port_register(
        m_client, c ? "in_1" : "in_0", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
  }
  // One time per captured frame, same length as the sample buffers, so frameTimeAt() and
  // left()/right() share indices.
  m_cycleTimes.assign(capacity, 0);
  // Set before activation so the very first cycle already reaches process().
  jack_set_process_callback(m_client, &JackCapture::process, this);
  jack_activate(m_client);
}

JackCapture::~JackCapture() {
  if (m_client) {
    jack_deactivate(m_client);
    jack_client_close(m_client);
  }
}

int JackCapture::sampleRate() const {
  return int(jack_get_sample_rate(m_client));
}
unsigned int JackCapture::periodFrames() const {
  return jack_get_buffer_size(m_client);
}
std::uint32_t JackCapture::frameTime() const {
  return jack_frame_time(m_client);
}

bool JackCapture::connectFrom(const QString& playerClientName) {
  for (int c = 0; c < 2; ++c) {
    const QByteArray from = (playerClientName + QStringLiteral(":out_%1").arg(c + 1)).toUtf8();
    const int result = jack_connect(m_client, from.constData(), jack_port_name(m_ports[c]));
    // EEXIST counts as success, so connecting an already connected player again does not fail.
    if (result != 0 && result != EEXIST) return false;
  }
  return true;
}

void JackCapture::start() {
  m_recording.store(false);
  m_recorded.store(0);
  // Only after the count is reset does recording turn on; the release pairs with the callback's
  // acquire load.
  m_recording.store(true, std::memory_order_release);
}

void JackCapture::stop() {
  m_recording.store(false, std::memory_order_release);
}

std::vector<float> JackCapture::left() const {
  // Copies only the frames counted at this moment; frames the callback adds later are not
  // included.
  return { m_buffer[0].begin(), m_buffer[0].begin() + std::ptrdiff_t(frameCount()) };
}

std::vector<float> JackCapture::right() const {
  return { m_buffer[1].begin(), m_buffer[1].begin() + std::ptrdiff_t(frameCount()) };
}

std::uint32_t JackCapture::frameTimeAt(std::size_t index) const {
  // No bounds check: index must stay below frameCount().
  return m_cycleTimes[index];
}

void JackCapture::armFirstSound() {
  m_soundSeen.store(false);
  m_armed.store(true, std::memory_order_release);
}

bool JackCapture::firstSound(std::uint64_t* usecs) const {
  // The acquire pairs with the release in process(), so m_soundUsecs is already stored when it is
  // read.
  if (!m_soundSeen.load(std::memory_order_acquire)) return false;
  *usecs = m_soundUsecs.load();
  return true;
}

std::uint64_t JackCapture::nowUsecs() {
  return jack_get_time();
}

// Runs on the audio thread: no locks, no allocation.
int JackCapture::process(jack_nframes_t frames, void* self) {
  auto* capture = static_cast<JackCapture*>(self);
  const auto* in0 = static_cast<const float*>(jack_port_get_buffer(capture->m_ports[0], frames));
  const auto* in1 = static_cast<const float*>(jack_port_get_buffer(capture->m_ports[1], frames));
  const std::uint32_t cycleStart = jack_last_frame_time(capture->m_client);
  const std::uint64_t cycleUsecs = jack_get_time();

  bool silent = true;
  for (jack_nframes_t i = 0; i < frames; ++i) {
    if (in0[i] != 0.0f || in1[i] != 0.0f) {
      silent = false;
      if (capture->m_armed.load(std::memory_order_relaxed)) {
        capture->m_soundUsecs.store(
            cycleUsecs + std::uint64_t(i) * 1000000u / jack_get_sample_rate(capture->m_client));
        capture->m_armed.store(false);
        capture->m_soundSeen.store(true, std::memory_order_release);
      }
      // Only the first non-silent frame matters, for the silence flag and the arm alike.
      break;
    }
  }
  capture->m_lastCycleSilent.store(silent, std::memory_order_release);

  if (capture->m_recording.load(std::memory_order_acquire)) {
    const std::size_t at = capture->m_recorded.load(std::memory_order_relaxed);
    // Clamped to what is left; once full, n is 0 and later cycles are dropped while the count
    // stays put.
    const std::size_t n = std::min<std::size_t>(frames, capture->m_buffer[0].size() - at);
    std::copy(in0, in0 + n, capture->m_buffer[0].begin() + std::ptrdiff_t(at));
    std::copy(in1, in1 + n, capture->m_buffer[1].begin() + std::ptrdiff_t(at));
    for (std::size_t i = 0; i < n; ++i)
      capture->m_cycleTimes[at + i] = cycleStart + std::uint32_t(i);
    // Released after the copies, so frameCount() never covers frames not yet written.
    capture->m_recorded.store(at + n, std::memory_order_release);
  }
  return 0;
}
