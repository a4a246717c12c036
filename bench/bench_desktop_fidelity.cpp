// What PulseAudio does to the program's sound on the way to its sink, beside `paplay` of the same
// file: 48 kHz sines (1 kHz and 18 kHz, −6 dBFS, 16-bit) played to a 48 kHz null sink of a
// server whose default rate is 44.1 kHz, and recorded from the sink's monitor at 48 kHz. A stream
// opened at the server's default rate would be converted to 44.1 kHz by the program and back to
// 48 kHz by the server; at the sink's rate nothing is converted. For each: the level of the
// tone heard against the file's, and its THD+N (everything but the tone, against the tone).
// Prints a Markdown section on stdout; progress goes to stderr.
#include "AudioFixtures.h"
#include "DesktopSoundServer.h"
#include "SinkMonitor.h"
#include "audio/engine/AudioEngine.h"
#include "audio/player/MediaPlayer.h"
#include "triggers/Playback.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <functional>
#include <iostream>

namespace {

constexpr int kRate = 48000;
constexpr double kAmplitude = 0.5;
constexpr int kSeconds = 3;
constexpr char kSink[] = "jr_48";

bool pump(int ms, const std::function<bool()>& done = {}) {
  QElapsedTimer clock;
  clock.start();
  while (clock.elapsed() < ms) {
    if (done && done()) return true;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QThread::msleep(2);
  }
  return done && done();
}

struct Reading {
  bool ok = false;
  double levelDb = 0; // the tone's amplitude against the file's, median of the blocks
  double thdnDb = 0; // the rest against the tone, median of the blocks without a gap
  double worstThdnDb = 0;
  int gaps = 0; // runs of silence inside the tone: the stream ran dry
};

constexpr std::size_t kBlock = kRate / 20; // 50 ms
constexpr int kBlocks = 40;
constexpr std::size_t kGapFrames = 8;

struct BlockFit {
  double amplitude = 0;
  double thdnDb = 0;
};

// Fits a·sin + b·cos + c at `hz` to one block (least squares), and compares the rest with the
// tone. Block by block, so that a gap (which delays all that follows) spoils only its block.
BlockFit fitBlock(const float* x, double hz) {
  std::array<std::array<double, 4>, 3> m {}; // normal equations, the right-hand side last
  for (std::size_t i = 0; i < kBlock; ++i) {
    const double t = 2 * M_PI * hz * double(i) / kRate;
    const double basis[3] = { std::sin(t), std::cos(t), 1.0 };
    for (int row = 0; row < 3; ++row) {
      for (int col = 0; col < 3; ++col)
        m[row][col] += basis[row] * basis[col];
      m[row][3] += basis[row] * x[i];
    }
  }
  for (int pivot = 0; pivot < 3; ++pivot) // Gauss–Jordan: the system is well conditioned
    for (int row = 0; row < 3; ++row) {
      if (row == pivot) continue;
      const double f = m[row][pivot] / m[pivot][pivot];
      for (int col = 0; col < 4; ++col)
        m[row][col] -= f * m[pivot][col];
    }
  const double a = m[0][3] / m[0][0], b = m[1][3] / m[1][1], c = m[2][3] / m[2][2];
  double rest = 0;
  for (std::size_t i = 0; i < kBlock; ++i) {
    const double t = 2 * M_PI * hz * double(i) / kRate;
    const double e = x[i] - (a * std::sin(t) + b * std::cos(t) + c);
    rest += e * e;
  }
  BlockFit fit;
  fit.amplitude = std::hypot(a, b);
  fit.thdnDb = 20 * std::log10(std::sqrt(rest / kBlock) / (fit.amplitude / std::sqrt(2.0)));
  return fit;
}

// Runs of kGapFrames or more silent frames in `x`.
int gapsIn(const float* x, std::size_t n) {
  int gaps = 0;
  std::size_t run = 0;
  for (std::size_t i = 0; i < n; ++i) {
    run = std::fabs(x[i]) < 1e-4f ? run + 1 : 0;
    if (run == kGapFrames) ++gaps;
  }
  return gaps;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// Two seconds of the tone, from a quarter of a second after it began.
Reading measure(const std::vector<float>& left, double hz) {
  Reading r;
  std::size_t onset = 0;
  while (onset < left.size() && std::fabs(left[onset]) < 0.05f)
    ++onset;
  const std::size_t from = onset + kRate / 4;
  if (from + kBlocks * kBlock > left.size()) return r;
  std::vector<double> levels, thdn;
  for (int block = 0; block < kBlocks; ++block) {
    const float* x = left.data() + from + block * kBlock;
    const int gaps = gapsIn(x, kBlock);
    r.gaps += gaps;
    if (gaps) continue;
    const BlockFit fit = fitBlock(x, hz);
    levels.push_back(20 * std::log10(fit.amplitude / kAmplitude));
    thdn.push_back(fit.thdnDb);
  }
  r.ok = !thdn.empty();
  r.levelDb = median(levels);
  r.thdnDb = median(thdn);
  r.worstThdnDb = thdn.empty() ? 0 : *std::max_element(thdn.begin(), thdn.end());
  return r;
}

// Plays with `start` and records the sink until the tone has sounded for two seconds.
Reading heard(const DesktopSoundServer& server, double hz, const std::function<void()>& start,
    const std::function<void()>& stop) {
  SinkMonitor monitor(server.pulseServer(), DesktopSoundServer::monitorSource(kSink));
  if (!monitor.isValid()) return {};
  pump(300);
  start();
  pump(2800);
  const Reading r = measure(monitor.left(), hz);
  stop();
  pump(300);
  return r;
}

std::string row(const char* who, int hz, const Reading& r) {
  char line[200];
  if (!r.ok)
    std::snprintf(line, sizeof line, "| %s | %d Hz | not heard | | | |", who, hz);
  else
    std::snprintf(line, sizeof line, "| %s | %d Hz | %+.2f dB | %.1f dB | %.1f dB | %d |", who, hz,
        r.levelDb, r.thdnDb, r.worstThdnDb, r.gaps);
  return line;
}

} // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QTemporaryDir dir;
  DesktopSoundServer::Options options;
  options.sampleRate = 44100; // the server's default rate, and its first sink's
  DesktopSoundServer server(DesktopSoundServer::Kind::PulseAudio, options);
  QString why;
  if (!server.start(&why) || !server.addSink(kSink, kRate)) {
    std::cerr << "bench_desktop_fidelity: no PulseAudio: " << why.toStdString() << "\n";
    return 1;
  }
  server.useFromThisProcess();
  std::vector<std::string> rows;
  {
    TMediaPlayer player;
    Playback playback(player);
    const std::uint64_t taken = player.engine().framesTaken();
    pump(5000, [&] { return player.engine().framesTaken() > taken + 8192; });
    std::cerr << "bench_desktop_fidelity: the program's stream at " << player.outputSampleRate()
              << " Hz\n";
    for (const int hz : { 1000, 18000 }) {
      const QString file = AudioFixtures::synth(dir.path(), QStringLiteral("%1.wav").arg(hz), kRate,
          2, { QString::number(kSeconds), "sine", QString::number(hz), "vol", "0.5" });
      rows.push_back(row("Jinglerack", hz,
          heard(
              server, hz, [&] { playback.Player_Play(file); }, [&] { playback.Player_Stop(); })));
      QProcess paplay;
      paplay.setProcessEnvironment(server.clientEnvironment());
      rows.push_back(row("paplay", hz,
          heard(
              server, hz,
              [&] {
                paplay.start("paplay", { "-d", kSink, file });
              },
              [&] {
                paplay.kill();
                paplay.waitForFinished(3000);
              })));
    }
  }
  DesktopSoundServer::unreachableFromThisProcess();
  std::cout << "## PulseAudio: the sound at the sink beside paplay\n\n"
               "48 kHz sines at −6 dBFS (16-bit WAV) to a 48 kHz null sink of a PulseAudio whose "
               "default rate is 44.1 kHz, recorded from the sink's monitor; level against the "
               "file's and THD+N (median and worst) over the 50 ms blocks of two seconds of tone "
               "that hold no gap; gaps: runs of silence inside the tone (the stream ran dry).\n\n"
               "| Player | Tone | Level | THD+N | worst | Gaps |\n|---|---|---|---|---|---|\n";
  for (const std::string& line : rows)
    std::cout << line << "\n";
  return 0;
}
