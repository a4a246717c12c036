#pragma once
// The program's MIDI input port on a JACK client, fed by one MIDI output port of another
// client. The port is given the client and is called from that client's process callback, so
// it can sit on whichever client of the program runs the callback. JACK delivers each MIDI
// event whole on its process thread; the bytes go to the receiver as they came.
// (RtMidi's JACK input is not used: after a system exclusive without its final 0xF7 it holds
// back every later message until some event ends in 0xF7, which would silence the notes.)
#include <atomic>
#include <cstddef>
#include <string>

typedef struct _jack_client jack_client_t;
typedef struct _jack_port jack_port_t;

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

  // Registers the port on the client (active or not); false when JACK refuses.
  bool attach(jack_client_t* client);
  // Removes the port. After the server went away the client is dead: the port is only
  // forgotten, since no call but closing the client is allowed then.
  void detach(bool serverAlive);
  bool isAttached() const { return m_port.load(std::memory_order_relaxed) != nullptr; }

  // Connects the source (a full port name, "client:port") to this port; true when connected,
  // also when it already was. Needs an active client.
  bool connectFrom(const std::string& source);
  void disconnectFrom(const std::string& source);
  bool isConnectedTo(const std::string& source) const;

  // Lets the process callback hand the bytes to the receiver, or stops it. Stopping returns
  // only once no delivery is under way, so the receiver's state is the caller's again.
  void setDelivering(bool on);

  // Called from the owning client's process callback.
  // Runs on the audio thread: no locks, no allocation.
  void process(unsigned int frames);

 private:
  const Receiver m_receiver;
  void* const m_context;
  jack_client_t* m_client = nullptr;
  std::atomic<jack_port_t*> m_port { nullptr };
  std::atomic<bool> m_delivering { false };
  std::atomic<bool> m_busy { false }; // a delivery is under way on the process thread
};

} // namespace midi
