#include "midi/MidiInput.h"

#include "midi/AlsaSeqWatcher.h"
#include "midi/JackMidiClient.h"

#include <QDebug>
#include <QFileInfo>
#include <algorithm>
#include <chrono>
#include <rtmidi/RtMidi.h>
#include <thread>

namespace {

constexpr unsigned int kRtMidiQueueLimit = 100; // unused: messages go through our callback
const char* const kInputPortName = "MIDI In";
// JACK's news of ports and servers arrives at once; the timer tries a missing server again and
// checks the connection of the open port.
constexpr int kWatchMs = 200;

double nowMs() {
  using namespace std::chrono;
  return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

} // namespace

// RtMidi reports its failures here instead of printing them (or throwing from deep inside);
// the operation that caused one then throws. Called on the UI thread, inside RtMidi calls.
struct DriverErrorSink {
  static void report(RtMidiError::Type type, const std::string& text, void* self) {
    if (type == RtMidiError::WARNING || type == RtMidiError::DEBUG_WARNING) return;
    static_cast<TMidiInput*>(self)->m_driverError = text;
  }
};

TMidiInput::TMidiInput(Backends backends, const QString& clientName, QObject* parent)
    : QObject(parent), m_clientName(clientName.toStdString()) {
  // RtMidi throws when the ALSA sequencer is missing, and libasound prints on the way: do
  // not even try on machines without one.
  if (backends == Backends::AlsaThenJack && QFileInfo::exists(QStringLiteral("/dev/snd/seq"))) {
    try {
      m_alsa = std::make_unique<RtMidiIn>(
          RtMidi::LINUX_ALSA, clientName.toStdString(), kRtMidiQueueLimit);
      m_alsa->setErrorCallback(&DriverErrorSink::report, this);
      m_alsa->ignoreTypes(false, false, false); // we filter ourselves: only clock and sensing go
      m_alsaWatcher = std::make_unique<midi::AlsaSeqWatcher>(clientName + QStringLiteral(" watch"));
      connect(m_alsaWatcher.get(), &midi::AlsaSeqWatcher::portsChanged, this, [this] {
        m_alsaChanged = true;
        watch();
      });
    } catch (const RtMidiError&) {
      // The sequencer would not open: a system without ALSA devices, not a failure.
      m_alsa.reset();
    }
  }
  // On JACK's notification thread (not the process thread): a queued call to watch().
  m_jack = std::make_unique<midi::JackMidiClient>(clientName, &TMidiInput::jackCallback, this,
      [this] { QMetaObject::invokeMethod(this, &TMidiInput::watch, Qt::QueuedConnection); });
  m_jack->poll();
  m_devices = listDevices();
  if (!m_devices.empty()) m_selected = m_devices.front();

  m_watchTimer.setInterval(kWatchMs);
  connect(&m_watchTimer, &QTimer::timeout, this, &TMidiInput::watch);
  m_watchTimer.start();
  m_wakeup.notifyInEventLoop([this] { deliverNotifications(); });
}

TMidiInput::~TMidiInput() {
  m_watchTimer.stop();
  try {
    Close();
  } catch (const std::exception&) {
    // Tearing down: the driver's clients are closed below whatever the port said.
  }
  // Closing the clients waits for the driver's threads, so no callback outlives us.
  m_alsaWatcher.reset();
  m_alsa.reset();
  m_jack.reset();
}

std::vector<TMidiInput::Device> TMidiInput::listDevices() {
  std::vector<Device> devices = midi::listMidiDevices(m_alsa.get(), m_clientName,
      m_jack ? m_jack->sourcePorts() : std::vector<std::string>(),
      m_jack ? m_jack->clientName() : std::string());
  m_driverError.clear(); // RtMidi's complaints while listing are no operation's failure
  return devices;
}

QStringList TMidiInput::deviceNames() const {
  QStringList names;
  for (const Device& device : m_devices)
    names.append(device.name);
  return names;
}

const TMidiInput::Device* TMidiInput::present(const Device& wanted) const {
  for (const Device& device : m_devices)
    if (device.driver == wanted.driver && device.name == wanted.name) return &device;
  return nullptr;
}

int TMidiInput::DeviceID() const {
  const Device* device = present(m_selected);
  return device ? static_cast<int>(device - m_devices.data()) : -1;
}

void TMidiInput::throwIfOpen() const {
  if (isOpen()) throw EMidiInput(QStringLiteral("MIDI input: the port is open"));
}

void TMidiInput::setDeviceID(int id) {
  throwIfOpen();
  if (id < 0 || id >= NumDevs())
    throw EMidiInput(QStringLiteral("MIDI input: no device number %1").arg(id));
  m_selected = m_devices[id];
}

void TMidiInput::setProductName(const QString& name) {
  throwIfOpen();
  for (const Device& device : m_devices) {
    if (device.name == name) {
      m_selected = device;
      return;
    }
  }
  throw EMidiInput(QStringLiteral("MIDI input: no device named \"%1\"").arg(name));
}

void TMidiInput::watch() {
  bool changed = std::exchange(m_alsaChanged, false);
  if (m_jack && m_jack->poll()) changed = true;
  if (changed) followDevices();
  if (isOpen()) followConnection();
}

void TMidiInput::followDevices() {
  std::vector<Device> devices = listDevices();
  if (devices == m_devices) return;
  m_devices = std::move(devices);
  emit devicesChanged();
}

void TMidiInput::followConnection() {
  const Device* device = present(m_selected);
  bool live = false;
  if (m_openDriver == Driver::Jack) {
    midi::JackMidiInPort& port = m_jack->port();
    const std::vector<std::string> sources
        = m_jack->hasServer() ? port.sources() : std::vector<std::string>();
    followLoop(Driver::Jack, sources);
    live = std::find(sources.begin(), sources.end(), m_selected.portName) != sources.end();
    // The source came back (or its server did): the same name gets the same connection.
    if (!live && device && m_jack->hasServer()) live = port.connectFrom(device->portName);
  } else {
    followLoop(Driver::Alsa, {});
    // The sequencer drops a subscription whose source went away: open it again on return.
    live = m_connected && device && device->portName == m_selected.portName;
    if (!live && device) {
      try {
        closeAlsa();
        openAlsa(*device);
        m_selected.portName = device->portName;
        live = true;
      } catch (const EMidiInput&) {
        live = false; // tried again at the next change of devices
      }
    }
  }
  if (live == m_connected) return;
  m_connected = live;
  emit connectionChanged(live);
}

// Asked on the UI thread whenever the graph changed (and at every look of the watch timer):
// the drivers' connection calls are no business of their real-time threads.
// On JACK the sources merge into one buffer and on the sequencer RtMidi does not say who sent a
// message: nothing can be told apart, so everything is ignored while the loop stands.
void TMidiInput::followLoop(Driver driver, const std::vector<std::string>& jackSources) {
  bool looped = false;
  if (driver == Driver::Jack) {
    const std::string own = m_jack->clientName();
    looped = std::any_of(jackSources.begin(), jackSources.end(),
        [&](const std::string& source) { return midi::isJackPortOf(source, own); });
  } else if (m_alsaWatcher) {
    looped = m_alsaWatcher->feedsItself(QString::fromStdString(m_clientName));
  }
  m_ignoring.store(looped, std::memory_order_release);
  if (looped == m_loopedBack) return;
  m_loopedBack = looped;
  if (looped) {
    qWarning().noquote() << "MIDI input: the program's own output is connected to its input;"
                            " what arrives is ignored while it is";
  }
  emit loopedBackChanged(looped);
}

void TMidiInput::Open() {
  if (isOpen()) return;
  if (m_selected.driver == Driver::None) throw EMidiInput(QStringLiteral("MIDI input: no device"));
  const Device* device = present(m_selected);
  if (!device) {
    throw EMidiInput(
        QStringLiteral("MIDI input: device \"%1\" is not present").arg(m_selected.name));
  }
  m_selected = *device;

  // Nothing is delivered while the port is closed: the shared state is ours to reset.
  m_started = false;
  m_ring.clear();
  m_firedOverflow.clear();
  m_parser.reset();
  m_nextSequence = 0;
  m_unnotified = 0;
  m_dropped = 0;
  if (device->driver == Driver::Alsa) {
    openAlsa(*device);
    followLoop(Driver::Alsa, {});
  } else {
    if (!m_jack->hasServer())
      throw EMidiInput(QStringLiteral("MIDI input: the JACK server is not running"));
    if (!m_jack->port().connectFrom(device->portName)) {
      throw EMidiInput(QStringLiteral("MIDI input: cannot connect %1")
                           .arg(QString::fromStdString(device->portName)));
    }
    followLoop(Driver::Jack, m_jack->port().sources());
    m_jack->port().setDelivering(true);
  }
  m_openDriver = device->driver;
  m_connected = true;
}

void TMidiInput::openAlsa(const Device& device) {
  if (!m_alsa) throw EMidiInput(QStringLiteral("MIDI input: no ALSA sequencer"));
  // Port numbers move as other ports come and go: find the device by its name now.
  const unsigned int count = m_alsa->getPortCount();
  unsigned int number = count;
  for (unsigned int i = 0; i < count && number == count; ++i)
    if (m_alsa->getPortName(i) == device.portName) number = i;
  m_driverError.clear();
  if (number == count)
    throw EMidiInput(QStringLiteral("MIDI input: device \"%1\" is not present").arg(device.name));
  m_alsa->setCallback(&TMidiInput::rtMidiCallback, this);
  m_alsa->openPort(number, kInputPortName);
  if (!m_driverError.empty() || !m_alsa->isPortOpen()) {
    const QString why = QString::fromStdString(m_driverError);
    closeAlsa();
    throw EMidiInput(QStringLiteral("MIDI input: cannot open \"%1\": %2").arg(device.name, why));
  }
}

void TMidiInput::closeAlsa() {
  // Closing joins RtMidi's reading thread.
  m_alsa->closePort();
  m_alsa->cancelCallback();
  m_driverError.clear();
}

void TMidiInput::Start() {
  if (isOpen()) m_started = true;
}

void TMidiInput::Stop() {
  if (!isOpen()) return;
  m_started = false;
  dropQueued();
}

void TMidiInput::Close() {
  if (!isOpen()) return;
  m_started = false;
  const Driver driver = m_openDriver;
  m_openDriver = Driver::None;
  m_connected = false;
  if (driver == Driver::Alsa) {
    closeAlsa();
  } else {
    m_jack->port().setDelivering(false);
    m_jack->port().disconnectFrom(m_selected.portName);
  }
  m_ignoring.store(false, std::memory_order_release);
  if (std::exchange(m_loopedBack, false)) emit loopedBackChanged(false);
  dropQueued();
}

// UI thread: empties the queue. A note-on in it may have started its sound on arrival; nobody
// will take that sound over now, so the trigger is told to let it go.
void TMidiInput::dropQueued() {
  midi::NoteTrigger* trigger = m_trigger.load(std::memory_order_seq_cst);
  midi::RawMidiEvent event;
  while (m_ring.pop(event) || m_firedOverflow.pop(event))
    if (event.firedSound != 0 && trigger) trigger->releaseFired(event.firedSound);
}

bool TMidiInput::hasJackClient() const {
  return m_jack && m_jack->hasClient();
}

int TMidiInput::MessageCount() const {
  return isOpen() ? static_cast<int>(m_ring.size() + m_firedOverflow.size()) : 0;
}

std::unique_ptr<TMyMidiEvent> TMidiInput::GetMidiEvent() {
  if (!isOpen()) return nullptr;
  // The two rings hold events in arrival order each; the older head leaves first.
  const midi::RawMidiEvent* queued = m_ring.peek();
  const midi::RawMidiEvent* overflow = m_firedOverflow.peek();
  if (!queued && !overflow) return nullptr;
  midi::RawMidiEvent raw;
  if (overflow && (!queued || overflow->sequence < queued->sequence))
    m_firedOverflow.pop(raw);
  else
    m_ring.pop(raw);
  auto event = std::make_unique<TMyMidiEvent>();
  event->MidiMessage = raw.status;
  event->Data1 = raw.data1;
  event->Data2 = raw.data2;
  event->Time = raw.timeMs;
  event->FiredSound = raw.firedSound;
  return event;
}

// Runs on RtMidi's ALSA reading thread.
void TMidiInput::rtMidiCallback(double, std::vector<unsigned char>* message, void* self) {
  if (message && !message->empty())
    static_cast<TMidiInput*>(self)->store(message->data(), message->size(), -1);
}

// Runs on the audio thread: no locks, no allocation.
void TMidiInput::jackCallback(
    const unsigned char* bytes, std::size_t count, unsigned int frame, void* self) {
  static_cast<TMidiInput*>(self)->store(bytes, count, int(frame));
}

// Runs on the MIDI driver's thread (JACK's process thread for JACK devices): no locks, no
// allocation, no system call (the steady clock is read without entering the kernel).
void TMidiInput::store(const unsigned char* bytes, std::size_t count, int frame) {
  if (!m_started.load(std::memory_order_acquire)) return;
  if (m_ignoring.load(std::memory_order_acquire)) {
    m_ignored.fetch_add(1, std::memory_order_relaxed);
    return;
  }
  // Raised before the trigger is read: setNoteTrigger waits while it is up (see there).
  m_storing.store(true, std::memory_order_seq_cst);
  const double time = nowMs();
  quint32 stored = 0;
  m_parser.parse(bytes, count, [&](const midi::MidiMessage& m) {
    if (queue(m, time, frame))
      ++stored;
    else
      m_dropped.fetch_add(1, std::memory_order_relaxed);
  });
  m_storing.store(false, std::memory_order_release);
  if (stored == 0) return;
  m_unnotified.fetch_add(stored, std::memory_order_acq_rel);
  m_wakeup.signal();
}

// Runs on the audio thread: no locks, no allocation.
// A note is fired here only once its event has a slot: only this thread fills the rings, so a
// slot free before the fire is still free after it.
bool TMidiInput::queue(const midi::MidiMessage& m, double time, int frame) {
  const std::uint64_t sequence = m_nextSequence++;
  if (!m_ring.full()) {
    const std::uint64_t fired = fire(m, frame);
    return m_ring.push({ m.status, m.data1, m.data2, time, fired, sequence });
  }
  // The ring is full (the UI thread is busy): a note that can start its sound now still does,
  // with its event on the overflow ring; any other event is dropped, as the full ring's rule is.
  if (m_firedOverflow.full()) return false;
  const std::uint64_t fired = fire(m, frame);
  return fired != 0 && m_firedOverflow.push({ m.status, m.data1, m.data2, time, fired, sequence });
}

// Runs on the audio thread: no locks, no allocation.
std::uint64_t TMidiInput::fire(const midi::MidiMessage& m, int frame) {
  // A note-on of velocity 0 is a note-off, and fires nothing.
  if ((m.status & 0xF0) != 0x90 || m.data2 == 0) return 0;
  midi::NoteTrigger* trigger = m_trigger.load(std::memory_order_seq_cst);
  return trigger ? trigger->fireNote((m.status & 0x0F) + 1, m.data1, frame) : 0;
}

void TMidiInput::setNoteTrigger(midi::NoteTrigger* trigger) {
  m_trigger.store(trigger, std::memory_order_seq_cst);
  // A store() that read the previous trigger holds m_storing up until it is done with it; one
  // that raises it after this point reads the new one.
  while (m_storing.load(std::memory_order_seq_cst))
    std::this_thread::yield();
}

// UI thread, woken by the driver's thread.
void TMidiInput::deliverNotifications() {
  const quint32 pending = m_unnotified.exchange(0, std::memory_order_acq_rel);
  for (quint32 i = 0; i < pending; ++i) {
    if (MessageCount() == 0) break; // a handler already took them
    emit OnMidiInput();
  }
}
