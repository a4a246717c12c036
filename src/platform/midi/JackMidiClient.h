#pragma once
// The JACK client that carries the program's MIDI input port, with the watch that keeps it
// alive: the server's ports come and go (its registration callbacks say so), and a server that
// stops is waited for and joined again when it comes back, under the same server name.
#include "midi/JackMidiInPort.h"

#include <QElapsedTimer>
#include <QString>
#include <atomic>
#include <functional>
#include <jack/types.h>
#include <string>
#include <vector>

namespace midi {

class JackMidiClient {
 public:
  // Joins the server named by JACK_DEFAULT_SERVER (or the default one) as a client of that
  // name, never starting a server. Without a server the object holds no client and lists no
  // port until poll() finds the server running. onChange is called on JACK's notification
  // thread when ports come or go, connections change or the server stops: the owner then
  // calls poll() soon on its own thread.
  //
  // A stopped server's client must be closed at once: libjack deletes every dead client of
  // the process when any client of the process joins a server again, after which closing it
  // would touch freed memory.
  JackMidiClient(const QString& clientName, JackMidiInPort::Receiver receiver, void* context,
      std::function<void()> onChange);
  ~JackMidiClient();

  bool hasServer() const { return m_client != nullptr && !m_serverGone.load(); }
  bool hasClient() const { return m_client != nullptr; }
  JackMidiInPort& port() { return m_port; }

  // The MIDI output ports of every other client, by their full JACK names ("client:port").
  std::vector<std::string> sourcePorts() const;

  // UI thread, called every few hundred milliseconds. Lets go of a client whose server
  // stopped, tries to join the server again while there is none, and returns true when ports
  // or connections may have changed since the last call.
  bool poll();

 private:
  bool openClient();
  void changed();
  void closeClient();
  static int process(jack_nframes_t frames, void* self);
  static void serverShutdown(jack_status_t code, const char* reason, void* self);
  static void portRegistered(jack_port_id_t port, int registered, void* self);
  static void portsConnected(jack_port_id_t a, jack_port_id_t b, int connected, void* self);

  const QByteArray m_clientName;
  const QByteArray m_serverName;
  JackMidiInPort m_port;
  const std::function<void()> m_onChange;
  jack_client_t* m_client = nullptr;
  QElapsedTimer m_sinceAttempt;
  // Set on JACK's own threads, read on the UI thread.
  std::atomic<bool> m_serverGone { false };
  std::atomic<bool> m_graphChanged { false };
};

} // namespace midi
