/*
 * Helpers that build test audio by running sox and lame as child processes, read audio files back
 * as float samples, name JACK clients, search runs of samples, and rerun this test program with
 * every audio server pointed at nowhere. Every external tool goes through run(), which turns a
 * timeout or a nonzero exit into an exception carrying the tool's stderr, so a test fails at the
 * step that broke.
 */
#include "AudioFixtures.h"

#include <QCoreApplication>
#include <QProcess>
#include <algorithm>
#include <atomic>
#include <sndfile.h>
#include <stdexcept>

namespace AudioFixtures {

namespace {

void run(const QString& program, const QStringList& arguments) {
  QProcess process;
  process.start(program, arguments);
  // Waits at most one minute; a timeout and a nonzero exit code both throw, with the command line
  // and whatever the tool wrote to stderr in the message.
  if (!process.waitForFinished(60000) || process.exitCode() != 0)
    throw std::runtime_error(QStringLiteral("%1 %2 failed: %3")
                                 .arg(program, arguments.join(' '),
                                     QString::fromLocal8Bit(process.readAllStandardError()))
                                 .toStdString());
}

} // namespace

QString synth(
    const QString& dir, const QString& name, int rate, int channels, const QStringList& synthArgs) {
  const QString path = dir + '/' + name;
  run(QStringLiteral("sox"),
      QStringList { "-D", "-n", "-r", QString::number(rate), "-c", QString::number(channels), "-b",
          "16", path, "synth" }
          + synthArgs);
  return path;
}

QString encodeMp3(const QString& wav, const QString& mp3) {
  run(QStringLiteral("lame"), { "--quiet", "-b", "128", wav, mp3 });
  return mp3;
}

Stereo decode(const QString& path) {
  SF_INFO info {};
  SNDFILE* file = sf_open(path.toLocal8Bit().constData(), SFM_READ, &info);
  if (!file) throw std::runtime_error("cannot decode " + path.toStdString());
  // Normalised float reading gives samples in -1..1 whatever the file's bit depth.
  sf_command(file, SFC_SET_NORM_FLOAT, nullptr, SF_TRUE);
  std::vector<float> frames(std::size_t(info.frames) * std::size_t(info.channels));
  // The loop below is bounded by `got`, not info.frames, in case fewer frames are read than the
  // header announced.
  const sf_count_t got = sf_readf_float(file, frames.data(), info.frames);
  sf_close(file);
  Stereo stereo;
  for (sf_count_t i = 0; i < got; ++i) {
    const float* frame = frames.data() + i * info.channels;
    stereo.left.push_back(frame[0]);
    // A mono file is copied into both channels; channels past the second are dropped.
    stereo.right.push_back(info.channels > 1 ? frame[1] : frame[0]);
  }
  return stereo;
}

AudioOutputOptions jackOutput(const QString& role) {
  // The per-process counter plus the PID keeps names distinct across calls and between parent and
  // child test processes: role "player", PID 1234, first call gives "jr-player-1234-1".
  static std::atomic<int> counter { 0 };
  AudioOutputOptions options;
  options.backend = AudioOutputOptions::Backend::Jack;
  options.clientName = QStringLiteral("jr-%1-%2-%3")
                           .arg(role)
                           .arg(QCoreApplication::applicationPid())
                           .arg(++counter);
  options.connectOutputs = false;
  return options;
}

long long find(
    const std::vector<float>& haystack, const std::vector<float>& needle, std::size_t length) {
  // The needle is cut to at most `length` samples; an empty needle matches at index 0.
  length = std::min(length, needle.size());
  const auto at = std::search(
      haystack.begin(), haystack.end(), needle.begin(), needle.begin() + std::ptrdiff_t(length));
  return at == haystack.end() ? -1 : at - haystack.begin();
}

ChildRun runWithoutAudioOutput(const char* childFlag, const QString& childSuite) {
  QProcess child;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(childFlag, "1");
  env.insert("JACK_DEFAULT_SERVER", "jr-no-such-server");
  // JACK is also told not to start a server of its own when it finds none.
  env.insert("JACK_NO_START_SERVER", "1");
  env.insert("PULSE_SERVER", "unix:/nonexistent/jr-no-pulse");
  env.insert("PIPEWIRE_RUNTIME_DIR", "/nonexistent/jr-no-pipewire");
  child.setProcessEnvironment(env);
  child.setProcessChannelMode(QProcess::MergedChannels);
  child.start(QCoreApplication::applicationFilePath(),
      { QStringLiteral("--gtest_filter=") + childSuite + QStringLiteral(".*") });
  ChildRun run;
  run.finished = child.waitForFinished(60000);
  // A hung child is killed so the call returns after the one-minute limit; the output it produced
  // so far is still collected.
  if (!run.finished) child.kill();
  run.exitCode = child.exitCode();
  run.output = child.readAll();
  return run;
}

} // namespace AudioFixtures
