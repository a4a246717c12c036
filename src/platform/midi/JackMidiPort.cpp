/*
 * Owns a JACK client of its own with a single input port, "MIDI In". The constructor joins a
 * running server and installs the process and shutdown callbacks. open() registers the port,
 * activates the client and connects the source. close() deactivates and unregisters unless the
 * server has shut down. process() hands each event to the receiver stored in an atomic. The
 * shutdown callback only raises m_serverGone, which hasServer() and close() then honour.
 */
#include "midi/JackMidiPort.h"

#include <jack/jack.h>
#include <jack/midiport.h>
#include <stdexcept>

namespace midi {

namespace {
const char* const kInputPortName = "MIDI In";
} // namespace

JackMidiPort::JackMidiPort(const QString& clientName) {
  m_client = jack_client_open(clientName.toUtf8().constData(), JackNoStartServer, nullptr);
  if (!m_client) return;
  // Both callbacks are set here, before open() activates the client.
  jack_set_process_callback(m_client, &JackMidiPort::process, this);
  jack_on_shutdown(m_client, &JackMidiPort::serverShutdown, this);
}

JackMidiPort::~JackMidiPort() {
  close();
  // Also right after the server went away: closing is the one call still allowed then.
  if (m_client) jack_client_close(m_client);
}

std::vector<std::string> JackMidiPort::sourcePorts() const {
  std::vector<std::string> names;
  if (!hasServer()) return names;
  // With no name pattern, this lists every output port of MIDI type.
  const char** ports = jack_get_ports(m_client, nullptr, JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput);
  if (!ports) return names;
  for (const char** p = ports; *p; ++p)
    names.emplace_back(*p);
  // The name array is freed with jack_free, as JACK allocated it.
  jack_free(ports);
  return names;
}

void JackMidiPort::open(const std::string& source, Receiver receiver, void* context) {
  // A second open() while one is open keeps the first source and ignores the new one.
  if (isOpen()) return;
  if (!hasServer()) throw std::runtime_error("the JACK server is not running");
  m_port = jack_port_register(m_client, kInputPortName, JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
  if (!m_port) throw std::runtime_error("JACK refused the MIDI input port");
  // The context is stored before the receiver. A non-null receiver read with acquire in process()
  // therefore implies the matching context.
  m_context = context;
  m_receiver = receiver;
  if (jack_activate(m_client) != 0
      || jack_connect(m_client, source.c_str(), jack_port_name(m_port)) != 0) {
    // On failure, close() clears the receiver and unregisters the port, so the object is back to
    // not open before the throw.
    close();
    throw std::runtime_error("cannot connect " + source);
  }
}

void JackMidiPort::close() {
  if (!isOpen()) return;
  // The receiver is cleared first, so any cycle that starts from here delivers nothing, including
  // after a server shutdown, when deactivation is skipped.
  m_receiver = nullptr;
  if (!m_serverGone) {
    // Deactivating waits for the process cycle in progress: no delivery after this.
    jack_deactivate(m_client);
    jack_port_unregister(m_client, m_port);
  }
  m_port = nullptr;
}

// Runs on the audio thread: no locks, no allocation.
int JackMidiPort::process(unsigned int frames, void* self) {
  auto* port = static_cast<JackMidiPort*>(self);
  const Receiver receiver = port->m_receiver.load(std::memory_order_acquire);
  if (!receiver || !port->m_port) return 0;
  void* buffer = jack_port_get_buffer(port->m_port, frames);
  const jack_nframes_t count = jack_midi_get_event_count(buffer);
  void* context = port->m_context.load(std::memory_order_relaxed);
  for (jack_nframes_t i = 0; i < count; ++i) {
    jack_midi_event_t event;
    if (jack_midi_event_get(&event, buffer, i) == 0 && event.size > 0)
      receiver(event.buffer, event.size, context);
  }
  // The callback returns zero on every path, so it never asks JACK to stop the client.
  return 0;
}

void JackMidiPort::serverShutdown(void* self) {
  // Only the flag is set here; the client handle stays for the destructor's jack_client_close.
  static_cast<JackMidiPort*>(self)->m_serverGone = true;
}

} // namespace midi
