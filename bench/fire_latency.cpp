// Fire latency and cut-over gap, side by side: Jinglerack's Player_Play against the two ways
// other players start a sound with GStreamer (a pipeline prerolled beforehand, and a source
// built at fire time in front of a sink that stays open). Everything is measured on the JACK output
// by a capture client of the bench, in JACK frames, on the server started by scripts/with-jack.
// Prints a Markdown section on stdout; progress goes to stderr.
#include "FireStats.h"
#include "GstPlayerPipeline.h"
#include "JackCapture.h"
#include "audio/engine/AudioEngine.h"
#include "audio/outputs/AudioOutputOptions.h"
#include "audio/player/MediaPlayer.h"
#include "triggers/Playback.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <cstdio>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <random>
#include <sndfile.h>

namespace {

// Name of the bench's capture client; kCapturePattern matches its input ports and is what the
// GStreamer players connect their sinks to.
const QString kCaptureClient = QStringLiteral("jr-bench-capture");
const QString kCapturePattern = kCaptureClient + QStringLiteral(":in_.*");
const QString kPlayerClient = QStringLiteral("jr-bench-player");
const QString kGstClient = QStringLiteral("jr-bench-gst");

// Progress goes to stderr so stdout holds only the Markdown section.
void progress(const QString& text) {
  std::cerr << text.toStdString() << std::endl;
}

// True only when the program finishes within 600,000 ms (10 minutes) with exit code 0; a program
// that fails to start also gives false.
bool run(const QString& program, const QStringList& arguments) {
  QProcess process;
  process.start(program, arguments);
  return process.waitForFinished(600000) && process.exitCode() == 0;
}

// A WAV holding one constant value, so that the cut between two of them shows in the capture.
QString constantWav(const QString& path, float value, double seconds) {
  // 48 kHz stereo 16-bit PCM filled with one value; libsndfile scales the floats, so 0.25 becomes
  // about a quarter of full scale. Ten seconds is 480,000 frames, 960,000 floats.
  SF_INFO info {};
  info.samplerate = 48000;
  info.channels = 2;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  SNDFILE* file = sf_open(path.toLocal8Bit().constData(), SFM_WRITE, &info);
  std::vector<float> frames(std::size_t(seconds * 48000) * 2, value);
  sf_writef_float(file, frames.data(), sf_count_t(frames.size() / 2));
  sf_close(file);
  return path;
}

class Bench {
 public:
  // The random generator has a fixed seed, so the sequence of fire delays repeats from run to run.
  Bench() : m_capture(kCaptureClient, 10.0), m_random(20240607) { }

  bool ready() const { return m_capture.isValid(); }
  int rate() const { return m_capture.sampleRate(); }
  unsigned period() const { return m_capture.periodFrames(); }
  JackCapture& capture() { return m_capture; }

  // Runs the event loop at least once even for 0 ms, sleeping 0.5 ms between passes.
  void pump(int ms) {
    QElapsedTimer timer;
    timer.start();
    do {
      QCoreApplication::processEvents();
      QThread::usleep(500);
    } while (timer.elapsed() < ms);
  }

  void waitForSilence() {
    // Needs four silent checks in a row, each after at least 2 ms of pumping; any sound resets the
    // count to 0. After 2000 tries it returns anyway, so a sound that never ends does not hang the
    // bench.
    for (int silentChecks = 0, tries = 0; silentChecks < 4 && tries < 2000; ++tries) {
      pump(2);
      silentChecks = m_capture.lastCycleSilent() ? silentChecks + 1 : 0;
    }
  }

  // Somewhere within the next two periods, so that fires land at every point of the cycle.
  void randomDelay() {
    // Upper bound is two periods in microseconds. Example: 256 frames at 48,000 Hz gives 2 × 256 ×
    // 1,000,000 / 48,000 = 10,666 µs.
    std::uniform_int_distribution<int> us(0, int(2 * period() * 1000000ull / unsigned(rate())));
    QThread::usleep(unsigned(us(m_random)));
  }

  // Milliseconds from the fire to its first sample on the JACK output.
  std::optional<double> fireLatency(const std::function<void()>& fire) {
    waitForSilence();
    randomDelay();
    m_capture.armFirstSound();
    // Taken after arming and right before fire(), so the call's own time is part of the latency;
    // start and heard are both on JackCapture's microsecond clock.
    const std::uint64_t start = JackCapture::nowUsecs();
    fire();
    std::uint64_t heard = 0;
    QElapsedTimer timer;
    timer.start();
    while (!m_capture.firstSound(&heard)) {
      // After 3 s with no sound the fire counts as failed, through the empty optional.
      if (timer.elapsed() > 3000) return std::nullopt;
      QThread::usleep(100);
    }
    return double(std::int64_t(heard - start)) / 1000.0;
  }

