#pragma once

#include <QString>
#include <atomic>
#include <cstdint>
#include <jack/jack.h>
#include <vector>

// A JACK client of the tests' own with two input ports that records what reaches them, frame by
// frame, with the JACK frame time of each cycle. Connected to the player's output ports it shows
// exactly what the player sent, at which moment.
class JackCapture {
 public:
  explicit JackCapture(const QString& clientName, double maxSeconds = 30.0);
  ~JackCapture();
  JackCapture(const JackCapture&) = delete;
  JackCapture& operator=(const JackCapture&) = delete;

  bool isValid() const { return m_client != nullptr; }
  QString error() const { return m_error; }
  int sampleRate() const;
  unsigned int periodFrames() const;
  // True when the server runs its cycles with real-time scheduling (jackd -R).
  bool serverRealtime() const { return jack_is_realtime(m_client) != 0; }
  // The current JACK time in frames, estimated between cycles.
  std::uint32_t frameTime() const;

  // Connects the player's "<client>:out_1" and "out_2" to our two inputs.
  bool connectFrom(const QString& playerClientName);

  // Recording starts empty; frames go on accumulating until stop().
  void start();
  void stop();
  std::vector<float> left() const;
  std::vector<float> right() const;
  // JACK frame time of captured frame `index`.
  std::uint32_t frameTimeAt(std::size_t index) const;
  std::size_t frameCount() const { return m_recorded.load(std::memory_order_acquire); }

  // Watches for the first sample that is not silence, from now on.
  void armFirstSound();
  // When that sample left the output, once it has arrived: the wall time (jack_get_time(),
  // microseconds) of the cycle that carried it plus its place in the cycle.
  bool firstSound(std::uint64_t* usecs) const;
  // Now, on the clock of firstSound().
  static std::uint64_t nowUsecs();
  // True when the last complete cycle was silent on both ports.
  bool lastCycleSilent() const { return m_lastCycleSilent.load(std::memory_order_acquire); }

 private:
  static int process(jack_nframes_t frames, void* self);

  jack_client_t* m_client = nullptr;
  jack_port_t* m_ports[2] = { nullptr, nullptr };
  QString m_error;
  std::vector<float> m_buffer[2];
  std::vector<std::uint32_t> m_cycleTimes; // one per period-start index
  std::atomic<bool> m_recording { false };
  std::atomic<std::size_t> m_recorded { 0 };
  std::atomic<bool> m_armed { false };
  std::atomic<bool> m_soundSeen { false };
  std::atomic<std::uint64_t> m_soundUsecs { 0 };
  std::atomic<bool> m_lastCycleSilent { true };
};
