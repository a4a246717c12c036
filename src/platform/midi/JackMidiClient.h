#pragma once
// The MIDI input's hold on the program's JACK client, with the watch that keeps it alive: the
// server's ports come and go (the client's notifications say so), and a server that stops is
// waited for and joined again when it comes back, under the same server name. The client is
// shared with the audio output; the input port is its MIDI stage.
#include "midi/JackMidiInPort.h"

#include <QElapsedTimer>
#include <QString>
#include <atomic>
#include <functional>
#include <jack/types.h>
#include <memory>
#include <string>
#include <vector>

namespace jack {
class JackClient;
}

namespace midi {

class JackMidiClient {
 public:
  // Joins the program's client of that name on the server named by JACK_DEFAULT_SERVER (or the
  // default one), never starting a server. Without a server the object holds no client and
  // lists no port until poll() finds the server running. onChange is called on JACK's
  // notification thread when ports come or go, connections change or the server stops: the
  // owner then calls poll() soon on its own thread.
  JackMidiClient(const QString& clientName, JackMidiInPort::Receiver receiver, void* context,
      std::function<void()> onChange);
  ~JackMidiClient();

  bool hasServer() const;
  bool hasClient() const { return m_client != nullptr; }
  JackMidiInPort& port() { return m_port; }
  // The name the server gave the program's client; empty without a client.
  std::string clientName() const;

  // The MIDI output ports of every client, the program's own included (see listMidiDevices), by
  // their full JACK names ("client:port").
  std::vector<std::string> sourcePorts() const;

  // UI thread, called every few hundred milliseconds. Lets go of a client whose server
  // stopped (closing it at once, see JackClient), tries to join the server again while there is
  // none, and returns true when ports or connections may have changed since the last call.
  bool poll();

 private:
  bool openClient();
  void closeClient();
  static void process(jack_nframes_t frames, void* self);

  const QString m_clientName;
  JackMidiInPort m_port;
  const std::function<void()> m_onChange;
  std::shared_ptr<jack::JackClient> m_client;
  int m_listener = -1;
  QElapsedTimer m_sinceAttempt;
  // Set on JACK's notification thread, read on the UI thread.
  std::atomic<bool> m_graphChanged { false };
};

} // namespace midi
