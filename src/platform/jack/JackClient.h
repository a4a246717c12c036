#pragma once
// The program's one JACK client, shared by the audio output (its two output ports), the MIDI
// input (its input port) and the MIDI output (its output port). Each asks for the client by name
// and gets the one already open in the process, or a new one: the server shows one client holding
// every port of the program.
//
// The client has one process callback, which runs the MIDI input's step and then the audio
// output's step, in this order, every cycle: a note-on read at the top of a cycle is known to
// the render step of that same cycle, so the sound it fires can start in the cycle's own output.
//
// A server that stops is noticed once and seen by every user (alive() turns false, listeners
// are called). Its dead client must then be closed before any client of the process joins a
// server again: libjack frees every dead client of the process when one joins, after which
// closing it would touch freed memory. acquire() joins no server before every close is done.
//
// Every libjack call that waits on the server (open, activate, deactivate, close, port
// registration, connection) runs on the JACK worker (see JackWorker), never on its users'
// threads: a server stopped by a signal holds the worker, not the window. A user waits for an
// answer a bounded time; a server that does not answer in that time, or whose cycles stop for
// as long, is taken as lost (alive() turns false with kNotAnswering), and its client is closed
// on the worker once the server lets go.
//
// libjack may call a client's callbacks until the client is closed, on its own threads, and a
// dead client's threads may still be inside one when its users let go: the object the callbacks
// see is therefore never freed (see release()). One is made per server start, a few hundred
// bytes each.
#include <QByteArray>
#include <QString>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <jack/types.h>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace jack {

class JackClient {
 public:
  // The steps of the process callback, in the order they run each cycle.
  // The MIDI output runs last, so that what the program says of a sound started in this cycle
  // leaves with the cycle's own output.
  enum class Stage { MidiInput, AudioOutput, MidiOutput };
  // Runs on the audio thread: no locks, no allocation.
  using StageFunction = void (*)(jack_nframes_t frames, void* context);

  // How long acquire() may wait for a dead client of this process to be closed: a user thread
  // that must never wait on libjack (the user interface's) asks not to wait, and tries again
  // later.
  enum class WaitForClose { Bounded, No };

  // Why a client is lost when its server stopped answering (shown to the operator).
  static const QString kNotAnswering;

  // The client of that name on the server named by JACK_DEFAULT_SERVER (or the default server):
  // the one this process already holds there, or a new, active one. Never starts a server. Null,
  // with the reason, when no server answers or it refuses the client, or while a dead client of
  // the process is still being closed. The open runs on the worker: a caller that asks not to
  // wait gives it a short while (enough for a server that answers) and otherwise is told at a
  // later call, which then returns the client opened meanwhile at once.
  static std::shared_ptr<JackClient> acquire(
      const QString& name, QString* why = nullptr, WaitForClose wait = WaitForClose::Bounded);

  JackClient(const JackClient&) = delete;
  JackClient& operator=(const JackClient&) = delete;

  // False once the server stopped (or the client was closed after it did), and while its cycles
  // have stopped for longer than the server may take to answer.
  bool alive() const;
  // Why the client died, once it has.
  QString deathReason() const;
  // The name the server gave the client: the asked one unless another process holds it.
  QString name() const;
  int sampleRate() const { return m_sampleRate; }
  unsigned int periodFrames() const { return m_periodFrames.load(std::memory_order_relaxed); }
  // The frame time at the start of the current cycle.
  // Runs on the audio thread: no locks, no allocation.
  jack_nframes_t cycleStartFrame() const;

  // Time spent in the process callback since the client opened (or the last reset): what the
  // program's stages cost the server's cycle.
  struct CycleCost {
    std::uint64_t cycles = 0;
    std::uint64_t totalNs = 0;
    std::uint64_t worstNs = 0;
  };
  CycleCost cycleCost() const;
  void resetCycleCost();

  // Lets the process callback run `run` at its stage, from the next cycle on. One user per stage.
  void setStage(Stage stage, StageFunction run, void* context);
  // Stops running the stage; once this returns the function is not running and will not run.
  void clearStage(Stage stage);

