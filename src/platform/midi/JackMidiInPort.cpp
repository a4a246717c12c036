#include "midi/JackMidiInPort.h"

#include <cerrno>
#include <jack/jack.h>
#include <jack/midiport.h>
#include <thread>

namespace midi {

namespace {
const char* const kInputPortName = "MIDI In";
} // namespace

bool JackMidiInPort::attach(jack_client_t* client) {
  detach(true);
  jack_port_t* port
      = jack_port_register(client, kInputPortName, JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
  if (!port) return false;
  m_client = client;
  m_port.store(port, std::memory_order_release);
  return true;
}

void JackMidiInPort::detach(bool serverAlive) {
  jack_port_t* port = m_port.exchange(nullptr, std::memory_order_acq_rel);
  if (port && serverAlive) jack_port_unregister(m_client, port);
  m_client = nullptr;
}

bool JackMidiInPort::connectFrom(const std::string& source) {
  jack_port_t* port = m_port.load(std::memory_order_relaxed);
  if (!port) return false;
  const int result = jack_connect(m_client, source.c_str(), jack_port_name(port));
  return result == 0 || result == EEXIST;
}

void JackMidiInPort::disconnectFrom(const std::string& source) {
  jack_port_t* port = m_port.load(std::memory_order_relaxed);
  if (port && isConnectedTo(source))
    jack_disconnect(m_client, source.c_str(), jack_port_name(port));
}

bool JackMidiInPort::isConnectedTo(const std::string& source) const {
  jack_port_t* port = m_port.load(std::memory_order_relaxed);
  if (!port) return false;
  // Not jack_port_connected_to: it complains on stderr about a source that is gone, which is
  // exactly what this is asked while a device is unplugged.
  const char** connections = jack_port_get_connections(port);
  if (!connections) return false;
  bool found = false;
  for (const char** name = connections; *name && !found; ++name)
    found = source == *name;
  jack_free(connections);
  return found;
}

void JackMidiInPort::setDelivering(bool on) {
  m_delivering.store(on, std::memory_order_seq_cst);
  if (on) return;
  // The process callback raises m_busy before it looks at m_delivering again: once the flag
  // is down here, the callback either finished its delivery or will not start one.
  while (m_busy.load(std::memory_order_seq_cst))
    std::this_thread::yield();
}

// Runs on the audio thread: no locks, no allocation.
void JackMidiInPort::process(unsigned int frames) {
  jack_port_t* port = m_port.load(std::memory_order_acquire);
  if (!port || !m_delivering.load(std::memory_order_relaxed)) return;
  m_busy.store(true, std::memory_order_seq_cst);
  if (m_delivering.load(std::memory_order_seq_cst)) {
    void* buffer = jack_port_get_buffer(port, frames);
    const jack_nframes_t count = jack_midi_get_event_count(buffer);
    for (jack_nframes_t i = 0; i < count; ++i) {
      jack_midi_event_t event;
      if (jack_midi_event_get(&event, buffer, i) == 0 && event.size > 0)
        m_receiver(event.buffer, event.size, event.time, m_context);
    }
  }
  m_busy.store(false, std::memory_order_release);
}

} // namespace midi
