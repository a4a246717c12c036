#pragma once

#include <algorithm>
#include <cstddef>

// The engine's sizes and fades, shared by its parts.
namespace enginetimes {

// How long a cut, a stop or a gap in the decoding takes to fade out (and back in).
constexpr int kFadeMs = 3;
// Frames each open file's ring holds: about 1.4 s at 48 kHz, enough to ride over a slow disk
// without holding much per file. The decoder is woken when a ring is half empty.
constexpr std::size_t kRingFrames = 65536;

constexpr unsigned int fadeFrames(int sampleRate) {
  return unsigned(std::max(1, sampleRate * kFadeMs / 1000));
}
// Linear to zero: the last faded frame is the one before silence.
constexpr float fadeOutGain(unsigned int frame, unsigned int fadeFrames) {
  return float(fadeFrames - (frame + 1)) / float(fadeFrames);
}
// Linear from zero: the first frame after a gap is the first step up, the last one full.
constexpr float fadeInGain(unsigned int frame, unsigned int fadeFrames) {
  return float(frame + 1) / float(fadeFrames);
}

} // namespace enginetimes
