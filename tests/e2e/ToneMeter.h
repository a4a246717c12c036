#pragma once
// Tells which tone the player is sending: loudness and pitch of the last moments of a capture.
// The pitch comes from counting zero crossings, which is all a pure sine needs and does not
// care whether the file was a WAV, an MP3 or converted to the server's rate.
#include <cstddef>
#include <vector>

namespace e2e {

struct ToneReading {
  double rms = 0.0;
  double frequencyHz = 0.0;
  bool silent() const { return rms < 1e-4; }
  bool isTone(double expectedHz) const;
};

// Reads the last `frames` samples of `samples` (fewer if the capture is shorter).
ToneReading readTone(const std::vector<float>& samples, std::size_t frames, int sampleRate);

} // namespace e2e