  // Ports and connections; the calls answer nothing (null, an error, an empty list) once the
  // server stopped. A port is unregistered only while the server runs: after it stopped, no call
  // but closing the client is allowed, and the port simply goes with the client.
  // Registering and connecting wait for the worker a bounded time; unregistering does not wait.
  jack_port_t* registerPort(const char* portName, const char* type, unsigned long flags);
  void unregisterPort(jack_port_t* port);
  std::string portName(jack_port_t* port) const;
  // 0 when connected, EEXIST when it already was, another value on failure.
  int connectPorts(const std::string& source, const std::string& destination);
  int disconnectPorts(const std::string& source, const std::string& destination);
  // Full names ("client:port") of the ports of the given type and flags, of every client.
  std::vector<std::string> ports(const char* type, unsigned long flags) const;
  std::vector<std::string> connections(jack_port_t* port) const;

  // Keeps these output ports (left, right) connected to the system's playback ports: now, and
  // whenever playback ports appear later (a session manager that starts after the program, a
  // sound card plugged in), on the worker thread. Null ports: no longer.
  void keepConnectedToPlayback(jack_port_t* left, jack_port_t* right);

  // Called on JACK's notification thread (never the process thread) when ports come or go,
  // connections change or the server stops. A listener must not call into this object. Once
  // removeListener returns the listener is not running and will not run.
  int addListener(std::function<void()> listener);
  void removeListener(int id);

  // Hands the libjack client to the worker thread to be closed when its server stopped. Safe to
  // call any number of times, from any user: the client is closed once.
  void closeIfGone();

  // Dead clients handed to the worker thread and not closed yet (for tests).
  static int closesPending();

 private:
  friend class JackWorker;
  JackClient(const QByteArray& name, const QByteArray& server);
  ~JackClient() = default;
  static void release(JackClient* client);
  void openOnWorker();
  void closeLocked();
  bool stalled() const;
  void connectToPlayback();
  void retireLocked();
  bool usableLocked() const { return m_handle && alive(); }
  void followPlayback(jack_port_id_t appeared);
  void markGone(const char* reason);
  void notify();
  void countCycle(std::chrono::steady_clock::duration spent);

  static int process(jack_nframes_t frames, void* self);
  static int bufferSizeChanged(jack_nframes_t frames, void* self);
  static void serverShutdown(void* self);
  static void serverShutdownWithReason(jack_status_t code, const char* reason, void* self);
  static void portRegistered(jack_port_id_t port, int registered, void* self);
  static void portsConnected(jack_port_id_t a, jack_port_id_t b, int connected, void* self);

  // One lock for the list of open clients and their handles, taken around the libjack calls
  // that only read the process's copy of the graph. Never held around a call that waits on a
  // server, nor while waiting for the worker.
  static std::recursive_mutex& lock();

  std::weak_ptr<JackClient> m_self;
  const QByteArray m_askedName;
  const QByteArray m_server;
  jack_client_t* m_handle = nullptr;
  // Under lock(): while the worker opens the client, and the reference that keeps a client
  // opened for a caller that did not wait, until a caller takes it.
  bool m_opening = false;
  std::shared_ptr<JackClient> m_parked;
  QString m_openFailure;
  // Steady-clock nanoseconds at the start of the last process cycle (or at the open).
  std::atomic<std::int64_t> m_lastCycleNs { 0 };
  int m_sampleRate = 0;
  std::atomic<unsigned int> m_periodFrames { 0 };
  std::atomic<bool> m_gone { false };
  // Written by the first shutdown callback (not a real-time thread) before m_gone is raised.
  std::atomic<bool> m_reasonTaken { false };
  char m_shutdownReason[160] = {};
  // Under lock(): the outputs kept connected to the system's playback ports.
  jack_port_t* m_playbackFollowers[2] = { nullptr, nullptr };
  std::atomic<bool> m_followingPlayback { false }; // read by the registration callback

  struct StageSlot {
    StageFunction run = nullptr;
    void* context = nullptr;
    std::atomic<bool> on { false };
  };
  StageSlot m_stages[3];
  std::atomic<bool> m_processing { false }; // a process cycle is under way
  // Written by the process callback only; a reset asks it to start again from zero.
  std::atomic<std::uint64_t> m_cycles { 0 };
  std::atomic<std::uint64_t> m_cycleNs { 0 };
  std::atomic<std::uint64_t> m_worstCycleNs { 0 };
  std::atomic<bool> m_resetCost { false };

  std::mutex m_listenersMutex; // taken on the notification thread, never around a libjack call
  std::vector<std::pair<int, std::function<void()>>> m_listeners;
  int m_nextListener = 0;
};

} // namespace jack
