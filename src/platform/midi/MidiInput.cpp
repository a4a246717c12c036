#include "midi/MidiInput.h"

#include "midi/JackMidiPort.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <chrono>
#include <rtmidi/RtMidi.h>

namespace {

constexpr unsigned int kRtMidiQueueLimit = 100; // unused: messages go through our callback
const char* const kInputPortName = "MIDI In";

// ALSA names a port "Client:Port 20:0"; the numbers change with every plug-in, so the name
// the user picks (and the settings file keeps) leaves them out, as aconnect's names do.
QString alsaUserName(const std::string& portName) {
  static const QRegularExpression address(QStringLiteral(" \\d+:\\d+$"));
  return QString::fromStdString(portName).remove(address);
}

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
    : QObject(parent) {
  // RtMidi throws when the ALSA sequencer is missing, and libasound prints on the way: do
  // not even try on machines without one.
  if (backends == Backends::AlsaThenJack && QFileInfo::exists(QStringLiteral("/dev/snd/seq"))) {
    try {
      m_alsa = std::make_unique<RtMidiIn>(
          RtMidi::LINUX_ALSA, clientName.toStdString(), kRtMidiQueueLimit);
      m_alsa->setErrorCallback(&DriverErrorSink::report, this);
      m_alsa->ignoreTypes(false, false, false); // we filter ourselves: only clock and sensing go
      listAlsaDevices();
    } catch (const RtMidiError&) {
      // The sequencer would not open: a system without ALSA devices, not a failure.
      m_alsa.reset();
    }
  }
  m_jack = std::make_unique<midi::JackMidiPort>(clientName);
  listJackDevices();
  if (!m_jack->hasServer()) m_jack.reset();
  if (!m_devices.empty()) m_deviceId = 0;
}

TMidiInput::~TMidiInput() {
  try {
    Close();
  } catch (const std::exception&) {
    // Tearing down: the driver's clients are closed below whatever the port said.
  }
  // Closing the clients waits for the driver's threads, so no callback outlives us.
  m_alsa.reset();
  m_jack.reset();
}

void TMidiInput::listAlsaDevices() {
  const unsigned int count = m_alsa->getPortCount();
  for (unsigned int i = 0; i < count; ++i) {
    const std::string portName = m_alsa->getPortName(i);
    if (!portName.empty()) m_devices.push_back({ Driver::Alsa, alsaUserName(portName), portName });
  }
  m_driverError.clear();
}

void TMidiInput::listJackDevices() {
  for (const std::string& portName : m_jack->sourcePorts())
    m_devices.push_back({ Driver::Jack, QString::fromStdString(portName), portName });
}

void TMidiInput::throwIfOpen() const {
  if (isOpen()) throw EMidiInput(QStringLiteral("MIDI input: the port is open"));
}

void TMidiInput::setDeviceID(int id) {
  throwIfOpen();
  if (id < 0 || id >= NumDevs())
    throw EMidiInput(QStringLiteral("MIDI input: no device number %1").arg(id));
  m_deviceId = id;
}

QString TMidiInput::ProductName() const {
  return m_deviceId >= 0 ? m_devices[m_deviceId].name : QString();
}

void TMidiInput::setProductName(const QString& name) {
  throwIfOpen();
  for (int i = 0; i < NumDevs(); ++i) {
    if (m_devices[i].name == name) {
      m_deviceId = i;
      return;
    }
  }
  throw EMidiInput(QStringLiteral("MIDI input: no device named \"%1\"").arg(name));
}

void TMidiInput::Open() {
  if (isOpen()) return;
  if (m_deviceId < 0) throw EMidiInput(QStringLiteral("MIDI input: no device"));
  const Device& device = m_devices[m_deviceId];

  m_started = false;
  m_ring.clear();
  m_parser.reset();
  m_unnotified = 0;
  m_dropped = 0;
  if (device.driver == Driver::Alsa) {
    openAlsa(device);
  } else {
    if (!m_jack) throw EMidiInput(QStringLiteral("MIDI input: the JACK server is not running"));
    try {
      m_jack->open(device.portName, &TMidiInput::jackCallback, this);
    } catch (const std::runtime_error& e) {
      throw EMidiInput(QStringLiteral("MIDI input: %1").arg(QString::fromUtf8(e.what())));
    }
  }
  m_openDriver = device.driver;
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
    m_alsa->closePort();
    m_alsa->cancelCallback();
    m_driverError.clear();
    throw EMidiInput(QStringLiteral("MIDI input: cannot open \"%1\": %2").arg(device.name, why));
  }
}

void TMidiInput::Start() {
  if (isOpen()) m_started = true;
}

void TMidiInput::Stop() {
  if (!isOpen()) return;
  m_started = false;
  m_ring.clear();
}

void TMidiInput::Close() {
  if (!isOpen()) return;
  m_started = false;
  const Driver driver = m_openDriver;
  m_openDriver = Driver::None;
  if (driver == Driver::Alsa) {
    // Closing joins RtMidi's reading thread.
    m_alsa->closePort();
    m_alsa->cancelCallback();
    m_driverError.clear();
  } else {
    m_jack->close();
  }
  m_ring.clear();
}

int TMidiInput::MessageCount() const {
  return isOpen() ? static_cast<int>(m_ring.size()) : 0;
}

std::unique_ptr<TMyMidiEvent> TMidiInput::GetMidiEvent() {
  midi::RawMidiEvent raw;
  if (!isOpen() || !m_ring.pop(raw)) return nullptr;
  auto event = std::make_unique<TMyMidiEvent>();
  event->MidiMessage = raw.status;
  event->Data1 = raw.data1;
  event->Data2 = raw.data2;
  event->Time = raw.timeMs;
  return event;
}

// Runs on RtMidi's ALSA reading thread.
void TMidiInput::rtMidiCallback(double, std::vector<unsigned char>* message, void* self) {
  if (message && !message->empty())
    static_cast<TMidiInput*>(self)->store(message->data(), message->size());
}

// Runs on the audio thread: no locks, no allocation.
void TMidiInput::jackCallback(const unsigned char* bytes, std::size_t count, void* self) {
  static_cast<TMidiInput*>(self)->store(bytes, count);
}

// Runs on the MIDI driver's thread (JACK's process thread for JACK devices): no locks, no
// allocation but the one notification posted for a run of messages.
void TMidiInput::store(const unsigned char* bytes, std::size_t count) {
  if (!m_started.load(std::memory_order_acquire)) return;
  const double time = nowMs();
  quint32 stored = 0;
  m_parser.parse(bytes, count, [&](const midi::MidiMessage& m) {
    if (m_ring.push(midi::RawMidiEvent { m.status, m.data1, m.data2, time }))
      ++stored;
    else
      m_dropped.fetch_add(1, std::memory_order_relaxed);
  });
  if (stored == 0) return;
  // One posted notification covers every event stored until the UI thread takes it, so a
  // flood of messages cannot flood the UI thread's event queue.
  if (m_unnotified.fetch_add(stored, std::memory_order_acq_rel) == 0)
    QMetaObject::invokeMethod(this, &TMidiInput::deliverNotifications, Qt::QueuedConnection);
}

void TMidiInput::deliverNotifications() {
  const quint32 pending = m_unnotified.exchange(0, std::memory_order_acq_rel);
  for (quint32 i = 0; i < pending; ++i) {
    if (MessageCount() == 0) break; // a handler already took them
    emit OnMidiInput();
  }
}
