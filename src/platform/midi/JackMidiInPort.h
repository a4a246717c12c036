#pragma once
// The program's MIDI input port, "midi_in" on the program's JACK client, fed by one MIDI output
// port of another client. The port is called from the client's process callback, at the stage
// that runs before the audio output's. JACK delivers each MIDI event whole on its process
// thread; the bytes go to the receiver as they came.
// (RtMidi's JACK input is not used: after a system exclusive without its final 0xF7 it holds
// back every later message until some event ends in 0xF7, which would silence the notes.)
#include <atomic>
#include <cstddef>
#include <string>
#include <vector>

typedef struct _jack_port jack_port_t;

namespace jack {
class JackClient;
}

namespace midi {

class JackMidiInPort {
 public:
  // Runs on the audio thread: no locks, no allocation.
  // `frame`: where in the cycle the event arrived, in frames from the cycle's start.
  using Receiver
      = void (*)(const unsigned char* bytes, std::size_t count, unsigned int frame, void* context);

  JackMidiInPort(Receiver receiver, void* context) : m_receiver(receiver), m_context(context) { }
  JackMidiInPort(const JackMidiInPort&) = delete;
  JackMidiInPort& operator=(const JackMidiInPort&) = delete;

  // Registers the port on the client, which must outlive the attachment; false when JACK
  // refuses.
  bool attach(jack::JackClient& client);
  // Removes the port; after the server went away the port is only forgotten, and goes with the
  // dead client.
  void detach();
  bool isAttached() const { return m_port.load(std::memory_order_relaxed) != nullptr; }

  // Connects the source (a full port name, "client:port") to this port; true when connected,
  // also when it already was. Needs an active client.
  bool connectFrom(const std::string& source);
  void disconnectFrom(const std::string& source);
  bool isConnectedTo(const std::string& source) const;
  // Full names of the ports connected to this one now.
  std::vector<std::string> sources() const;

  // Lets the process callback hand the bytes to the receiver, or stops it. Stopping returns
  // only once no delivery is under way, so the receiver's state is the caller's again.
  void setDelivering(bool on);

  // Called from the owning client's process callback.
  // Runs on the audio thread: no locks, no allocation.
  void process(unsigned int frames);

 private:
  const Receiver m_receiver;
  void* const m_context;
  jack::JackClient* m_client = nullptr;
  std::atomic<jack_port_t*> m_port { nullptr };
  std::atomic<bool> m_delivering { false };
  std::atomic<bool> m_busy { false }; // a delivery is under way on the process thread
};

} // namespace midi
