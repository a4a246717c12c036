#pragma once

#include "audio/outputs/AudioOutputOptions.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <vector>

// Audio files made at test time with sox and lame, and what the tests compare them with.
namespace AudioFixtures {

// sox -n -r <rate> -c <channels> -b 16 <dir>/<name> synth <synth...>; returns the path.
QString synth(
    const QString& dir, const QString& name, int rate, int channels, const QStringList& synthArgs);
// lame --quiet -b 128 <wav> <mp3> (with its LAME header, so the length is exact).
QString encodeMp3(const QString& wav, const QString& mp3);
// The file's samples as the player decodes them, folded to stereo: left then right.
struct Stereo {
  std::vector<float> left, right;
};
Stereo decode(const QString& path);

// An output on the tests' JACK server whose ports the test connects itself.
AudioOutputOptions jackOutput(const QString& role);

// Runs this test program again in a child process that can reach no audio output at all (no
// JACK server, no PipeWire, no PulseAudio; there is no sound card here), with `childFlag` set in
// its environment and only the tests of `childSuite`.
struct ChildRun {
  bool finished = false; // false: it hung for a minute
  int exitCode = -1;
  QByteArray output;
};
ChildRun runWithoutAudioOutput(const char* childFlag, const QString& childSuite);

// Index where `needle` (its first `length` samples) first appears in `haystack`, or -1.
long long find(
    const std::vector<float>& haystack, const std::vector<float>& needle, std::size_t length = 64);

} // namespace AudioFixtures
