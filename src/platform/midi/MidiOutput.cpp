/*
 * Sends MIDI to one output device, chosen by name, over either the ALSA sequencer through RtMidi
 * or a JACK output port. A 200 ms timer, the ALSA port watcher and the JACK client's listener all
 * lead to watch(), which drops a dead JACK client, tries to open a new one at most every 400 ms,
 * lists the devices again when something changed and then lets follow() connect the selection. On
 * the UI thread, send() writes ALSA messages at once and puts JACK messages on m_ring. The process
 * callback on JACK's thread moves them into the port buffer, after the note-ons that fireNote
 * queued on arrival.
 */
#include "midi/MidiOutput.h"

#include "jack/JackClient.h"
#include "midi/AlsaSeqWatcher.h"
#include "midi/NoteSlot.h"

#include <QFileInfo>
#include <algorithm>
#include <cerrno>
#include <jack/jack.h>
#include <jack/midiport.h>
#include <rtmidi/RtMidi.h>

namespace midi {

namespace {

const char* const kJackPortName = "midi_out";
const char* const kAlsaPortName = "out";
constexpr int kWatchMs = 200;
// Least time between two attempts to open a JACK client, counted from the start of the last
// attempt.
constexpr qint64 kRetryMs = 400;

// RtMidi reports its failures here instead of printing or throwing them; the operation that
// caused one sees the port closed.
void ignoreRtMidiError(RtMidiError::Type, const std::string&, void*) {
}

} // namespace

MidiOutput::MidiOutput(Backends backends, const QString& clientName, QObject* parent)
    : QObject(parent), m_clientName(clientName) {
  // 0xFF marks a slot with no arrival velocity, so fireNote sends nothing for it until
  // setArrivalVelocities gives one.
  for (std::atomic<std::uint8_t>& velocity : m_arrivalVelocity)
    velocity.store(0xFF, std::memory_order_relaxed);
  if (backends == Backends::AlsaThenJack && QFileInfo::exists(QStringLiteral("/dev/snd/seq"))) {
    try {
      m_alsa = std::make_unique<RtMidiOut>(RtMidi::LINUX_ALSA, clientName.toStdString());
      m_alsa->setErrorCallback(&ignoreRtMidiError, this);
      m_alsaWatcher = std::make_unique<AlsaSeqWatcher>(clientName + QStringLiteral(" watch out"));
      connect(m_alsaWatcher.get(), &AlsaSeqWatcher::portsChanged, this, [this] {
        // ALSA changes reuse the JACK flag, because watch() reads one flag and lists both drivers
        // from it.
        m_jackChanged = true; // the lists are read again at the next look
        watch();
      });
    } catch (const RtMidiError&) {
      m_alsa.reset(); // no sequencer: a system without ALSA devices, not a failure
    }
  }
  openJackClient();
  m_devices = listDevices();
  m_watchTimer.setInterval(kWatchMs);
  connect(&m_watchTimer, &QTimer::timeout, this, &MidiOutput::watch);
  m_watchTimer.start();
}

MidiOutput::~MidiOutput() {
  m_watchTimer.stop();
  closeJackClient();
  m_alsaWatcher.reset();
  if (m_alsa) closeAlsa();
  m_alsa.reset();
}

bool MidiOutput::openJackClient() {
  // Restarted on every attempt, successful or not, so watch() waits kRetryMs after a failure
  // before trying again.
  m_sinceJackAttempt.start();
  // The user-interface thread never waits for a dead client to close: it tries again later.
  m_jack = jack::JackClient::acquire(m_clientName, nullptr, jack::JackClient::WaitForClose::No);
  if (!m_jack) return false;
  m_listener = m_jack->addListener([this] {
    m_jackChanged = true;
    QMetaObject::invokeMethod(this, &MidiOutput::watch, Qt::QueuedConnection);
  });
  jack_port_t* port = m_jack->registerPort(kJackPortName, JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput);
  // Without a port, the client is of no use: it is let go, and watch() retries later.
  if (!port) {
    closeJackClient();
    return false;
  }
  // Events queued for an earlier client must not reach the new port; this runs before the port is
  // published and the stage is set.
  m_ring.clear();
  // Release pairs with process()'s acquire: once the callback sees the port, it also sees the
  // cleared ring.
  m_jackPort.store(port, std::memory_order_release);
  m_jack->setStage(jack::JackClient::Stage::MidiOutput, &MidiOutput::process, this);
  return true;
}

void MidiOutput::closeJackClient() {
  if (!m_jack) return;
  // Once the stage is cleared the process callback no longer reads the port.
  m_jack->clearStage(jack::JackClient::Stage::MidiOutput);
  // Taken before unregistering, so jackPortName, follow and connectJack see no port from here on.
  jack_port_t* port = m_jackPort.exchange(nullptr, std::memory_order_acq_rel);
  if (port) m_jack->unregisterPort(port);
  m_jack->removeListener(m_listener);
  m_jack->closeIfGone();
  m_jack.reset();
  m_jackDestination.clear();
  if (m_driver == Driver::Jack) setConnected(false);
}

QString MidiOutput::jackPortName() const {
  jack_port_t* port = m_jackPort.load(std::memory_order_relaxed);
  return m_jack && port ? QString::fromStdString(m_jack->portName(port)) : QString();
}

std::vector<MidiOutput::Device> MidiOutput::listDevices() const {
  const bool jack = m_jack && m_jack->alive();
  return listMidiDevices(m_alsa.get(), m_clientName.toStdString(),
      jack ? m_jack->ports(JACK_DEFAULT_MIDI_TYPE, JackPortIsInput) : std::vector<std::string>(),
      jack ? m_jack->name().toStdString() : std::string());
}

QStringList MidiOutput::deviceNames() const {
  QStringList names;
  for (const Device& device : m_devices)
    names.append(device.name);
  return names;
}

const MidiOutput::Device* MidiOutput::present() const {
  // An empty name selects nothing, even if some device has an empty name.
  if (m_selectedName.isEmpty()) return nullptr;
  for (const Device& device : m_devices)
    if (device.name == m_selectedName) return &device;
  return nullptr;
}

void MidiOutput::select(const QString& name) {
  // Selecting the current name again keeps its live connection, with no drop and no
  // connectionChanged.
  if (name == m_selectedName) return;
  disconnectJack();
  if (m_alsa) closeAlsa();
  m_selectedName = name;
  setConnected(false);
  follow();
}

void MidiOutput::watch() {
  bool changed = m_jackChanged.exchange(false);
  if (m_jack && !m_jack->alive()) {
    closeJackClient();
    changed = true;
  }
  // A client that was just closed above is not reopened in the same call until kRetryMs has passed
  // since it was opened.
  if (!m_jack && m_sinceJackAttempt.elapsed() >= kRetryMs && openJackClient()) changed = true;
  if (changed) {
    std::vector<Device> devices = listDevices();
    if (devices != m_devices) {
      m_devices = std::move(devices);
      emit devicesChanged();
    }
  }
  follow();
}

void MidiOutput::follow() {
  const Device* device = present();
  if (!device) {
    setConnected(false);
    return;
  }
  if (device->driver == Driver::Jack) {
    if (m_alsa) closeAlsa();
    jack_port_t* port = m_jackPort.load(std::memory_order_relaxed);
    const std::vector<std::string> connections
        = port ? m_jack->connections(port) : std::vector<std::string>();
    const bool live = m_jackDestination == device->portName
        && std::find(connections.begin(), connections.end(), device->portName) != connections.end();
    // Live means that our recorded destination matches the device and that JACK still lists the
    // connection; a server restart or a disconnect by hand leaves it false.
    if (live && m_connected) return;
    // Connected anew: whatever the destination showed is to be sent again.
    setConnected(false);
    m_driver = Driver::Jack;
    setConnected(port && connectJack(*device));
    return;
  }
  disconnectJack();
  // The sequencer drops a subscription whose destination went away: opened again on return.
  if (m_alsa && m_alsa->isPortOpen() && m_alsaOpenPort == device->portName && m_connected) return;
  setConnected(false);
  m_driver = Driver::Alsa;
  setConnected(openAlsa(*device));
}

bool MidiOutput::connectJack(const Device& device) {
  jack_port_t* port = m_jackPort.load(std::memory_order_relaxed);
  if (!m_jack || !port) return false;
  const int result = m_jack->connectPorts(m_jack->portName(port), device.portName);
  // EEXIST means the ports are already connected, which counts as success.
  if (result != 0 && result != EEXIST) return false;
  m_jackDestination = device.portName;
  return true;
}

void MidiOutput::disconnectJack() {
  jack_port_t* port = m_jackPort.load(std::memory_order_relaxed);
  if (m_jack && port && !m_jackDestination.empty() && m_jack->alive())
    m_jack->disconnectPorts(m_jack->portName(port), m_jackDestination);
  m_jackDestination.clear();
}

bool MidiOutput::openAlsa(const Device& device) {
  if (!m_alsa) return false;
  closeAlsa();
  const unsigned int count = m_alsa->getPortCount();
  for (unsigned int i = 0; i < count; ++i) {
    // The port is found by name at each opening, since ALSA port numbers shift as other ports come
    // and go.
    if (m_alsa->getPortName(i) != device.portName) continue;
    m_alsa->openPort(i, kAlsaPortName);
    if (!m_alsa->isPortOpen()) return false;
    m_alsaOpenPort = device.portName;
    return true;
  }
  return false;
}

void MidiOutput::closeAlsa() {
  if (m_alsa->isPortOpen()) m_alsa->closePort();
  m_alsaOpenPort.clear();
}

void MidiOutput::setConnected(bool connected) {
  // Stored even when connected does not change, because follow() may have switched m_driver in
  // between; fireNote reads this instead of m_connected.
  m_jackLive.store(connected && m_driver == Driver::Jack, std::memory_order_release);
  if (connected == m_connected) return;
  m_connected = connected;
  emit connectionChanged(connected);
}

bool MidiOutput::send(std::uint8_t status, std::uint8_t data1, std::uint8_t data2) {
  if (!m_connected) return false;
  if (m_driver == Driver::Alsa) {
    const unsigned char bytes[3] = { status, data1, data2 };
    // ALSA messages leave on the caller's thread, with no ring involved.
    m_alsa->sendMessage(bytes, sizeof bytes);
    return true;
  }
  RawMidiEvent event;
  event.status = status;
  event.data1 = data1;
  event.data2 = data2;
  // If the ring is full, the message is dropped and counted; it is not retried.
  if (m_ring.push(event)) return true;
  m_dropped.fetch_add(1, std::memory_order_relaxed);
  return false;
}

NoteTrigger* MidiOutput::onArrival(NoteTrigger* player) {
  m_player.store(player, std::memory_order_release);
  // The caller installs this object as the input's trigger, and it passes each call on to the
  // player; with no player, no trigger is installed.
  return player ? this : nullptr;
}

void MidiOutput::setArrivalVelocities(const std::array<std::uint8_t, kNoteSlots>& velocities) {
  for (std::size_t i = 0; i < velocities.size(); ++i)
    m_arrivalVelocity[i].store(velocities[i], std::memory_order_relaxed);
}

// Runs on the audio thread: no locks, no allocation.
std::uint64_t MidiOutput::fireNote(int channel, int note, int frame) {
  NoteTrigger* player = m_player.load(std::memory_order_acquire);
  const std::uint64_t serial = player ? player->fireNote(channel, note, frame) : 0;
  const int slot = noteSlot(channel, note);
  // Only a note that actually started a sound, on a slot that noteSlot maps, is echoed to the JACK
  // output.
  if (serial == 0 || slot < 0) return serial;
  if (!m_jackLive.load(std::memory_order_acquire)) return serial;
  const std::uint8_t velocity
      = m_arrivalVelocity[std::size_t(slot)].load(std::memory_order_relaxed);
  if (velocity == 0xFF) return serial;
  RawMidiEvent event;
  // slotChannel is 1-based: channel 1 gives status 0x90.
  event.status = std::uint8_t(0x90 | (slotChannel(slot) - 1));
  event.data1 = std::uint8_t(slotNote(slot));
  event.data2 = velocity;
  // Full: the UI thread's own update follows anyway.
  if (m_arrivalRing.push(event)) m_litOnArrival[std::size_t(slot)].store(true);
  return serial;
}

void MidiOutput::releaseFired(std::uint64_t serial) {
  if (NoteTrigger* player = m_player.load(std::memory_order_acquire)) player->releaseFired(serial);
}

bool MidiOutput::takeLitOnArrival(int slot) {
  return m_litOnArrival[std::size_t(slot)].exchange(false);
}

// Runs on the audio thread: no locks, no allocation.
void MidiOutput::process(unsigned int frames, void* self) {
  auto* output = static_cast<MidiOutput*>(self);
  jack_port_t* port = output->m_jackPort.load(std::memory_order_acquire);
  // Null while no client or port is registered, or while closeJackClient is taking the port down.
  if (!port) return;
  void* buffer = jack_port_get_buffer(port, frames);
  jack_midi_clear_buffer(buffer);
  // Notes that started their sound in this cycle first: their pads light with it.
  for (RawMidiEvent event; output->m_arrivalRing.peek();) {
    const RawMidiEvent* waiting = output->m_arrivalRing.peek();
    const jack_midi_data_t bytes[3] = { waiting->status, waiting->data1, waiting->data2 };
    // When the buffer is full, the event stays on the ring (peeked, not popped) for the next
    // cycle.
    if (jack_midi_event_write(buffer, 0, bytes, 3) != 0) break;
    output->m_arrivalRing.pop(event);
  }
  // kPerCycle caps how many UI messages go out per cycle; the rest wait on the ring.
  for (int i = 0; i < kPerCycle; ++i) {
    const RawMidiEvent* event = output->m_ring.peek();
    if (!event) break;
    const jack_midi_data_t bytes[3] = { event->status, event->data1, event->data2 };
    // At the cycle's start, with the first samples of any sound this cycle's render started.
    if (jack_midi_event_write(buffer, 0, bytes, 3) != 0) break;
    RawMidiEvent taken;
    output->m_ring.pop(taken);
  }
}

} // namespace midi
