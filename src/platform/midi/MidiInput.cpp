#include "platform/midi/MidiInput.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <chrono>
#include <rtmidi/RtMidi.h>

namespace {

constexpr unsigned int kRtMidiQueueLimit = 100;  // unused: messages go through our callback
const char* const kInputPortName = "MIDI In";

// ALSA names a port "Client:Port 20:0"; the numbers change with every plug-in, so the name
// the user picks (and the settings file keeps) leaves them out, as aconnect's names do.
QString userName(int api, const std::string& portName) {
  QString name = QString::fromStdString(portName);
  if (api == RtMidi::LINUX_ALSA) {
    static const QRegularExpression address(QStringLiteral(" \\d+:\\d+$"));
    name.remove(address);
  }
  return name;
}

std::unique_ptr<RtMidiIn> openBackend(RtMidi::Api api, const QString& clientName,
                                      RtMidiErrorCallback onError, void* sink) {
  try {
    auto in = std::make_unique<RtMidiIn>(api, clientName.toStdString(), kRtMidiQueueLimit);
    in->setErrorCallback(onError, sink);
    in->ignoreTypes(false, false, false);  // we filter ourselves: only clock and sensing go
    return in;
  } catch (const RtMidiError&) {
    // No sequencer (or no server): a system without devices of that kind, not a failure.
    return nullptr;
  }
}

double nowMs() {
  using namespace std::chrono;
  return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace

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
  if (backends == Backends::AlsaThenJack && QFileInfo::exists(QStringLiteral("/dev/snd/seq")))
    m_alsa = openBackend(RtMidi::LINUX_ALSA, clientName, &DriverErrorSink::report, this);
  m_jack = openBackend(RtMidi::UNIX_JACK, clientName, &DriverErrorSink::report, this);
  if (m_alsa) addDevices(*m_alsa, RtMidi::LINUX_ALSA);
  if (m_jack) addDevices(*m_jack, RtMidi::UNIX_JACK);
  if (!m_devices.empty()) m_deviceId = 0;
}

TMidiInput::~TMidiInput() {
  try {
    Close();
  } catch (const std::exception&) {
    // Tearing down: the driver's client is closed below whatever the port said.
  }
  // Closing the clients waits for the driver's threads, so no callback outlives us.
  m_alsa.reset();
  m_jack.reset();
}

void TMidiInput::throwOnDriverError(const char* what) {
  if (m_driverError.empty()) return;
  const QString message = QStringLiteral("%1: %2").arg(QLatin1String(what),
                                                        QString::fromStdString(m_driverError));
  m_driverError.clear();
  throw EMidiInput(message);
}

void TMidiInput::addDevices(RtMidiIn& in, int api) {
  m_driverError.clear();
  const unsigned int count = in.getPortCount();
  for (unsigned int i = 0; i < count; ++i) {
    const std::string portName = in.getPortName(i);
    if (portName.empty()) continue;  // gone while we looked
    m_devices.push_back(Device{api, userName(api, portName), portName});
  }
  m_driverError.clear();
}

RtMidiIn* TMidiInput::backendFor(int api) const {
  return api == RtMidi::LINUX_ALSA ? m_alsa.get() : m_jack.get();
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
  RtMidiIn* in = backendFor(device.backend);
  if (!in) throw EMidiInput(QStringLiteral("MIDI input: no driver"));

  // Port numbers move as other ports come and go: find the device by its name now.
  m_driverError.clear();
  const unsigned int count = in->getPortCount();
  unsigned int number = count;
  for (unsigned int i = 0; i < count && number == count; ++i)
    if (in->getPortName(i) == device.portName) number = i;
  m_driverError.clear();
  if (number == count)
    throw EMidiInput(QStringLiteral("MIDI input: device \"%1\" is not present").arg(device.name));

  m_started = false;
  m_ring.clear();
  m_parser.reset();
  m_unnotified = 0;
  m_dropped = 0;
  in->setCallback(&TMidiInput::driverCallback, this);
  in->openPort(number, kInputPortName);
  if (!m_driverError.empty() || !in->isPortOpen()) {
    in->cancelCallback();
    m_driverError.clear();
    in->closePort();
    m_driverError.clear();
    throw EMidiInput(QStringLiteral("MIDI input: cannot open \"%1\"").arg(device.name));
  }
  m_openIn = in;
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
  RtMidiIn* in = m_openIn;
  m_openIn = nullptr;
  m_driverError.clear();
  in->closePort();
  in->cancelCallback();
  m_ring.clear();
  throwOnDriverError("MIDI input: close");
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

// Runs on the MIDI driver's thread (JACK's process thread for JACK devices): no locks, no
// allocation but the one notification posted for a run of messages.
void TMidiInput::driverCallback(double, std::vector<unsigned char>* message, void* self) {
  if (message && !message->empty())
    static_cast<TMidiInput*>(self)->store(message->data(), message->size());
}

void TMidiInput::store(const unsigned char* bytes, std::size_t count) {
  if (!m_started.load(std::memory_order_acquire)) return;
  const double time = nowMs();
  quint32 stored = 0;
  m_parser.parse(bytes, count, [&](const midi::MidiMessage& m) {
    if (m_ring.push(midi::RawMidiEvent{m.status, m.data1, m.data2, time}))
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
    if (MessageCount() == 0) break;  // a handler already took them
    emit OnMidiInput();
  }
}
