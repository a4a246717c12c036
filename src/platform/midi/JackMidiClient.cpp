#include "midi/JackMidiClient.h"

#include <jack/jack.h>
#include <jack/midiport.h>

namespace midi {

namespace {

constexpr qint64 kRetryMs = 400; // a returning server is joined well within a second

void silent(const char*) {
}

} // namespace

JackMidiClient::JackMidiClient(const QString& clientName, JackMidiInPort::Receiver receiver,
    void* context, std::function<void()> onChange)
    : m_clientName(clientName.toUtf8()),
      m_serverName(qEnvironmentVariableIsEmpty("JACK_DEFAULT_SERVER")
              ? QByteArray("default")
              : qgetenv("JACK_DEFAULT_SERVER")),
      m_port(receiver, context), m_onChange(std::move(onChange)) {
  openClient();
}

JackMidiClient::~JackMidiClient() {
  closeClient();
}

bool JackMidiClient::openClient() {
  m_sinceAttempt.start();
  // Without a server libjack prints two lines for every attempt; the missing server is a
  // normal state here, shown by the port's indicator, and attempts repeat while it lasts.
  void (*const previousError)(const char*) = jack_error_callback;
  jack_set_error_function(&silent);
  jack_client_t* client = jack_client_open(m_clientName.constData(),
      JackOptions(JackNoStartServer | JackServerName), nullptr, m_serverName.constData());
  jack_set_error_function(previousError);
  if (!client) return false;

  m_client = client;
  m_serverGone = false;
  jack_set_process_callback(m_client, &JackMidiClient::process, this);
  jack_on_info_shutdown(m_client, &JackMidiClient::serverShutdown, this);
  jack_set_port_registration_callback(m_client, &JackMidiClient::portRegistered, this);
  jack_set_port_connect_callback(m_client, &JackMidiClient::portsConnected, this);
  if (!m_port.attach(m_client) || jack_activate(m_client) != 0) {
    closeClient();
    return false;
  }
  m_graphChanged = true;
  return true;
}

void JackMidiClient::closeClient() {
  if (!m_client) return;
  const bool alive = !m_serverGone.load();
  // Deactivating waits for the process cycle in progress: no delivery after this.
  if (alive) jack_deactivate(m_client);
  m_port.detach(alive);
  // Also right after the server went away: closing is the one call still allowed then (and
  // libjack complains that the server is gone, which the indicator already says).
  void (*const previousError)(const char*) = jack_error_callback;
  if (!alive) jack_set_error_function(&silent);
  jack_client_close(m_client);
  if (!alive) jack_set_error_function(previousError);
  m_client = nullptr;
  m_graphChanged = true;
}

bool JackMidiClient::poll() {
  if (m_client && m_serverGone.load()) closeClient();
  if (!m_client && m_sinceAttempt.elapsed() >= kRetryMs) openClient();
  return m_graphChanged.exchange(false);
}

std::vector<std::string> JackMidiClient::sourcePorts() const {
  std::vector<std::string> names;
  if (!hasServer()) return names;
  const char** ports = jack_get_ports(m_client, nullptr, JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput);
  if (!ports) return names;
  for (const char** p = ports; *p; ++p)
    names.emplace_back(*p);
  jack_free(ports);
  return names;
}

// Runs on the audio thread: no locks, no allocation.
int JackMidiClient::process(jack_nframes_t frames, void* self) {
  static_cast<JackMidiClient*>(self)->m_port.process(frames);
  return 0;
}

// The callbacks below run on JACK's notification thread, never on the process thread.
void JackMidiClient::serverShutdown(jack_status_t, const char*, void* self) {
  auto* client = static_cast<JackMidiClient*>(self);
  client->m_serverGone = true;
  client->changed();
}

void JackMidiClient::portRegistered(jack_port_id_t, int, void* self) {
  static_cast<JackMidiClient*>(self)->changed();
}

void JackMidiClient::portsConnected(jack_port_id_t, jack_port_id_t, int, void* self) {
  static_cast<JackMidiClient*>(self)->changed();
}

void JackMidiClient::changed() {
  m_graphChanged = true;
  if (m_onChange) m_onChange();
}

} // namespace midi
