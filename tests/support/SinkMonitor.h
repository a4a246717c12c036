#pragma once
// Records a sound server's sink monitor (what reaches the null sink) through libpulse, which
// PulseAudio and pipewire-pulse both serve, in small fragments, and tells when sound first
// arrived. This is the ear of the desktop-output tests and benchmarks.
#include <QString>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

class SinkMonitor {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr int kRate = 48000;

  // `server`: a PULSE_SERVER string; `source`: the monitor's name. Records up to `maxSeconds`.
  SinkMonitor(const QString& server, const QString& source, double maxSeconds = 60.0);
  ~SinkMonitor();
  SinkMonitor(const SinkMonitor&) = delete;
  SinkMonitor& operator=(const SinkMonitor&) = delete;

  bool isValid() const { return m_valid; }
  QString error() const;
  // False once the server went away under the recording.
  bool recording() const { return m_running.load(); }

  // The left channel recorded so far.
  std::vector<float> left() const;
  std::size_t frameCount() const;

  // Watches for the first sample louder than `threshold`, from now on.
  void armFirstSound(float threshold = 0.01f);
  // When that sample reached the monitor, once it has (the arrival of its fragment less the
  // frames after it).
  bool firstSound(Clock::time_point* when) const;

 private:
  void run();

  void* m_simple = nullptr; // pa_simple
  bool m_valid = false;
  QString m_error;
  mutable std::mutex m_mutex; // guards the recording and the error
  std::vector<float> m_left;
  std::size_t m_maxFrames;
  std::atomic<bool> m_running { false };
  std::atomic<bool> m_quit { false };
  std::atomic<bool> m_armed { false };
  std::atomic<bool> m_heard { false };
  std::atomic<float> m_threshold { 0.01f };
  Clock::time_point m_heardAt;
  std::thread m_thread;
};
