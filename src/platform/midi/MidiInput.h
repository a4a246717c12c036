#pragma once
// The MIDI input component: the system's MIDI input devices (the ALSA sequencer's readable
// ports through RtMidi, then the MIDI output ports of a running JACK server), one of them
// selected, opened and started. The list follows the devices as they come and go; an open
// port whose source goes away is reconnected when a source of that name comes back, also
// after its JACK server restarted. The driver's thread stores each message in a ring of 1024
// events and wakes the UI thread (once per burst, see WakeSignal), which hears of them through
// OnMidiInput and takes them with GetMidiEvent. The program's own output ports are never listed
// (see listMidiDevices); one connected to the input by hand is noticed, and what arrives while
// it is connected is ignored.
// Every failure is thrown as EMidiInput; a missing back end is simply a system without devices.
#include "midi/MidiByteParser.h"
#include "midi/MidiDevices.h"
#include "midi/MidiEventRing.h"
#include "midi/NoteTrigger.h"
#include "realtime/WakeSignal.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <atomic>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <vector>

class RtMidiIn;
namespace midi {
class AlsaSeqWatcher;
class JackMidiClient;
} // namespace midi

// One received MIDI message; whoever takes it from the component owns it.
struct TMyMidiEvent {
  std::uint8_t MidiMessage = 0; // status byte
  std::uint8_t Data1 = 0; // 0 when the message has no such byte
  std::uint8_t Data2 = 0;
  double Time = 0; // arrival on the steady clock, in milliseconds
  // The sound this note-on already started on the driver's thread (0: none); the receiver
  // then shows it as fired instead of firing it a second time.
  std::uint64_t FiredSound = 0;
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

  // Lists the devices present now and selects device 0 when there is one. The port starts
  // closed. On JACK the input port joins the program's client of that name, the one that also
  // holds the audio outputs.
  explicit TMidiInput(Backends backends = Backends::AlsaThenJack,
      const QString& clientName = QStringLiteral("Jinglerack"), QObject* parent = nullptr);
  ~TMidiInput() override; // closes the device if it is open

  // The devices present now: device numbers change as devices come and go.
  int NumDevs() const { return static_cast<int>(m_devices.size()); }
  QStringList deviceNames() const;

  // The selected device's number; -1 when none is selected or the selected device is gone.
  int DeviceID() const;
  // Throws when the port is open or the number is not a device's.
  void setDeviceID(int id);

  // The selected device's name, as other Linux tools show it (also while the device is gone);
  // empty when none is selected.
  QString ProductName() const { return m_selected.name; }
  // Selects the lowest-numbered device of exactly that name; throws when the port is open or
  // no device bears it.
  void setProductName(const QString& name);

  // Open connects the selected device to the program's own input port; Start lets its
  // messages into the queue. Stop and Close empty the queue (the sounds its note-ons started on
  // arrival are released through the note trigger); on a closed port they do nothing.
  void Open();
  void Start();
  void Stop();
  void Close();
  bool isOpen() const { return m_openDriver != Driver::None; }
  // Open and fed by its device: false while the device is gone.
  bool isConnected() const { return isOpen() && m_connected; }

  // The component holds a JACK client: false from the moment the client of a stopped server is
  // let go until the server is back and joined again.
  bool hasJackClient() const;

  // Events waiting; 0 when the port is not open.
  int MessageCount() const;
  // The oldest waiting event, or null when none waits or the port is not open.
  std::unique_ptr<TMyMidiEvent> GetMidiEvent();

  // Asked on the driver's thread for every note-on with a velocity above 0 while the port is
  // started (null: none is asked), and only when the event can be queued: a sound started on
  // arrival always reaches the UI thread, or it is not started. Setting it returns once no call to
  // the previous one is under way, so the previous trigger may then be destroyed.
  void setNoteTrigger(midi::NoteTrigger* trigger);

  // Events the full ring had to drop since the port was opened.
  quint64 droppedCount() const { return m_dropped.load(std::memory_order_relaxed); }
  // Times the driver's thread woke the UI thread since the component was made.
  quint64 wakeups() const { return m_wakeup.writes(); }

  // The open port is fed by one of the program's own output ports (connected by hand in a
  // patchbay): nothing that arrives is taken while it is, since the program's own pad messages
  // would fire their cards again, for ever.
  bool isLoopedBack() const { return m_loopedBack; }
  // Events ignored for that reason since the component was made.
  quint64 ignoredCount() const { return m_ignored.load(std::memory_order_relaxed); }

 signals:
  // On the UI thread, once for each queued event while the port is open and events wait.
  void OnMidiInput();
  // The list of devices changed (numbers may have moved; the selection stays by name).
  void devicesChanged();
  // The open port lost its device, or got it back.
  void connectionChanged(bool connected);
  // The open port began, or ceased, to be fed by the program's own output (see isLoopedBack).
  void loopedBackChanged(bool loopedBack);

 private:
  using Driver = midi::MidiDriver;
  using Device = midi::MidiDevice;

  std::vector<Device> listDevices();
  const Device* present(const Device& wanted) const;
  void watch();
  void followDevices();
  void followConnection();
  void followLoop(Driver driver, const std::vector<std::string>& jackSources);
  void openAlsa(const Device& device);
  void closeAlsa();
  void throwIfOpen() const;
  friend struct DriverErrorSink;
  void deliverNotifications();
  void dropQueued();
  static void rtMidiCallback(double timeStamp, std::vector<unsigned char>* message, void* self);
  static void jackCallback(
      const unsigned char* bytes, std::size_t count, unsigned int frame, void* self);
  void store(const unsigned char* bytes, std::size_t count, int frame);
  bool queue(const midi::MidiMessage& message, double time, int frame);
  std::uint64_t fire(const midi::MidiMessage& message, int frame);

  const std::string m_clientName; // of the program's sequencer clients
  std::unique_ptr<RtMidiIn> m_alsa;
  std::unique_ptr<midi::AlsaSeqWatcher> m_alsaWatcher;
  bool m_alsaChanged = false;
  std::unique_ptr<midi::JackMidiClient> m_jack;
  std::vector<Device> m_devices;
  Device m_selected;
  Driver m_openDriver = Driver::None;
  bool m_connected = false;
  bool m_loopedBack = false;
  std::string m_driverError;
  QTimer m_watchTimer; // follows devices and connections

  // Shared with the driver's thread.
  std::atomic<bool> m_started { false };
  std::atomic<quint32> m_unnotified { 0 };
  std::atomic<quint64> m_dropped { 0 };
  std::atomic<bool> m_ignoring { false }; // see isLoopedBack
  std::atomic<quint64> m_ignored { 0 };
  std::atomic<midi::NoteTrigger*> m_trigger { nullptr };
  std::atomic<bool> m_storing { false }; // a store() is under way on the driver's thread
  midi::MidiEventRing m_ring;
  // Note-ons that started their sound on arrival while m_ring was full: each has a slot here
  // before it fires, so the UI thread always learns of the sound (and can stop it). More than
  // the engine can start before the UI thread takes them (its 16 spare sources).
  midi::EventRing<64> m_firedOverflow;
  WakeSignal m_wakeup;
  // Driver's thread only (reset while nothing is delivered).
  midi::MidiByteParser m_parser;
  std::uint64_t m_nextSequence = 0;
};
