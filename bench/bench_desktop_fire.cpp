// The program's outputs on the desktop's sound servers side by side with JACK: a fire
// (Player_Play, as every firing path ends) to the first sample at the sink, the output's idle
// cost, and how long it takes to come back after its server was killed. PipeWire (with
// WirePlumber and pipewire-pulse) and PulseAudio are started by the bench on a null sink, as the
// unprivileged user "nobody" in a private runtime folder, and heard on the sink's monitor;
// `pw-play` and `paplay` of the same file, started at the fire, are the systems' own reference.
// JACK runs on a private dummy server and is heard by a capture client in its graph.
// Prints a Markdown section on stdout; progress goes to stderr.
#include "DesktopSoundServer.h"
#include "FireStats.h"
#include "JackCapture.h"
#include "PrivateJackServer.h"
#include "SampleStats.h"
#include "SinkMonitor.h"
#include "audio/outputs/AudioOutputOptions.h"
#include "audio/player/MediaPlayer.h"
#include "triggers/Playback.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <functional>
#include <iostream>
#include <optional>

namespace {

using Clock = std::chrono::steady_clock;
// Number of kill-and-restart cycles in each recovery row; it is also printed in the recovery
// table's description.
constexpr int kRecoveryRounds = 5;
// How long idleRow sleeps, and the divisor that turns the process's CPU seconds into a share of
// one core.
constexpr int kIdleSeconds = 5;

void progress(const QString& text) {
  std::cerr << text.toStdString() << std::endl;
}

// Lets the event loop run for `ms`, or until `done` holds.
bool pump(int ms, const std::function<bool()>& done = {}) {
  // The condition is checked before each pass of the event loop. Each pass handles events for at
  // most 1 ms, then sleeps 200 µs, so one pass of the loop takes roughly a millisecond.
  QElapsedTimer clock;
  clock.start();
  while (clock.elapsed() < ms) {
    if (done && done()) return true;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    QThread::usleep(200);
  }
  // After the time runs out, `done` is asked once more, so a condition that became true during the
  // last pass still counts. With no `done`, pump always returns false.
  return done && done();
}

double msSince(Clock::time_point start, Clock::time_point end) {
  return std::chrono::duration<double, std::milli>(end - start).count();
}

// CPU time of every thread in the process, not wall time. For example, 0.1 s of CPU over the 5
// idle seconds gives 2 %.
double processCpuSeconds() {
  timespec t {};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// Each run appends its rows here, and main prints all three tables only after every run has
// finished.
struct Rows {
  std::vector<std::pair<std::string, FireStats>> fires;
  std::vector<std::string> idle, recovery;
};

// `fire` starts a sound; `heardAfter` says how long after `start` it reached the ear.
FireStats measureFires(int fires, const std::function<void()>& arm,
    const std::function<void()>& fire, const std::function<std::optional<double>()>& heard,
    const std::function<void()>& stop) {
  FireStats stats;
  for (int i = 0; i < fires; ++i) {
    // Arming comes before the fire, so the sink only reports sound that starts after this arm and
    // not the tail of the last round.
    arm();
    fire();
    std::optional<double> ms;
    // The assignment inside the lambda keeps the last answer from `heard`. If nothing is heard
    // within 3 s, `ms` stays empty and the fire counts as a failure.
    pump(3000, [&] { return (ms = heard()).has_value(); });
    ms ? stats.values.push_back(*ms) : void(++stats.failures);
    if (qEnvironmentVariableIsSet("JR_BENCH_VERBOSE"))
      std::cerr << "    fire " << i << ": " << (ms ? *ms : -1.0) << " ms\n";
    stop();
    // Gap after the stop, before the next round is armed.
    pump(150);
  }
  return stats;
}

std::string idleRow(const std::string& label, TMediaPlayer& player) {
  // Lets pending events settle first. The sleep then blocks this thread, so the CPU counted comes
  // from the process's other threads.
  pump(500);
  const double before = processCpuSeconds();
  QThread::sleep(kIdleSeconds);
  const double percent = (processCpuSeconds() - before) / kIdleSeconds * 100.0;
  char line[200];
  std::snprintf(line, sizeof line, "| %s (%s) | %.2f %% |", label.c_str(),
      player.outputName().toStdString().c_str(), percent);
  return line;
}

// Kills the server while a card plays and starts it again, `rounds` times: how long until the
// loss shows, and until the output is back once the server answers again.
std::string recoveryRow(const std::string& label, TMediaPlayer& player, Playback& playback,
    const QString& file, const std::function<void()>& kill, const std::function<bool()>& restart,
    const std::function<bool()>& nextFireHeard) {
  std::vector<double> lost, back, serverStart;
  int heard = 0, failures = 0;
  for (int round = 0; round < kRecoveryRounds; ++round) {
    playback.Player_Play(file);
    // Gives the card time to be playing when the server dies.
    pump(300);
    const auto killed = Clock::now();
    kill();
    // If the loss never shows within 10 s, the round counts as a failure and restart is skipped.
    if (!pump(10000, [&] { return !player.hasOutput(); })) {
      ++failures;
      continue;
    }
    lost.push_back(msSince(killed, Clock::now()));
    const auto restarted = Clock::now();
    // A server that fails to restart ends all remaining rounds, since later rounds would have
    // nothing to reconnect to.
    if (!restart()) {
      progress("  the server did not start again");
      ++failures;
      break;
    }
    const auto ready = Clock::now();
    serverStart.push_back(msSince(restarted, ready));
    if (!pump(10000, [&] { return player.hasOutput(); })) {
      ++failures;
      continue;
    }
    // Measured from `restarted`, not `ready`, so the time includes the server's own start.
    back.push_back(msSince(restarted, Clock::now()));
    if (nextFireHeard()) ++heard;
  }
  const SampleStats l = statsOf(lost), b = statsOf(back), s = statsOf(serverStart);
  char line[300];
  std::snprintf(line, sizeof line, "| %s | %zu | %.0f | %.0f | %.0f | %.0f | %.0f | %d | %d |",
      label.c_str(), back.size(), l.median, l.max, s.median, b.median, b.max, heard, failures);
  return line;
}

void desktopRun(DesktopSoundServer::Kind kind, const QString& file, int fires, Rows& rows) {
  const bool pipewire = kind == DesktopSoundServer::Kind::PipeWire;
  const std::string name = pipewire ? "PipeWire" : "PulseAudio";
  progress(QStringLiteral("bench_desktop_fire: %1").arg(QString::fromStdString(name)));
  DesktopSoundServer server(kind);
  QString why;
  if (!server.start(&why)) {
    progress("  the server did not start: " + why);
    return;
  }
  server.useFromThisProcess();
  {
    TMediaPlayer player;
    if (!player.hasOutput()) {
      progress("  the program found no output: " + player.outputProblem());
      return;
    }
    Playback playback(player);
    playback.SetPlayerTimeFormat();
    // Prepared once up front, as the program keeps its cards' files, so the fires do not pay for
    // opening the file.
    player.Prepare(file);
    auto monitor
        = std::make_unique<SinkMonitor>(server.pulseServer(), DesktopSoundServer::monitorSource());
    // As in a show, the output runs a while before the first fire: PulseAudio's null sink,
    // idle before, takes its whole 2 s block before it follows a new stream's latency.
    pump(2500);
    // Shared by the fire lambdas, which set it at the fire, and `heard`, which reads it.
    Clock::time_point start;
    const auto arm = [&] { monitor->armFirstSound(); };
    const auto heard = [&]() -> std::optional<double> {
      Clock::time_point when;
      if (!monitor->firstSound(&when)) return std::nullopt;
      return msSince(start, when);
    };
    progress("  the program's Player_Play");
    rows.fires.emplace_back("Jinglerack on " + name + " (" + player.outputName().toStdString()
            + " output, " + std::to_string(player.outputSampleRate()) + " Hz)",
        measureFires(
            fires, arm,
            [&] {
              start = Clock::now();
              playback.Player_Play(file);
            },
            heard, [&] { playback.Player_Stop(); }));
    const QString tool = pipewire ? "pw-play" : "paplay";
    progress("  " + tool);
    QProcess reference;
    // The reference tool gets the private server's client environment, so it plays on the same
    // null sink that the monitor hears.
    reference.setProcessEnvironment(server.clientEnvironment());
    rows.fires.emplace_back("`" + tool.toStdString() + "` on " + name + " (process start included)",
        measureFires(
            fires, arm,
            [&] {
              start = Clock::now();
              reference.start(tool, { file });
            },
            heard,
            [&] {
              reference.kill();
              // Waits up to 5 s for the tool to exit, so the next round's fire starts a fresh
              // process.
              reference.waitForFinished(5000);
            }));
    progress("  idle");
    // The monitor is dropped before idleRow, so its own work stays out of the process CPU time
    // being measured.
    monitor.reset();
    rows.idle.push_back(idleRow("Jinglerack on " + name, player));
    progress("  recovery");
    rows.recovery.push_back(recoveryRow(
        "Jinglerack on " + name + " (server killed with SIGKILL)", player, playback, file,
        [&] { server.kill(); },
        [&] {
          QString why;
          const bool started = server.start(&why);
          if (!started) progress("  " + why);
          return started;
        },
        [&] {
          // A new monitor is opened on the restarted server for each check.
          SinkMonitor ear(server.pulseServer(), DesktopSoundServer::monitorSource());
          ear.armFirstSound();
          playback.Player_Play(file);
          // A null time pointer: only whether sound arrived matters here, not when.
          const bool ok = pump(3000, [&] { return ear.firstSound(nullptr); });
          playback.Player_Stop();
          return ok;
        }));
  }
  DesktopSoundServer::unreachableFromThisProcess();
}

void jackRun(const QString& file, int fires, Rows& rows) {
  progress("bench_desktop_fire: JACK");
  const QByteArray previous = qgetenv("JACK_DEFAULT_SERVER");
  qputenv("JACK_NO_START_SERVER", "1");
  {
    // The server lives for this block, so it is torn down before the environment is restored.
    PrivateJackServer jack;
    AudioOutputOptions options;
    options.backend = AudioOutputOptions::Backend::Jack;
    options.clientName = QStringLiteral("jr-bench-desktop");
    options.connectOutputs = false;
    TMediaPlayer player(options);
    auto capture = std::make_unique<JackCapture>(QStringLiteral("jr-bench-desktop-ear"));
    if (!player.hasOutput() || !capture->isValid() || !capture->connectFrom(options.clientName)) {
      progress("  no JACK output");
      return;
    }
    Playback playback(player);
    playback.SetPlayerTimeFormat();
    player.Prepare(file);
    // Microseconds on the same clock as JackCapture's timestamps. For example, a first sound 5,300
    // µs after `start` gives 5.3 ms.
    std::uint64_t start = 0;
    rows.fires.emplace_back("Jinglerack on JACK (dummy driver, 256 frames, no real-time)",
        measureFires(
            fires, [&] { capture->armFirstSound(); },
            [&] {
              start = JackCapture::nowUsecs();
              playback.Player_Play(file);
            },
            [&]() -> std::optional<double> {
              std::uint64_t usecs = 0;
              if (!capture->firstSound(&usecs)) return std::nullopt;
              return double(usecs - start) / 1000.0;
            },
            [&] { playback.Player_Stop(); }));
    rows.idle.push_back(idleRow("Jinglerack on JACK", player));
    // Released after the idle measurement and before the server is stopped. Each recovery check
    // opens its own client under the same name.
    capture.reset();
    rows.recovery.push_back(recoveryRow(
        "Jinglerack on JACK (jackd stopped with SIGTERM)", player, playback, file,
        [&] { jack.stop(); }, [&] { return jack.start(); },
        [&] {
          JackCapture ear(QStringLiteral("jr-bench-desktop-ear"));
          if (!ear.isValid() || !ear.connectFrom(options.clientName)) return false;
          ear.armFirstSound();
          playback.Player_Play(file);
          std::uint64_t usecs = 0;
          const bool ok = pump(3000, [&] { return ear.firstSound(&usecs); });
          playback.Player_Stop();
          return ok;
        }));
  }
  qputenv("JACK_DEFAULT_SERVER", previous);
}

} // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  // At least one fire. A non-numeric `--fires` value makes atoi return 0, which becomes 1.
  int fires = 50;
  QByteArray only; // --only pipewire|pulseaudio|jack
  // Each flag needs a following value; a flag given as the last argument is ignored.
  for (int i = 1; i + 1 < argc; ++i) {
    if (QByteArray(argv[i]) == "--fires") fires = std::max(1, atoi(argv[i + 1]));
    if (QByteArray(argv[i]) == "--only") only = argv[i + 1];
  }

