#include "midi/JackMidiClient.h"

#include "jack/JackClient.h"

#include <jack/jack.h>

namespace midi {

namespace {

constexpr qint64 kRetryMs = 400; // a returning server is joined well within a second

} // namespace

JackMidiClient::JackMidiClient(const QString& clientName, JackMidiInPort::Receiver receiver,
    void* context, std::function<void()> onChange)
    : m_clientName(clientName), m_port(receiver, context), m_onChange(std::move(onChange)) {
  openClient();
}

JackMidiClient::~JackMidiClient() {
  closeClient();
}

bool JackMidiClient::openClient() {
  m_sinceAttempt.start();
  // The user-interface thread never waits for a dead client to close: it tries again later.
  m_client = jack::JackClient::acquire(m_clientName, nullptr, jack::JackClient::WaitForClose::No);
  if (!m_client) return false;
  m_listener = m_client->addListener([this] {
    m_graphChanged = true;
    if (m_onChange) m_onChange();
  });
  if (!m_port.attach(*m_client)) {
    closeClient();
    return false;
  }
  m_client->setStage(jack::JackClient::Stage::MidiInput, &JackMidiClient::process, this);
  m_graphChanged = true;
  return true;
}

void JackMidiClient::closeClient() {
  if (!m_client) return;
  // No delivery once the stage is cleared.
  m_client->clearStage(jack::JackClient::Stage::MidiInput);
  m_port.detach();
  m_client->removeListener(m_listener);
  m_client->closeIfGone();
  m_client.reset();
  m_graphChanged = true;
}

bool JackMidiClient::hasServer() const {
  return m_client && m_client->alive();
}

bool JackMidiClient::poll() {
  if (m_client && !m_client->alive()) closeClient();
  if (!m_client && m_sinceAttempt.elapsed() >= kRetryMs) openClient();
  return m_graphChanged.exchange(false);
}

std::string JackMidiClient::clientName() const {
  return m_client ? m_client->name().toStdString() : std::string();
}

std::vector<std::string> JackMidiClient::sourcePorts() const {
  if (!hasServer()) return {};
  return m_client->ports(JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput);
}

// Runs on the audio thread: no locks, no allocation.
void JackMidiClient::process(jack_nframes_t frames, void* self) {
  static_cast<JackMidiClient*>(self)->m_port.process(frames);
}

} // namespace midi
