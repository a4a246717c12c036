#pragma once

#include <QString>
#include <atomic>
#include <cmath>
#include <limits>

// A sound file's loudness as the output plays it: EBU R128 integrated loudness and true peak,
// measured with libebur128 on the stereo the engine makes of the file.
struct LoudnessFigure {
  // LUFS; -infinity for a file of pure silence (nothing above the gate), which has no figure.
  double integrated = -std::numeric_limits<double>::infinity();
  // dBTP; -infinity for digital silence.
  double truePeak = -std::numeric_limits<double>::infinity();

  bool hasLoudness() const { return std::isfinite(integrated); }
  bool operator==(const LoudnessFigure& other) const {
    return integrated == other.integrated && truePeak == other.truePeak;
  }
};

namespace loudness {

// Decodes the whole file through the player's own decoders and measures it. Slow (a fraction
// of the file's duration): never on the user-interface or audio thread. Throws
// std::runtime_error when the file cannot be decoded, or when `cancel` is raised meanwhile.
LoudnessFigure measure(const QString& fileName, const std::atomic<bool>* cancel = nullptr);

// Whether a figure is one a measure of a sound file can give: no loudness at all (silence, or a
// lone click under the gate), or an integrated loudness within [kMinLufs, kMaxLufs] with a
// finite true peak at most kMaxLoudnessOverPeakDb below it. Anything else (a cache line written
// by hand or by another program) would make a gain out of nothing the file holds.
bool plausible(const LoudnessFigure& figure);

// The gain in dB that brings a file measured at `figure` to `targetLufs`, lowered so that its
// true peak stays at or below kPeakCeilingDbtp, and within [kMinGainDb, kMaxGainDb] whatever
// the figure. 0 (unity) for a file without a figure or with an implausible one.
double levellingGainDb(const LoudnessFigure& figure, double targetLufs);
// The same as a factor on the samples.
float levellingGain(const LoudnessFigure& figure, double targetLufs);

constexpr double kPeakCeilingDbtp = -1.0;
// The absolute gate of EBU R128 is −70 LUFS: nothing measures quieter. A full-scale square wave
// on both channels measures about +3 LUFS, which no file exceeds without clipping.
constexpr double kMinLufs = -70.0;
constexpr double kMaxLufs = 3.1;
constexpr double kMaxLoudnessOverPeakDb = 3.1;
constexpr double kMinGainDb = -40.0;
constexpr double kMaxGainDb = 20.0;

} // namespace loudness
