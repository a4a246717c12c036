#pragma once
// The thread that does the program's slow or risky libjack work for every JACK client of the
// process, so that no user thread waits on it: closing the clients of servers that stopped
// (libjack may hang there when a server restarts under a flood of MIDI), and connecting outputs
// to playback ports that appear (libjack forbids asking the server from its notification
// thread). Made on first use and never destroyed: the program may end while libjack holds it.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <jack/types.h>
#include <mutex>

namespace jack {

class JackClient;

class JackWorker {
 public:
  static JackWorker& instance();

  // Any thread. The handle belongs to the worker from now on.
  void closeClient(jack_client_t* handle);
  // Any thread but the process thread: the port of that id appeared on the client's server;
  // when it is a playback port the client's followers are connected to the playback ports.
  void portAppeared(JackClient* client, jack_port_id_t port);

  int closesPending() const;
  // Until every close handed over so far is done, or the bound passes; true when done.
  bool waitForCloses(std::chrono::milliseconds bound);

 private:
  JackWorker();
  void run();

  struct Job {
    jack_client_t* close = nullptr;
    JackClient* client = nullptr;
    jack_port_id_t port = 0;
  };
  mutable std::mutex m_mutex;
  std::condition_variable m_work;
  std::condition_variable m_closed;
  std::deque<Job> m_jobs;
  int m_closesPending = 0;
};

} // namespace jack
