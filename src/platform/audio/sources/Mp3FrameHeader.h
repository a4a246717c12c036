#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <sys/types.h>
#include <vector>

// The four bytes that open each MPEG audio layer III frame, read for what the file's length
// can be told from without decoding it.
struct Mp3FrameHeader {
  bool mpeg1 = true; // MPEG-1; false: MPEG-2 or 2.5, whose frames hold half the samples
  bool mono = false;
  bool crc = false;
  bool padded = false;
  int bitRate = 0; // bits per second
  int sampleRate = 0;
  unsigned char fields[4] = {}; // as read

  // A layer III header with a bit rate and a sample rate given (free format is not), or nullopt.
  static std::optional<Mp3FrameHeader> parse(const unsigned char* bytes);

  int samplesPerFrame() const { return mpeg1 ? 1152 : 576; }
  // The frame's length in bytes, header included.
  int frameBytes() const;
  // What a frame takes on average at this bit rate, padding spread out.
  double meanFrameBytes() const;
  // The same stream (version, bit rate, sample rate, channel mode) as `other`.
  bool sameStreamAs(const Mp3FrameHeader& other) const;
  // Where the Xing/Info tag would be in this frame: past the side information.
  int xingOffset() const {
    return 4 + (crc ? 2 : 0) + (mpeg1 ? (mono ? 17 : 32) : (mono ? 9 : 17));
  }
};

namespace mp3 {

// Where the audio starts: past an ID3v2 tag (and its footer), or 0.
off_t audioStart(int fd);

struct FirstFrame {
  off_t at = 0;
  Mp3FrameHeader header;
  // The frame's bytes from its start (up to kFirstFrameBytes; fewer at the file's end).
  std::vector<unsigned char> bytes;
};
// How far after the tag the first frame may start (encoders leave some junk or padding).
constexpr std::size_t kSearchBytes = 4096;
constexpr std::size_t kFirstFrameBytes = 2048;
// The first layer III frame header after the ID3v2 tag, within kSearchBytes; nullopt when none.
std::optional<FirstFrame> firstFrame(int fd);

} // namespace mp3
