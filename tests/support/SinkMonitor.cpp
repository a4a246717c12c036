/*
 * Opens a libpulse simple record stream on a monitor source, as float stereo at kRate, and a
 * worker thread reads it in 5 ms fragments. The thread keeps the left channel up to m_maxFrames
 * and, once armed, timestamps the first sample above the threshold. m_mutex guards the recording,
 * the error and the heard time, which the thread and the getters share. The destructor sets m_quit
 * and joins the thread before freeing the stream.
 */
#include "SinkMonitor.h"

#include <cmath>
#include <pulse/error.h>
#include <pulse/simple.h>

namespace {

// 5 ms fragments: the arrival time of a fragment tells when its sound reached the sink.
constexpr int kFragmentFrames = SinkMonitor::kRate / 200;

} // namespace

SinkMonitor::SinkMonitor(const QString& server, const QString& source, double maxSeconds)
    : m_maxFrames(std::size_t(maxSeconds * kRate)) {
  pa_sample_spec sampleFormat {};
  sampleFormat.format = PA_SAMPLE_FLOAT32LE;
  sampleFormat.rate = kRate;
  sampleFormat.channels = 2;
  pa_buffer_attr attr {};
  attr.maxlength = uint32_t(-1);
  // 240 frames × 2 channels × 4 bytes = 1920 bytes per fragment; a maxlength of −1 leaves that
  // limit to the server.
  attr.fragsize = uint32_t(kFragmentFrames * 2 * sizeof(float));
  int error = 0;
  const QByteArray serverName = server.toUtf8();
  const QByteArray sourceName = source.toUtf8();
  m_simple = pa_simple_new(serverName.constData(), "jr-sink-monitor", PA_STREAM_RECORD,
      sourceName.constData(), "monitor", &sampleFormat, nullptr, &attr, &error);
  // On failure no thread starts, isValid stays false and the destructor has nothing to join.
  if (!m_simple) {
    m_error = QString::fromUtf8(pa_strerror(error));
    return;
  }
  m_left.reserve(m_maxFrames);
  m_valid = true;
  m_running = true;
  m_thread = std::thread([this] { run(); });
}

SinkMonitor::~SinkMonitor() {
  // The loop sees m_quit only between fragments, so the join waits for the read under way to
  // return.
  m_quit = true;
  if (m_thread.joinable()) m_thread.join();
  if (m_simple) pa_simple_free(static_cast<pa_simple*>(m_simple));
}

void SinkMonitor::run() {
  float fragment[kFragmentFrames * 2];
  while (!m_quit.load()) {
    int error = 0;
    if (pa_simple_read(static_cast<pa_simple*>(m_simple), fragment, sizeof fragment, &error) < 0) {
      std::lock_guard lock(m_mutex);
      m_error = QString::fromUtf8(pa_strerror(error));
      break;
    }
    const Clock::time_point arrived = Clock::now();
    std::lock_guard lock(m_mutex);
    if (m_armed.load() && !m_heard.load()) {
      const float threshold = m_threshold.load();
      for (int i = 0; i < kFragmentFrames; ++i) {
        if (std::fabs(fragment[2 * i]) > threshold || std::fabs(fragment[2 * i + 1]) > threshold) {
          // Back-dates the fragment's arrival by the frames after the loud one: at i = 0 there are
          // 239 frames after it, and 239 × 1000000 / 48000 = 4979 µs.
          m_heardAt = arrived
              - std::chrono::microseconds(std::int64_t(kFragmentFrames - 1 - i) * 1000000 / kRate);
          m_heard = true;
          break;
        }
      }
    }
    // Frames beyond m_maxFrames are dropped, while reading and first-sound detection go on.
    for (int i = 0; i < kFragmentFrames && m_left.size() < m_maxFrames; ++i)
      m_left.push_back(fragment[2 * i]);
  }
  m_running = false;
}

QString SinkMonitor::error() const {
  std::lock_guard lock(m_mutex);
  return m_error;
}

std::vector<float> SinkMonitor::left() const {
  std::lock_guard lock(m_mutex);
  return m_left;
}

std::size_t SinkMonitor::frameCount() const {
  std::lock_guard lock(m_mutex);
  return m_left.size();
}

void SinkMonitor::armFirstSound(float threshold) {
  std::lock_guard lock(m_mutex);
  m_threshold = threshold;
  m_heard = false;
  m_armed = true;
}

bool SinkMonitor::firstSound(Clock::time_point* when) const {
  std::lock_guard lock(m_mutex);
  if (!m_heard.load()) return false;
  if (when) *when = m_heardAt;
  return true;
}