  // Milliseconds between the last sample of A at full level (+0.25) and the first of B
  // (-0.5) in what was captured, or nothing when the cut was not seen. B is there as soon as
  // the signal goes below zero: A fading out beside it cannot hide it.
  std::optional<double> cutGap() {
    // Scans forward for the first sample below -0.1 (B is -0.5), then backward from there for the
    // last above 0.2 (A is 0.25); the frames strictly between are the gap. Example at 48 kHz:
    // lastA 1000 and firstB 1001 give 0 ms; firstB 1049 gives 48 frames, 1.0 ms. A fading under
    // 0.2 counts as gone.
    const std::vector<float> left = m_capture.left();
    long long firstB = -1;
    for (std::size_t i = 0; i < left.size(); ++i)
      if (left[i] < -0.1f) {
        firstB = (long long)i;
        break;
      }
    if (firstB < 0) {
      std::cerr << "no B in " << left.size() << " frames\n";
      return std::nullopt;
    }
    long long lastA = -1;
    for (long long i = firstB - 1; i >= 0; --i)
      if (left[std::size_t(i)] > 0.2f) {
        lastA = i;
        break;
      }
    if (lastA < 0) {
      std::cerr << "no A before B at " << firstB << "\n";
      return std::nullopt;
    }
    return double(firstB - lastA - 1) * 1000.0 / rate();
  }

  // Order: silence, start A, wait up to 3000 pumps for A's first sound, 20 ms more so A is steady,
  // start recording, wait for two periods of A in the record, a random delay so the cut lands
  // anywhere in the cycle, cut to B, 80 ms to capture B, stop and measure.
  template <typename Start, typename Cut> std::optional<double> cutOver(Start startA, Cut cutToB) {
    waitForSilence();
    startA();
    m_capture.armFirstSound();
    std::uint64_t heard = 0;
    for (int i = 0; i < 3000 && !m_capture.firstSound(&heard); ++i)
      pump(1);
    pump(20);
    m_capture.start();
    // No event pumping here; frameCount grows from the capture's JACK thread.
    while (m_capture.frameCount() < 2 * period())
      QThread::usleep(200);
    randomDelay();
    cutToB();
    pump(80);
    m_capture.stop();
    return cutGap();
  }

 private:
  JackCapture m_capture;
  std::mt19937 m_random;
};

struct Row {
  std::string label;
  FireStats stats;
};

} // namespace

