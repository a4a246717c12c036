#pragma once
// A desktop's sound server of the test's own, on a null sink (no sound card needed): PipeWire
// with WirePlumber and pipewire-pulse on a private session D-Bus, or a PulseAudio daemon. The
// servers run as the unprivileged user "nobody" (PulseAudio refuses root, and a desktop's
// server never runs as root) with a private home and runtime folder (mode 700). Each process is
// ended by its PID, and dies with the test process even when that one crashes.
// Clients of this process reach it once useFromThisProcess() has pointed PipeWire's and
// PulseAudio's libraries at its runtime folder.
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>
#include <memory>
#include <vector>

class DesktopSoundServer {
 public:
  enum class Kind { PipeWire, PulseAudio };
  struct Options {
    // Sets node.description on PipeWire's null sink (a sink without one is a case to survive).
    bool sinkDescription = true;
    // The graph's (PipeWire) or the server's default (PulseAudio) sample rate, the sink's too.
    int sampleRate = 48000;
    // False: PipeWire runs without any sink (a machine with no sound card).
    bool sink = true;
  };
  static constexpr const char* kSinkName = "jr_null";

  explicit DesktopSoundServer(Kind kind) : DesktopSoundServer(kind, Options()) { }
  DesktopSoundServer(Kind kind, Options options);
  ~DesktopSoundServer();
  DesktopSoundServer(const DesktopSoundServer&) = delete;
  DesktopSoundServer& operator=(const DesktopSoundServer&) = delete;

  // Starts the servers and waits until the null sink is the default one (without a sink, until
  // the server answers). False with a reason.
  bool start(QString* why = nullptr);
  // Adds a null sink (at `rate`, or the server's default rate) and makes it the default; true
  // once the server says it is.
  bool addSink(const QString& name, int rate = 0);
  // Makes that sink the default; true once the server says it is.
  bool setDefaultSink(const QString& name);
  // The stream a client named `client` plays to the server with: its rate and its sink's, as
  // the server reports them (0 when there is no such stream).
  struct StreamRates {
    int stream = 0;
    int sink = 0;
    QString resampler; // the server's conversion method ("n/a": none)
  };
  StreamRates streamRates(const QString& client) const;
  // PipeWire: refuses the playback stream of the node `nodeName` as WirePlumber does when it
  // finds no sink for it ("no node available"). True once sent (DesktopSoundServerRefusal.cpp,
  // linked by the tests that use it, with libpipewire).
  bool refuseStream(const QString& nodeName) const;
  // Stops the sound servers where they are (SIGSTOP: a hung server that keeps its sockets), and
  // lets them go on.
  void freeze();
  // Stops only the server run by that program ("pipewire": PipeWire's daemon, while
  // pipewire-pulse and WirePlumber still answer).
  void freeze(const QString& program);
  void thaw();
  // Kills the sound servers (SIGKILL, as a crash); the session bus stays.
  void kill();
  bool running() const;

  Kind kind() const { return m_kind; }
  QString runtimeDir() const;
  // "unix:<runtime>/pulse/native": PulseAudio's or pipewire-pulse's socket.
  QString pulseServer() const;
  // The null sink's monitor source, recorded to hear what reaches the sink.
  static QString monitorSource(const QString& sink = kSinkName) { return sink + ".monitor"; }
  // The environment of a client process (pw-play, paplay, pw-record…) of this server.
  QProcessEnvironment clientEnvironment() const;
  // Points this process's PipeWire and PulseAudio clients at this server (and away from any
  // other): PIPEWIRE_RUNTIME_DIR and PULSE_SERVER; for PulseAudio, PipeWire is made unreachable.
  // JACK and ALSA are made unreachable too, so that the program's automatic choice lands here.
  void useFromThisProcess() const;
  // What the servers printed (for a failure's message).
  QString log() const;

  // Points this process's outputs at no server at all: no JACK, no PipeWire, no PulseAudio, no
  // ALSA device.
  static void unreachableFromThisProcess();

 private:
  bool spawn(const QString& program, const QStringList& args);
  bool waitForDefaultSink(const QString& name, int limitMs);
  QString pactl(const QStringList& args, bool* ok = nullptr) const;
  void writeConfig();

  Kind m_kind;
  Options m_options;
  QTemporaryDir m_base;
  QString m_home, m_runtime, m_logPath;
  QProcessEnvironment m_serverEnv;
  std::unique_ptr<QProcess> m_bus;
  std::vector<std::unique_ptr<QProcess>> m_servers;
};
