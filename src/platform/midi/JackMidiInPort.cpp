/*
 * Registers "midi_in" on a shared JackClient and hands each MIDI event of a process cycle to a
 * plain function-pointer receiver. m_port is atomic so the process thread sees the port only once
 * it is registered, and stops seeing it before it is unregistered. m_delivering and m_busy form a
 * handshake that lets setDelivering(false) wait out a delivery in progress. Connection queries and
 * changes go through the client, by full port name.
 */
#include "midi/JackMidiInPort.h"

#include "jack/JackClient.h"

#include <algorithm>
#include <cerrno>
#include <jack/jack.h>
#include <jack/midiport.h>
#include <thread>

namespace midi {

namespace {
const char* const kInputPortName = "midi_in";
} // namespace

bool JackMidiInPort::attach(jack::JackClient& client) {
  // Detaching first means a second attach never leaves the earlier port registered.
  detach();
  jack_port_t* port = client.registerPort(kInputPortName, JACK_DEFAULT_MIDI_TYPE, JackPortIsInput);
  if (!port) return false;
  m_client = &client;
  // The release store pairs with the acquire load in process(), which also publishes m_client
  // before the port becomes visible.
  m_port.store(port, std::memory_order_release);
  return true;
}

void JackMidiInPort::detach() {
  // The exchange hides the port from the process thread before it is unregistered, and only the
  // caller that gets a non-null port unregisters it.
  jack_port_t* port = m_port.exchange(nullptr, std::memory_order_acq_rel);
  if (port) m_client->unregisterPort(port);
  m_client = nullptr;
}

bool JackMidiInPort::connectFrom(const std::string& source) {
  jack_port_t* port = m_port.load(std::memory_order_relaxed);
  if (!port) return false;
  const int result = m_client->connectPorts(source, m_client->portName(port));
  // EEXIST means the connection already existed, which counts as connected.
  return result == 0 || result == EEXIST;
}

void JackMidiInPort::disconnectFrom(const std::string& source) {
  jack_port_t* port = m_port.load(std::memory_order_relaxed);
  if (port && isConnectedTo(source)) m_client->disconnectPorts(source, m_client->portName(port));
}

bool JackMidiInPort::isConnectedTo(const std::string& source) const {
  const std::vector<std::string> connections = sources();
  return std::find(connections.begin(), connections.end(), source) != connections.end();
}

std::vector<std::string> JackMidiInPort::sources() const {
  jack_port_t* port = m_port.load(std::memory_order_relaxed);
  if (!port) return {};
  return m_client->connections(port);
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
  // This relaxed check only spares raising m_busy when delivery is off; the recheck after raising
  // it is the one that decides.
  if (!port || !m_delivering.load(std::memory_order_relaxed)) return;
  m_busy.store(true, std::memory_order_seq_cst);
  if (m_delivering.load(std::memory_order_seq_cst)) {
    void* buffer = jack_port_get_buffer(port, frames);
    const jack_nframes_t count = jack_midi_get_event_count(buffer);
    for (jack_nframes_t i = 0; i < count; ++i) {
      jack_midi_event_t event;
      // Events that fail to read, or that carry no bytes, are skipped.
      if (jack_midi_event_get(&event, buffer, i) == 0 && event.size > 0)
        m_receiver(event.buffer, event.size, event.time, m_context);
    }
  }
  m_busy.store(false, std::memory_order_release);
}

} // namespace midi
