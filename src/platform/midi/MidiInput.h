#pragma once
// The MIDI input component: the system's MIDI input devices (the ALSA sequencer's readable
// ports through RtMidi, then the MIDI output ports of a running JACK server), one of them
// selected, opened and started. The driver's thread stores each message in a ring of 1024 events;
// the UI thread hears of them through OnMidiInput and takes them with GetMidiEvent. Every failure
// is thrown as EMidiInput; a missing back end is simply a system without devices.
#include "midi/MidiByteParser.h"
#include "midi/MidiEventRing.h"

#include <QObject>
#include <QString>
#include <atomic>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <vector>

class RtMidiIn;
namespace midi {
class JackMidiPort;
}

// One received MIDI message; whoever takes it from the component owns it.
struct TMyMidiEvent {
  std::uint8_t MidiMessage = 0; // status byte
  std::uint8_t Data1 = 0; // 0 when the message has no such byte
  std::uint8_t Data2 = 0;
  double Time = 0; // arrival on the steady clock, in milliseconds
};

class EMidiInput : public std::runtime_error {
 public:
  explicit EMidiInput(const QString& message) : std::runtime_error(message.toStdString()) { }
};

class TMidiInput : public QObject {
  Q_OBJECT
 public:
  enum class Backends {
    AlsaThenJack, // the program
    JackOnly, // tests, and machines where the ALSA sequencer must not be touched
  };

  // Counts the devices present now (later arrivals are not seen) and selects device 0 when
  // there is one. The port starts closed.
  explicit TMidiInput(Backends backends = Backends::AlsaThenJack,
      const QString& clientName = QStringLiteral("Jinglerack"), QObject* parent = nullptr);
  ~TMidiInput() override; // closes the device if it is open

  int NumDevs() const { return static_cast<int>(m_devices.size()); }

  int DeviceID() const { return m_deviceId; }
  // Throws when the port is open or the number is not a device's.
  void setDeviceID(int id);

  // The selected device's name, as other Linux tools show it; empty when none is selected.
  QString ProductName() const;
  // Selects the lowest-numbered device of exactly that name; throws when the port is open or
  // no device bears it.
  void setProductName(const QString& name);

  // Open connects the selected device to the program's own input port; Start lets its
  // messages into the queue. Stop and Close empty the queue; on a closed port they do nothing.
  void Open();
  void Start();
  void Stop();
  void Close();
  bool isOpen() const { return m_openDriver != Driver::None; }

  // Events waiting; 0 when the port is not open.
  int MessageCount() const;
  // The oldest waiting event, or null when none waits or the port is not open.
  std::unique_ptr<TMyMidiEvent> GetMidiEvent();

  // Events the full ring had to drop since the port was opened.
  quint64 droppedCount() const { return m_dropped.load(std::memory_order_relaxed); }

 signals:
  // On the UI thread, once for each queued event while the port is open and events wait.
  void OnMidiInput();

 private:
  enum class Driver { None, Alsa, Jack };
  struct Device {
    Driver driver;
    QString name; // shown to the user
    std::string portName; // as the driver names the port
  };

  void listAlsaDevices();
  void listJackDevices();
  void openAlsa(const Device& device);
  void throwIfOpen() const;
  friend struct DriverErrorSink;
  void deliverNotifications();
  static void rtMidiCallback(double timeStamp, std::vector<unsigned char>* message, void* self);
  static void jackCallback(const unsigned char* bytes, std::size_t count, void* self);
  void store(const unsigned char* bytes, std::size_t count);

  std::unique_ptr<RtMidiIn> m_alsa;
  std::unique_ptr<midi::JackMidiPort> m_jack;
  std::vector<Device> m_devices;
  int m_deviceId = -1;
  Driver m_openDriver = Driver::None;
  std::string m_driverError;

  // Shared with the driver's thread.
  std::atomic<bool> m_started { false };
  std::atomic<quint32> m_unnotified { 0 };
  std::atomic<quint64> m_dropped { 0 };
  midi::MidiEventRing m_ring;
  midi::MidiByteParser m_parser; // driver's thread only (reset while the port is closed)
};