int main(int argc, char** argv) {
  // Only when the caller has not chosen a platform.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  // Without GStreamer and jackaudiosink every GStreamer row is skipped and a note says so.
  // GStreamer gets argc and argv before --fires is read.
  const bool haveGst
      = GstPlayerPipeline::initialise(&argc, &argv) && GstPlayerPipeline::available();
  int fires = 200;
  // The last --fires wins; zero, negatives and non-numbers (atoi gives 0) become 1. Cut-overs are
  // half the fires, at least one: 200 gives 100, 1 gives 1.
  for (int i = 1; i + 1 < argc; ++i)
    if (QByteArray(argv[i]) == "--fires") fires = std::max(1, atoi(argv[i + 1]));
  const int cuts = std::max(1, fires / 2);

  Bench bench;
  if (!bench.ready()) {
    std::cerr << "bench_fire_latency: no JACK server (run it under scripts/with-jack)\n";
    return 1;
  }

  QTemporaryDir dir;
  // Five minutes so no file ends by itself during a fire.
  progress("bench_fire_latency: making 5-minute test files");
  const QString wav48 = dir.filePath("noise48.wav"), wav44 = dir.filePath("noise44.wav");
  const QString mp3 = dir.filePath("noise44.mp3");
  const QStringList synth = { "synth", "5:00", "whitenoise", "vol", "0.3" };
  if (!run("sox", QStringList { "-D", "-n", "-r", "48000", "-c", "2", "-b", "16", wav48 } + synth)
      || !run(
          "sox", QStringList { "-D", "-n", "-r", "44100", "-c", "2", "-b", "16", wav44 } + synth)
      || !run("lame", { "--quiet", "-b", "192", wav44, mp3 })) {
    std::cerr << "bench_fire_latency: sox or lame failed\n";
    return 1;
  }
  // A at +0.25 and B at -0.5 sit on either side of cutGap's thresholds; A's 10 s outlasts the wait
  // before the cut.
  const QString cutA = constantWav(dir.filePath("a.wav"), 0.25f, 10);
  const QString cutB = constantWav(dir.filePath("b.wav"), -0.5f, 2);
  // The order and the count of three matter: the ratios at the end find the GStreamer rows by
  // index.
  const struct {
    const char* name;
    QString path;
  } files[] = { { "48 kHz WAV", wav48 }, { "44.1 kHz WAV", wav44 }, { "44.1 kHz MP3", mp3 } };

  AudioOutputOptions output;
  output.backend = AudioOutputOptions::Backend::Jack;
  output.clientName = kPlayerClient;
  // The bench connects the players to the capture itself with connectFrom.
  output.connectOutputs = false;
  // The program's player keeps the first part of each card's file ready (Prepare); a second
  // player that opens every file at fire time shows what that cache is worth.
  TMediaPlayer player(output);
  // The cold player differs only in its client name and in keeping no prepared files.
  AudioOutputOptions coldOutput = output;
  coldOutput.clientName = kPlayerClient + QStringLiteral("-cold");
  coldOutput.preparedFiles = 0;
  TMediaPlayer coldPlayer(coldOutput);
  // Both players must reach the capture, or no fire of theirs could be heard.
  if (!player.hasOutput() || !coldPlayer.hasOutput() || !bench.capture().connectFrom(kPlayerClient)
      || !bench.capture().connectFrom(coldOutput.clientName)) {
    std::cerr << "bench_fire_latency: the player has no JACK output\n";
    return 1;
  }
  Playback playback(player);
  Playback coldPlayback(coldPlayer);
  playback.SetPlayerTimeFormat();
  coldPlayback.SetPlayerTimeFormat();
  // Only the first player prepares the files; the cold one opens them at fire time.
  for (const auto& file : files)
    player.Prepare(file.path);
  bench.pump(200);

  std::vector<Row> latency, gaps;
  FireStats callTime, coldCallTime;
  // Times Player_Play alone, from just before the call to its return, inside the fire; each fire
  // is stopped so the next silence wait is short. An empty latency counts as a failure.
  const auto fireAll
      = [&](Playback& through, const QString& path, FireStats& calls, const std::string& label) {
          Row row { label, {} };
          for (int i = 0; i < fires; ++i) {
            QElapsedTimer call;
            const auto ms = bench.fireLatency([&] {
              call.start();
              through.Player_Play(path);
              calls.values.push_back(double(call.nsecsElapsed()) / 1e6);
            });
            ms ? row.stats.values.push_back(*ms) : void(++row.stats.failures);
            through.Player_Stop();
          }
          return row;
        };
  for (const auto& file : files) {
    progress(QStringLiteral("  Player_Play, %1").arg(file.name));
    latency.push_back(fireAll(
        playback, file.path, callTime, std::string("Jinglerack `Player_Play`, ") + file.name));
  }
  std::vector<Row> coldLatency;
  for (const auto& file : files) {
    progress(QStringLiteral("  Player_Play without prepared files, %1").arg(file.name));
    coldLatency.push_back(fireAll(coldPlayback, file.path, coldCallTime,
        std::string("Jinglerack, file opened at fire time, ") + file.name));
  }
  {
    progress("  Player_Play cut-over");
    Row row { "Jinglerack `Player_Play` A then B", {} };
    // Cut-overs are measured only on the player with prepared files.
    for (int i = 0; i < cuts; ++i) {
      const auto gap
          = bench.cutOver([&] { playback.Player_Play(cutA); }, [&] { playback.Player_Play(cutB); });
      gap ? row.stats.values.push_back(*gap) : void(++row.stats.failures);
      playback.Player_Stop();
    }
    gaps.push_back(row);
  }

  FireStats prerollTime;
  // One sink, one JACK client, for the whole run, as our player keeps its output.
  std::unique_ptr<GstSwappingPlayer> swappingPlayer;
  if (haveGst) {
    // One swapping player for the whole run; if it is not valid the bench exits with 1 even though
    // the Jinglerack rows were measured.
    swappingPlayer = std::make_unique<GstSwappingPlayer>(kGstClient + "-swap", kCapturePattern);
    if (!swappingPlayer->isValid()) {
      std::cerr << "bench_fire_latency: GStreamer has no playbin or jackaudiosink\n";
      return 1;
    }
  }
  GstSwappingPlayer* swapping = swappingPlayer.get();
  if (haveGst) {
    for (const auto& file : files) {
      progress(QStringLiteral("  GStreamer prerolled, %1").arg(file.name));
      Row prerolled { std::string("GStreamer prerolled, ") + file.name, {} };
      for (int i = 0; i < fires; ++i) {
        // A new pipeline for each fire, timed from building to the end of preroll; a failed build
        // or preroll skips the fire and counts as a failure. The pipeline is destroyed at the end
        // of each pass.
        GstPlayerPipeline pipeline(file.path, kGstClient, kCapturePattern);
        QElapsedTimer timer;
        timer.start();
        if (!pipeline.isValid() || !pipeline.preroll()) {
          ++prerolled.stats.failures;
          continue;
        }
        prerollTime.values.push_back(double(timer.nsecsElapsed()) / 1e6);
        const auto ms = bench.fireLatency([&] { pipeline.play(); });
        ms ? prerolled.stats.values.push_back(*ms) : void(++prerolled.stats.failures);
      }
      latency.push_back(prerolled);

      progress(QStringLiteral("  GStreamer built at fire time, %1").arg(file.name));
      Row atFire { std::string("GStreamer built at fire time, ") + file.name, {} };
      for (int i = 0; i < fires; ++i) {
        const auto ms = bench.fireLatency([&] { swapping->fire(file.path); });
        ms ? atFire.stats.values.push_back(*ms) : void(++atFire.stats.failures);
        swapping->stop();
      }
      latency.push_back(atFire);
    }
    progress("  GStreamer cut-overs");
    Row prerolledCut { "GStreamer prerolled A then B", {} },
        atFireCut { "GStreamer built at fire time A then B", {} };
    for (int i = 0; i < cuts; ++i) {
      std::unique_ptr<GstPlayerPipeline> a, b;
      // Both pipelines are built and B prerolled inside the start step, so the cut itself is only
      // B's play and A's stop.
      auto gap = bench.cutOver(
          [&] {
            a = std::make_unique<GstPlayerPipeline>(cutA, kGstClient + "a", kCapturePattern);
            b = std::make_unique<GstPlayerPipeline>(cutB, kGstClient + "b", kCapturePattern);
            b->preroll();
            a->play();
          },
          [&] {
            // B is asked to play before A is told to stop, so that A goes on while B starts.
            b->play();
            a->stop();
          });
      gap ? prerolledCut.stats.values.push_back(*gap) : void(++prerolledCut.stats.failures);
      a.reset();
      b.reset();
      gap = bench.cutOver([&] { swapping->fire(cutA); }, [&] { swapping->fire(cutB); });
      gap ? atFireCut.stats.values.push_back(*gap) : void(++atFireCut.stats.failures);
      swapping->stop();
    }
    gaps.push_back(prerolledCut);
    gaps.push_back(atFireCut);
  }

  // Example: 256 frames at 48,000 Hz gives 5.33 ms a period and a p99 target of 7.33 ms.
  const double periodMs = bench.period() * 1000.0 / bench.rate();
  std::printf("## Fire latency and cut-over\n\n");
  std::printf("JACK dummy driver, %u frames at %d Hz (%.2f ms per period), server %s; target "
              "p99 %.2f ms (one period + 2 ms). Milliseconds, from the call to the first sample of "
              "the file on the JACK output, fires at random points of the cycle.\n\n",
      bench.period(), bench.rate(), periodMs,
      bench.capture().serverRealtime() ? "real-time" : "not real-time", periodMs + 2.0);
  std::printf("| Fire | n | median | p95 | p99 | failed |\n|---|---|---|---|---|---|\n");
  for (const Row& row : latency)
    std::printf("%s\n", row.stats.row(row.label).c_str());
  for (const Row& row : coldLatency)
    std::printf("%s\n", row.stats.row(row.label).c_str());
  std::printf("\nCut-over: silence between the last sample of A at full level and the first of "
              "B, ms (0: B starts in the frame after A's last full one; A then fades out beside "
              "B for %d ms).\n\n",
      AudioEngine::kFadeMs);
  std::printf("| Cut | n | median | p95 | p99 | failed |\n|---|---|---|---|---|---|\n");
  for (const Row& row : gaps)
    std::printf("%s\n", row.stats.row(row.label).c_str());
  std::printf("\nTime spent inside `Player_Play` (close, open, play): median %.2f ms, p99 %.2f ms "
              "with prepared files; median %.2f ms, p99 %.2f ms opening at fire time.\n",
      callTime.median(), callTime.percentile(99), coldCallTime.median(),
      coldCallTime.percentile(99));
  if (haveGst) {
    std::printf("GStreamer preroll per card (build to PAUSED): median %.1f ms, p99 %.1f ms.\n\n",
        prerollTime.median(), prerollTime.percentile(99));
    std::printf("Ratios (GStreamer / Jinglerack):\n\n");
    // latency holds the three Jinglerack rows first, then a prerolled and a built-at-fire-time row
    // for each file, so file f's are 3 + 2f and 4 + 2f; for the MP3 (f = 2) that is 7 and 8. A
    // ratio above 1 means GStreamer was slower.
    for (std::size_t f = 0; f < std::size(files); ++f) {
      const FireStats& ours = latency[f].stats;
      const FireStats& prerolled = latency[3 + 2 * f].stats;
      const FireStats& atFire = latency[4 + 2 * f].stats;
      std::printf("- %s: prerolled p99 %.2fx, built at fire time median %.1fx\n", files[f].name,
          prerolled.percentile(99) / ours.percentile(99), atFire.median() / ours.median());
    }
  } else {
    std::printf("\nGStreamer (with jackaudiosink) is not available: its rows are missing.\n");
  }
  std::printf("\n");
  return 0;
}
