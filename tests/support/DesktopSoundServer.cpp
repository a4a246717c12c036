/*
 * Runs a private PipeWire or PulseAudio sound server for tests, in a temporary folder with its own
 * home, runtime folder and log. The constructor lays out the folders and config files and builds
 * the servers' minimal environment; start() then spawns a session bus and the servers through
 * spawn() and polls pactl until the null sink is the default. Later calls such as addSink,
 * setDefaultSink and streamRates go through pactl() with the client environment, while freeze,
 * thaw and kill signal the stored server processes. When the tests run as root, folders, files and
 * processes are handed to the "nobody" account.
 */
#include "DesktopSoundServer.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QThread>
#include <csignal>
#include <grp.h>
#include <pwd.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A path that never exists, used wherever a client library must find no server or configuration.
constexpr char kUnreachable[] = "/nonexistent/jr-no-sound-server";

// ALSA's default device leads, on a desktop, to the sound server through its pulse plugin:
// with no configuration ALSA has no device, and the program's output is the server's own.
void noAlsa() {
  qputenv("ALSA_CONFIG_PATH", kUnreachable);
}

// The unprivileged user the servers run as, when the tests run as root (as in CI).
struct Account {
  uid_t uid = 0;
  gid_t gid = 0;
  // True only when running as root and "nobody" exists; otherwise uid and gid stay 0 and nothing
  // is handed over.
  bool drop = false;
};

Account serverAccount() {
  Account account;
  if (geteuid() != 0) return account;
  if (const passwd* nobody = getpwnam("nobody")) {
    account.uid = nobody->pw_uid;
    account.gid = nobody->pw_gid;
    account.drop = true;
  }
  return account;
}

// Creates the folder and its parents, gives it to the server account when dropping, and restricts
// it to its owner; false at the first failing step, a result the constructor does not check.
bool ownDir(const QString& path, const Account& account) {
  if (!QDir().mkpath(path)) return false;
  const QByteArray p = QFile::encodeName(path);
  if (account.drop && chown(p.constData(), account.uid, account.gid) != 0) return false;
  return chmod(p.constData(), 0700) == 0;
}

} // namespace

DesktopSoundServer::DesktopSoundServer(Kind kind, Options options)
    : m_kind(kind), m_options(options), m_base(QDir::tempPath() + "/jr-desktop-XXXXXX") {
  const Account account = serverAccount();
  // These paths must be set before writeConfig(), which writes under m_home.
  m_home = m_base.path() + "/home";
  m_runtime = m_base.path() + "/run";
  m_logPath = m_base.path() + "/servers.log";
  ownDir(m_base.path(), account);
  ownDir(m_home, account);
  ownDir(m_runtime, account);
  writeConfig();
  // The log is created up front and handed to the server account, since the servers run as that
  // account.
  if (account.drop) {
    const QByteArray log = QFile::encodeName(m_logPath);
    QFile(m_logPath).open(QIODevice::WriteOnly);
    if (chown(log.constData(), account.uid, account.gid) != 0) {
      // The log is only for messages; the servers run without it.
    }
  }

  // Starting from an empty environment, the servers see only the variables set below and none of
  // the test process's own; PATH falls back to /usr/bin:/bin when unset.
  m_serverEnv = QProcessEnvironment();
  m_serverEnv.insert("PATH", qEnvironmentVariable("PATH", "/usr/bin:/bin"));
  m_serverEnv.insert("HOME", m_home);
  m_serverEnv.insert("USER", "nobody");
  m_serverEnv.insert("XDG_RUNTIME_DIR", m_runtime);
  m_serverEnv.insert("XDG_CONFIG_HOME", m_home + "/.config");
  m_serverEnv.insert("XDG_STATE_HOME", m_home + "/.local/state");
  m_serverEnv.insert("XDG_DATA_HOME", m_home + "/.local/share");
  // This address matches the socket dbus-daemon is told to listen on in start().
  m_serverEnv.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + m_runtime + "/bus");
  m_serverEnv.insert("LANG", "C.UTF-8");
}

// Servers go first, then the session bus; the temporary folder goes afterwards with m_base.
DesktopSoundServer::~DesktopSoundServer() {
  kill();
  if (m_bus) {
    m_bus->kill();
    m_bus->waitForFinished(5000);
  }
}

