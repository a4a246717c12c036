#pragma once

#include "audio/sources/FileStamp.h"

#include <QString>
#include <cstdint>
#include <memory>
#include <vector>

// The first part of a sound file decoded ahead, at the output's rate: what a MIDI note plays at
// once, from the audio thread, while the rest of the file is opened and decoded behind it.
// Never changed once made, so any number of fires can read it at the same time.
struct SoundHead {
  QString fileName;
  FileStamp stamp; // of the file it was decoded from
  int outputRate = 0;
  int fileRate = 0;
  int fileChannels = 0;
  // The file's length in its own frames: exact when lengthExact, else what the header says.
  std::int64_t lengthFrames = 0;
  bool lengthExact = false;
  // True when `frames` is the whole file: nothing is left to decode after it.
  bool wholeFile = false;
  std::vector<float> frames; // interleaved stereo at outputRate

  std::size_t frameCount() const { return frames.size() / 2; }
  std::size_t bytes() const { return sizeof(SoundHead) + frames.capacity() * sizeof(float); }

  // Decodes at least `frames` frames of the file (all of it when shorter), as an AudioSource
  // with a ring of `ringFrames` decodes them. Slow: never on the user-interface or audio thread.
  // `knownLength`: the file's exact length measured before, or -1. Throws std::runtime_error
  // when the file cannot be decoded.
  static std::shared_ptr<const SoundHead> decode(const QString& fileName, int outputRate,
      std::size_t frames, std::size_t ringFrames, std::int64_t knownLength);
};
