/*
 * Turns the tail of a capture into a ToneReading: readTone measures loudness and zero-crossing
 * pitch, and isTone checks them against an audible floor and a 5% pitch window.
 */
#include "ToneMeter.h"

#include <cmath>

namespace e2e {

namespace {
constexpr double kAudibleRms = 0.05;
constexpr double kPitchTolerance = 0.05;
} // namespace

bool ToneReading::isTone(double expectedHz) const {
  return rms > kAudibleRms && std::abs(frequencyHz - expectedHz) < expectedHz * kPitchTolerance;
}

ToneReading readTone(const std::vector<float>& samples, std::size_t frames, int sampleRate) {
  ToneReading reading;
  const std::size_t count = std::min(frames, samples.size());
  if (count < 2 || sampleRate <= 0) return reading;
  const std::size_t first = samples.size() - count;
  double energy = 0.0;
  int crossings = 0;
  for (std::size_t i = first; i < samples.size(); ++i) {
    energy += double(samples[i]) * samples[i];
    if (i > first && (samples[i - 1] < 0.0f) != (samples[i] < 0.0f)) ++crossings;
  }
  reading.rms = std::sqrt(energy / double(count));
  // A sine crosses zero twice per cycle: 4800 frames at 48000 Hz with 80 crossings give 80 * 48000
  // / 9600 = 400 Hz.
  reading.frequencyHz = crossings * double(sampleRate) / (2.0 * double(count));
  return reading;
}

} // namespace e2e