void DesktopSoundServer::writeConfig() {
  const Account account = serverAccount();
  // PipeWire reads drop-in fragments from the home's config folder; with sampleRate 48000 the
  // fragment pins the graph clock to 48000 and allows no other rate.
  if (m_kind == Kind::PipeWire) {
    const QString dir = m_home + "/.config/pipewire/pipewire.conf.d";
    QDir().mkpath(dir);
    QFile conf(dir + "/jr-null-sink.conf");
    conf.open(QIODevice::WriteOnly);
    conf.write(QStringLiteral("context.properties = {\n"
                              "  default.clock.rate = %1\n"
                              "  default.clock.allowed-rates = [ %1 ]\n"
                              "}\n")
                   .arg(m_options.sampleRate)
                   .toUtf8());
    // Without this block the graph has no sink at all, as on a machine with no sound card.
    if (m_options.sink) {
      conf.write("context.objects = [\n"
                 "  { factory = adapter\n"
                 "    args = {\n"
                 "      factory.name = support.null-audio-sink\n"
                 "      node.name = \"jr_null\"\n");
      if (m_options.sinkDescription)
        conf.write("      node.description = \"Jinglerack test sink\"\n");
      conf.write(QStringLiteral("      audio.rate = %1\n").arg(m_options.sampleRate).toUtf8());
      conf.write("      media.class = \"Audio/Sink\"\n"
                 "      audio.position = [ FL FR ]\n"
                 "      object.linger = true\n"
                 "    }\n"
                 "  }\n"
                 "]\n");
    }
  } else {
    // PulseAudio takes its default rate from daemon.conf and its modules from the script start()
    // passes with -F; the script opens the socket with anonymous auth so pactl and other clients
    // can connect, then makes the null sink the default.
    QDir().mkpath(m_home + "/.config/pulse");
    QFile daemon(m_home + "/.config/pulse/daemon.conf");
    daemon.open(QIODevice::WriteOnly);
    daemon.write(QStringLiteral("default-sample-rate = %1\n").arg(m_options.sampleRate).toUtf8());
    daemon.close();
    QFile conf(m_home + "/jr-null-sink.pa");
    conf.open(QIODevice::WriteOnly);
    conf.write(QStringLiteral("load-module module-native-protocol-unix auth-anonymous=1\n"
                              "load-module module-null-sink sink_name=jr_null rate=%1 "
                              "sink_properties=device.description=Jinglerack_test_sink\n"
                              "set-default-sink jr_null\n")
                   .arg(m_options.sampleRate)
                   .toUtf8());
  }
  // Runs after every file is written, since all of them were created by the root test process.
  if (account.drop) {
    // The servers read and write their own home.
    QProcess::execute(
        "chown", { "-R", QStringLiteral("%1:%2").arg(account.uid).arg(account.gid), m_home });
  }
}

bool DesktopSoundServer::spawn(const QString& program, const QStringList& args) {
  auto process = std::make_unique<QProcess>();
  process->setProgram(program);
  process->setArguments(args);
  process->setProcessEnvironment(m_serverEnv);
  process->setStandardOutputFile(m_logPath, QIODevice::Append);
  process->setStandardErrorFile(m_logPath, QIODevice::Append);
  process->setWorkingDirectory(m_home);
  const Account account = serverAccount();
  // Runs in the child before the server program starts: supplementary groups are cleared and the
  // group set before the user, because once the uid is dropped setgid is no longer permitted; any
  // failure exits with 127 instead of running a server as root.
  process->setChildProcessModifier([account] {
    if (account.drop) {
      if (setgroups(0, nullptr) != 0 || setgid(account.gid) != 0 || setuid(account.uid) != 0)
        _exit(127);
    }
    // After the change of user, which clears it: the server dies with the test process.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
  });
  process->start();
  // A process that has not started within five seconds is dropped here and never recorded.
  if (!process->waitForStarted(5000)) return false;
  // The bus is kept apart from m_servers so kill(), freeze() and thaw() never touch it.
  if (program == QLatin1String("dbus-daemon"))
    m_bus = std::move(process);
  else
    m_servers.push_back(std::move(process));
  return true;
}

