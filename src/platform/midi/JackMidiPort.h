#pragma once
// The program's MIDI input port on a JACK server, connected to one MIDI output port of another
// client. JACK delivers each MIDI event whole on its process thread; the bytes go to the
// receiver as they came, with no allocation and no lock.
// (RtMidi's JACK input is not used: after a system exclusive without its final 0xF7 it holds
// back every later message until some event ends in 0xF7, which would silence the notes.)
#include <QString>
#include <atomic>
#include <cstddef>
#include <string>
#include <vector>

typedef struct _jack_client jack_client_t;
typedef struct _jack_port jack_port_t;

namespace midi {

class JackMidiPort {
 public:
  // Runs on JACK's process thread: no locks, no allocation.
  using Receiver = void (*)(const unsigned char* bytes, std::size_t count, void* context);

  // Joins a running server as a client of that name (never starts one). Without a server the
  // object holds no client and lists no port.
  explicit JackMidiPort(const QString& clientName);
  ~JackMidiPort();

  bool hasServer() const { return m_client != nullptr && !m_serverGone; }

  // The MIDI output ports of every client, by their full JACK names ("client:port").
  std::vector<std::string> sourcePorts() const;

  // Registers the input port and connects the source to it. Throws std::runtime_error.
  void open(const std::string& source, Receiver receiver, void* context);
  void close();
  bool isOpen() const { return m_port != nullptr; }

 private:
  static int process(unsigned int frames, void* self);
  static void serverShutdown(void* self);

  jack_client_t* m_client = nullptr;
  jack_port_t* m_port = nullptr;
  std::atomic<bool> m_serverGone { false };
  std::atomic<Receiver> m_receiver { nullptr };
  std::atomic<void*> m_context { nullptr };
};

} // namespace midi
