#pragma once
// A controller's pads for tests: a JACK client with one MIDI input port that records every
// message it receives with the frame time it arrived at. The program lists it as an output
// device named "<client>:in". Closing it and opening another under the same name is a device
// that went away and came back.
#include "WaitUntil.h"

#include <QCoreApplication>
#include <atomic>
#include <jack/jack.h>
#include <jack/midiport.h>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

class JackMidiReceiver {
 public:
  struct Message {
    unsigned char status = 0;
    unsigned char data1 = 0;
    unsigned char data2 = 0;
    jack_nframes_t frameTime = 0; // the cycle's first frame + the event's offset
    // When its cycle ran, on jack_get_time()'s clock, plus its place in the cycle (as
    // JackCapture::firstSound() tells a sample's time).
    jack_time_t usecs = 0;
  };

  explicit JackMidiReceiver(const std::string& name = "")
      : m_name(name.empty() ? "jr-test-pads-" + std::to_string(QCoreApplication::applicationPid())
                            : name) {
    jack_status_t status {};
    m_jack = jack_client_open(m_name.c_str(), JackNoStartServer, &status);
    if (!m_jack) throw std::runtime_error("JackMidiReceiver: no JACK server");
    m_port = jack_port_register(m_jack, "in", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
    jack_set_process_callback(m_jack, &JackMidiReceiver::process, this);
    jack_activate(m_jack);
  }
  ~JackMidiReceiver() { jack_client_close(m_jack); }
  JackMidiReceiver(const JackMidiReceiver&) = delete;
  JackMidiReceiver& operator=(const JackMidiReceiver&) = delete;

  QString deviceName() const { return QString::fromStdString(m_name + ":in"); }

  std::vector<Message> messages() const {
    std::lock_guard guard(m_mutex);
    return m_messages;
  }
  void clear() {
    std::lock_guard guard(m_mutex);
    m_messages.clear();
  }
  // The last velocity received for a note-on of that channel (1 … 16) and note; -1: none yet.
  int lastVelocity(int channel, int note) const {
    int velocity = -1;
    for (const Message& m : messages())
      if (m.status == 0x90 + channel - 1 && m.data1 == note) velocity = m.data2;
    return velocity;
  }

 private:
  // The test's own client: it may take a lock, the program never does.
  static int process(jack_nframes_t frames, void* self) {
    auto* receiver = static_cast<JackMidiReceiver*>(self);
    void* buffer = jack_port_get_buffer(receiver->m_port, frames);
    const jack_nframes_t start = jack_last_frame_time(receiver->m_jack);
    const jack_nframes_t count = jack_midi_get_event_count(buffer);
    const jack_time_t cycleUsecs = jack_get_time();
    const jack_nframes_t rate = jack_get_sample_rate(receiver->m_jack);
    std::lock_guard guard(receiver->m_mutex);
    for (jack_nframes_t i = 0; i < count; ++i) {
      jack_midi_event_t event;
      if (jack_midi_event_get(&event, buffer, i) != 0 || event.size < 3) continue;
      receiver->m_messages.push_back({ event.buffer[0], event.buffer[1], event.buffer[2],
          start + event.time, cycleUsecs + jack_time_t(event.time) * 1000000u / rate });
    }
    return 0;
  }

  std::string m_name;
  jack_client_t* m_jack = nullptr;
  jack_port_t* m_port = nullptr;
  mutable std::mutex m_mutex;
  std::vector<Message> m_messages;
};