bool DesktopSoundServer::start(QString* why) {
  // Every failure path reports the reason with the log's tail and kills the servers already
  // spawned, so a half-started set is not left running.
  const auto fail = [&](const QString& reason) {
    if (why) *why = reason + "\n" + log();
    kill();
    return false;
  };
  if (!m_base.isValid()) return fail("no temporary folder");
  // The bus survives kill(), so a restart after kill() reuses it and spawns only the sound servers
  // again.
  if (!m_bus) {
    if (!spawn("dbus-daemon",
            { "--session", "--nofork", "--nopidfile",
                "--address=unix:path=" + m_runtime + "/bus" }))
      return fail("dbus-daemon did not start");
    QElapsedTimer clock;
    clock.start();
    // Up to five seconds for the bus socket to appear; if it never does, start carries on
    // regardless.
    while (!QFile::exists(m_runtime + "/bus") && clock.elapsed() < 5000)
      QThread::msleep(10);
  }
  if (m_kind == Kind::PipeWire) {
    // A killed server leaves its sockets behind: waited for as they are, they would let the
    // session manager and pipewire-pulse start before the new server listens, and give up.
    for (const char* stale :
        { "/pipewire-0", "/pipewire-0.lock", "/pipewire-0-manager", "/pipewire-0-manager.lock" })
      QFile::remove(m_runtime + stale);
    if (!spawn("pipewire", {})) return fail("pipewire did not start");
    QElapsedTimer clock;
    clock.start();
    // WirePlumber and pipewire-pulse connect to this socket, so they start only after it appears
    // or five seconds pass.
    while (!QFile::exists(m_runtime + "/pipewire-0") && clock.elapsed() < 5000)
      QThread::msleep(10);
    if (!spawn("wireplumber", {})) return fail("wireplumber did not start");
    if (!spawn("pipewire-pulse", {})) return fail("pipewire-pulse did not start");
  } else {
    // -n skips PulseAudio's default script so only the -F script's modules load; the other flags
    // keep it in the foreground, never exiting when idle, without a pid file or raised priority,
    // and logging to stderr, which goes to the log file.
    if (!spawn("pulseaudio",
            { "-n", "-F", m_home + "/jr-null-sink.pa", "--daemonize=no", "--exit-idle-time=-1",
                "--use-pid-file=no", "--realtime=no", "--high-priority=no",
                "--log-target=stderr" }))
      return fail("pulseaudio did not start");
  }
  // With Options::sink false there is no sink to wait for, so an empty name ends the wait as soon
  // as pactl gets an answer.
  if (!waitForDefaultSink(m_options.sink ? kSinkName : "", 15000))
    return fail("the null sink did not become the default");
  return true;
}

bool DesktopSoundServer::waitForDefaultSink(const QString& name, int limitMs) {
  QElapsedTimer clock;
  clock.start();
  // Polls pactl every 50 ms until the deadline.
  while (clock.elapsed() < limitMs) {
    bool ok = false;
    const QString info = pactl({ "info" }, &ok);
    // No name: the server answering is all there is to wait for.
    if (ok && name.isEmpty() && info.contains(QStringLiteral("Server Name"))) return true;
    // The trailing newline makes the name match exactly: waiting for "jr" does not accept "Default
    // Sink: jr_null".
    if (ok && !name.isEmpty() && info.contains(QStringLiteral("Default Sink: %1\n").arg(name)))
      return true;
    // A server that has exited ends the wait at once instead of running out the clock.
    for (const auto& server : m_servers)
      if (server->state() != QProcess::Running) return false;
    QThread::msleep(50);
  }
  return false;
}

bool DesktopSoundServer::addSink(const QString& name, int rate) {
  bool ok = false;
  QStringList args { "load-module", "module-null-sink", "sink_name=" + name,
    "sink_properties=device.description=Jinglerack_test_sink_" + name };
  // A rate of 0 or less leaves the argument out, so the sink takes the server's default rate.
  if (rate > 0) args << QStringLiteral("rate=%1").arg(rate);
  pactl(args, &ok);
  // The sink is made the default only if loading the module succeeded.
  return ok && setDefaultSink(name);
}

bool DesktopSoundServer::setDefaultSink(const QString& name) {
  bool ok = false;
  pactl({ "set-default-sink", name }, &ok);
  return ok && waitForDefaultSink(name, 10000);
}

namespace {

// The value of "Key: value" in pactl's listing of one object.
QString listed(const QString& block, const QString& key) {
  // Returns the first line that, trimmed, starts with "key: ", with its value trimmed, or an empty
  // string when no line does; for "Sink: 57" and key "Sink" the result is "57".
  for (const QString& line : block.split(QLatin1Char('\n'))) {
    const QString trimmed = line.trimmed();
    if (trimmed.startsWith(key + QStringLiteral(": ")))
      return trimmed.mid(key.size() + 2).trimmed();
  }
  return {};
}

// The rate of pactl's listing of one object, from its sample format line
// ("float32le 2ch 96000Hz" → 96000); 0 when none is listed.
int listedRate(const QString& block) {
  // Only the first "<n>ch <rate>Hz" in the block counts.
  static const QRegularExpression format(QStringLiteral("\\b\\d+ch (\\d+)Hz\\b"));
  const QRegularExpressionMatch match = format.match(block);
  return match.hasMatch() ? match.captured(1).toInt() : 0;
}

} // namespace

