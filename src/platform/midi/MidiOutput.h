#pragma once
// The MIDI output: the program's messages to a controller (the lights of its pads). On JACK
// the port is "midi_out" on the program's one client, written at the last stage of the process
// callback, after the audio output's; with the ALSA sequencer it is the port "out" of the
// sequencer client named after the program ("Jinglerack:out"). One destination is chosen by
// name among the inputs of other programs and devices; the list follows them as they come and
// go, and the chosen one is connected again when it returns (connectionChanged(true) then says
// that whatever the destination showed must be sent again).
//
// Messages are queued on the UI thread and leave from the driver's side without waiting: on
// JACK in the next process cycle, through a ring of kQueued messages; a full ring drops the new
// message and counts it.
#include "midi/MidiDevices.h"
#include "midi/MidiEventRing.h"
#include "midi/NoteSlot.h"
#include "midi/NoteTrigger.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class RtMidiOut;
typedef struct _jack_port jack_port_t;
namespace jack {
class JackClient;
}

namespace midi {

class AlsaSeqWatcher;

class MidiOutput : public QObject, public NoteTrigger {
  Q_OBJECT
 public:
  enum class Backends { AlsaThenJack, JackOnly };
  static constexpr std::size_t kQueued = 4096;
  // At most this many messages leave in one JACK cycle; the rest wait for the next.
  static constexpr int kPerCycle = 256;

  explicit MidiOutput(Backends backends = Backends::AlsaThenJack,
      const QString& clientName = QStringLiteral("Jinglerack"), QObject* parent = nullptr);
  ~MidiOutput() override;

  // Destinations present now, as the user picks them (ALSA ports without their numbers, JACK
  // ports by their full names).
  QStringList deviceNames() const;
  // The destination to use, by name; empty: none. Connects at once when it is present,
  // otherwise when it appears.
  void select(const QString& name);
  const QString& selected() const { return m_selectedName; }
  bool isConnected() const { return m_connected; }

  // Queues one channel message; false when no destination is connected or the queue is full.
  bool send(std::uint8_t status, std::uint8_t data1, std::uint8_t data2);
  quint64 dropped() const { return m_dropped.load(std::memory_order_relaxed); }

  // A note that starts its sound on the MIDI input's thread (the player's fireNote) shows it on
  // its pad in that same JACK cycle: the output stands between the input and the player. The
  // velocity each channel and note then sends is set by the UI thread (0xFF: none); `player`
  // null: no note starts on arrival.
  NoteTrigger* onArrival(NoteTrigger* player);
  void setArrivalVelocities(const std::array<std::uint8_t, kNoteSlots>& velocities);
  // Runs on the audio thread: no locks, no allocation.
  std::uint64_t fireNote(int channel, int note, int frame) override;
  void releaseFired(std::uint64_t serial) override;
  // UI thread: whether the pad of this slot (see noteSlot) was lit on arrival since the last
  // call, the controller then showing what the UI thread did not send.
  bool takeLitOnArrival(int slot);

  // The JACK port's full name ("Jinglerack:midi_out"), empty without a JACK client.
  QString jackPortName() const;

 signals:
  void devicesChanged();
  // The destination was connected (again), or was lost.
  void connectionChanged(bool connected);

 private:
  using Driver = MidiDriver;
  using Device = MidiDevice;
  std::vector<Device> listDevices() const;
  const Device* present() const;
  void watch();
  void follow();
  bool openJackClient();
  void closeJackClient();
  bool connectJack(const Device& device);
  void disconnectJack();
  bool openAlsa(const Device& device);
  void closeAlsa();
  void setConnected(bool connected);
  static void process(unsigned int frames, void* self);

  QString m_clientName;
  std::unique_ptr<RtMidiOut> m_alsa;
  std::unique_ptr<AlsaSeqWatcher> m_alsaWatcher;
  std::string m_alsaOpenPort; // the destination the ALSA port is connected to
  std::shared_ptr<jack::JackClient> m_jack;
  int m_listener = -1;
  std::atomic<jack_port_t*> m_jackPort { nullptr };
  std::string m_jackDestination; // the destination the JACK port is connected to
  std::atomic<bool> m_jackChanged { false };
  QElapsedTimer m_sinceJackAttempt;
  std::vector<Device> m_devices;
  QString m_selectedName;
  Driver m_driver = Driver::None; // of the connected destination
  bool m_connected = false;
  QTimer m_watchTimer;

  EventRing<kQueued> m_ring; // UI thread writes, JACK's process thread reads
  // The MIDI input's thread writes, JACK's process thread reads (one input port is open).
  EventRing<64> m_arrivalRing;
  std::atomic<NoteTrigger*> m_player { nullptr };
  std::atomic<bool> m_jackLive { false };
  std::array<std::atomic<std::uint8_t>, kNoteSlots> m_arrivalVelocity;
  std::array<std::atomic<bool>, kNoteSlots> m_litOnArrival {};
  std::atomic<quint64> m_dropped { 0 };
};

} // namespace midi