  // The folder and the tone file inside it are removed when `dir` is destroyed at the end of main.
  QTemporaryDir dir;
  const QString file = dir.filePath("tone.wav");
  QProcess sox;
  // Writes a 3 s, 440 Hz stereo sine at 48 kHz, 16-bit, at half volume.
  sox.start("sox",
      { "-n", "-r", "48000", "-c", "2", "-b", "16", file, "synth", "3", "sine", "440", "vol",
          "0.5" });
  // If sox fails to finish within 60 s or exits non-zero, the bench stops before any server is
  // started.
  if (!sox.waitForFinished(60000) || sox.exitCode() != 0) {
    std::cerr << "bench_desktop_fire: sox failed\n";
    return 1;
  }
  Rows rows;
  // Called before any run, as it is again after each desktop run.
  DesktopSoundServer::unreachableFromThisProcess();
  // With no `--only`, all three runs go in order: PipeWire, PulseAudio, then JACK.
  if (only.isEmpty() || only == "pipewire")
    desktopRun(DesktopSoundServer::Kind::PipeWire, file, fires, rows);
  if (only.isEmpty() || only == "pulseaudio")
    desktopRun(DesktopSoundServer::Kind::PulseAudio, file, fires, rows);
  if (only.isEmpty() || only == "jack") jackRun(file, fires, rows);