DesktopSoundServer::StreamRates DesktopSoundServer::streamRates(const QString& client) const {
  StreamRates rates;
  // Splitting at the header leaves one block per stream; the text before the first header is an
  // extra block that the name check skips.
  const QStringList inputs = pactl({ "list", "sink-inputs" }).split(QStringLiteral("Sink Input #"));
  for (const QString& input : inputs) {
    // When several streams carry that application name, the last one listed wins.
    if (!input.contains(QStringLiteral("application.name = \"%1\"").arg(client))) continue;
    rates.stream = listedRate(input);
    rates.resampler = listed(input, QStringLiteral("Resample method"));
    const QString sink = listed(input, QStringLiteral("Sink"));
    const QStringList sinks = pactl({ "list", "sinks" }).split(QStringLiteral("Sink #"));
    for (const QString& block : sinks)
      if (block.startsWith(sink + QLatin1Char('\n'))) rates.sink = listedRate(block);
  }
  return rates;
}

QString DesktopSoundServer::pactl(const QStringList& args, bool* ok) const {
  QProcess process;
  process.setProcessEnvironment(clientEnvironment());
  // Each call is its own pactl process with the client environment, so it reaches this server
  // whatever this process's own variables say.
  process.start("pactl", args);
  const bool done = process.waitForFinished(5000);
  if (!done) process.kill();
  // ok only for a normal exit with code 0 within five seconds; the output is returned either way,
  // possibly empty.
  if (ok) *ok = done && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
  return QString::fromUtf8(process.readAllStandardOutput());
}

void DesktopSoundServer::kill() {
  // QProcess::kill sends SIGKILL, as a crash would, and each process is waited for before the list
  // is cleared; the bus stays.
  for (auto& server : m_servers) {
    server->kill();
    server->waitForFinished(5000);
  }
  m_servers.clear();
}

void DesktopSoundServer::freeze() {
  for (auto& server : m_servers)
    ::kill(pid_t(server->processId()), SIGSTOP);
}

void DesktopSoundServer::freeze(const QString& program) {
  for (auto& server : m_servers)
    if (server->program() == program) ::kill(pid_t(server->processId()), SIGSTOP);
}

void DesktopSoundServer::thaw() {
  // Resumes every server, including any never frozen, on which SIGCONT has no effect.
  for (auto& server : m_servers)
    ::kill(pid_t(server->processId()), SIGCONT);
}

bool DesktopSoundServer::running() const {
  // True from a successful spawn until kill(); a server that exited by itself still counts.
  return !m_servers.empty();
}

QString DesktopSoundServer::runtimeDir() const {
  return m_runtime;
}

QString DesktopSoundServer::pulseServer() const {
  return "unix:" + m_runtime + "/pulse/native";
}

QProcessEnvironment DesktopSoundServer::clientEnvironment() const {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("PULSE_SERVER", pulseServer());
  // For PulseAudio the PipeWire runtime folder points at the unreachable path, so no PipeWire
  // server can be found from this environment.
  env.insert("PIPEWIRE_RUNTIME_DIR", m_kind == Kind::PipeWire ? m_runtime : kUnreachable);
  return env;
}

void DesktopSoundServer::useFromThisProcess() const {
  // Changes this process's own environment, so it can only affect connections made after the call.
  qputenv("PULSE_SERVER", pulseServer().toUtf8());
  qputenv("PIPEWIRE_RUNTIME_DIR",
      m_kind == Kind::PipeWire ? QFile::encodeName(m_runtime) : QByteArray(kUnreachable));
  qputenv("JACK_DEFAULT_SERVER", "jr-no-such-server");
  qputenv("JACK_NO_START_SERVER", "1");
  noAlsa();
}

QString DesktopSoundServer::log() const {
  QFile file(m_logPath);
  if (!file.open(QIODevice::ReadOnly)) return {};
  // Only the last 4000 bytes, enough for a failure message; empty when the log cannot be opened.
  return QString::fromUtf8(file.readAll().right(4000));
}

void DesktopSoundServer::unreachableFromThisProcess() {
  // The same variables as useFromThisProcess(), each pointed at a server that does not exist.
  qputenv("PULSE_SERVER", QByteArray("unix:") + kUnreachable);
  qputenv("PIPEWIRE_RUNTIME_DIR", kUnreachable);
  qputenv("JACK_DEFAULT_SERVER", "jr-no-such-server");
  qputenv("JACK_NO_START_SERVER", "1");
  noAlsa();
}
