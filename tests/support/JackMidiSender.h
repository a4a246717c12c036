#pragma once
// A MIDI keyboard for tests: a JACK client with one MIDI output port that sends exact bytes, each
// send as one JACK MIDI event. The program under test sees it as a device named "<client>:out".
// Written on libjack itself: RtMidi's JACK output can read its ring buffer past what was written
// when its process thread runs real-time (jackd -R) beside a thread that sends.
#include "WaitUntil.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <atomic>
#include <deque>
#include <jack/jack.h>
#include <jack/midiport.h>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

class JackMidiSender {
 public:
  explicit JackMidiSender(const std::string& role = "keys")
      : JackMidiSender(
          ClientName { "jr-test-" + role + "-" + std::to_string(QCoreApplication::applicationPid())
              + "-" + std::to_string(s_serial++) }) { }
  // A sender under an exact client name: one that comes back after it went away is listed
  // under the same device name.
  struct ClientName {
    std::string name;
  };
  explicit JackMidiSender(const ClientName& client) : m_client(client.name) {
    jack_status_t status {};
    m_jack = jack_client_open(m_client.c_str(), JackNoStartServer, &status);
    if (!m_jack) throw std::runtime_error("JackMidiSender: no JACK server");
    m_port = jack_port_register(m_jack, "out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
    jack_set_process_callback(m_jack, &JackMidiSender::process, this);
    jack_activate(m_jack);
  }
  ~JackMidiSender() { close(); }
  JackMidiSender(const JackMidiSender&) = delete;
  JackMidiSender& operator=(const JackMidiSender&) = delete;

  // The device name under which the program lists this sender.
  QString deviceName() const { return QString::fromStdString(m_client + ":out"); }

  // Any thread. Goes out in one of the next cycles, after what was sent before.
  void send(const std::vector<unsigned char>& bytes) {
    std::lock_guard guard(m_mutex);
    m_waiting.push_back(bytes);
  }

  void close() {
    if (!m_jack) return;
    jack_client_close(m_jack); // deactivates first: the process callback has ended
    m_jack = nullptr;
  }

 private:
  // The test's own client: it may wait a moment for the sending thread, never the program.
  static int process(jack_nframes_t frames, void* self) {
    auto* sender = static_cast<JackMidiSender*>(self);
    void* buffer = jack_port_get_buffer(sender->m_port, frames);
    jack_midi_clear_buffer(buffer);
    std::unique_lock guard(sender->m_mutex, std::try_to_lock);
    if (!guard) return 0; // sent in the next cycle
    while (!sender->m_waiting.empty()) {
      const std::vector<unsigned char>& bytes = sender->m_waiting.front();
      // A full buffer keeps the rest for the next cycle.
      if (jack_midi_event_write(buffer, 0, bytes.data(), bytes.size()) != 0) break;
      sender->m_waiting.pop_front();
    }
    return 0;
  }

  static inline std::atomic<int> s_serial { 0 };
  std::string m_client;
  jack_client_t* m_jack = nullptr;
  jack_port_t* m_port = nullptr;
  std::mutex m_mutex;
  std::deque<std::vector<unsigned char>> m_waiting;
};