  std::cout << "## Desktop outputs: fire to sound, idle cost, recovery (bench_desktop_fire)\n\n"
            << "A 440 Hz WAV (48 kHz) fired " << fires
            << " times with `Player_Play` (prepared, as the program keeps its cards' files), "
               "stopped 150 ms later each time. PipeWire 0.3 with WirePlumber and "
               "pipewire-pulse, and PulseAudio, each on a null sink, run as `nobody` and are "
               "heard on the sink's monitor through libpulse in 5 ms fragments (the monitor's "
               "own delay is in every row of that server, the references' too); JACK is heard "
               "by a capture client in its graph.\n\n"
            << "| Fire to first sample (ms) | n | median | p95 | p99 | missed |\n"
            << "|---|---|---|---|---|---|\n";
  // Each FireStats formats its own table row under its label.
  for (const auto& [label, stats] : rows.fires)
    std::cout << stats.row(label) << "\n";
  std::cout << "\nIdle: the output open, nothing playing, the program's CPU over " << kIdleSeconds
            << " s (all its threads).\n\n"
            << "| Output | CPU (% of a core) |\n|---|---|\n";
  for (const auto& row : rows.idle)
    std::cout << row << "\n";
  std::cout << "\nRecovery: the server killed while a card plays, then started again ("
            << kRecoveryRounds
            << " rounds). Lost: kill to the program's output gone; server start: the server "
               "started again to its answering with the null sink the default (PulseAudio, "
               "PipeWire with WirePlumber and pipewire-pulse, jackd); back: the server started "
               "again to the program's output open again (the server's own start included); "
               "heard: the next fire heard at the sink.\n\n"
            << "| Output | rounds | lost median (ms) | lost max | server start median (ms) | "
               "back median (ms) | back max | heard | failures |\n"
               "|---|---|---|---|---|---|---|---|---|\n";
  for (const auto& row : rows.recovery)
    std::cout << row << "\n";
  // Flushes the report before the temporary folder and the application are torn down.
  std::cout << std::flush;
  return 0;
}
