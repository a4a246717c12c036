#include "audio/sources/Mp3ConstantBitRate.h"

#include "audio/sources/Mp3FrameHeader.h"
#include "audio/sources/Mp3LengthFrame.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Places over the file where a frame must be found, and how far from where the bit rate puts
// it (the encoder spreads the padding byte over the frames).
constexpr int kProbes = 8;
constexpr int kSlackBytes = 2;
// The longest layer III frame: 320 kbit/s at 32 kHz, padded.
constexpr int kMaxFrameBytes = 1441;

std::uint32_t littleEndian32(const unsigned char* bytes) {
  return std::uint32_t(bytes[0]) | std::uint32_t(bytes[1]) << 8 | std::uint32_t(bytes[2]) << 16
      | std::uint32_t(bytes[3]) << 24;
}

// Where the audio ends: before the ID3v1 and APEv2 tags at the end of the file, in either order.
off_t audioEnd(int fd, off_t size) {
  off_t end = size;
  for (int tag = 0; tag < 2; ++tag) {
    unsigned char footer[32] = {};
    if (end >= 128 && ::pread(fd, footer, 3, end - 128) == 3
        && std::memcmp(footer, "TAG", 3) == 0) {
      end -= 128;
      continue;
    }
    if (end >= 32 && ::pread(fd, footer, 32, end - 32) == 32
        && std::memcmp(footer, "APETAGEX", 8) == 0) {
      // The size counts the items and this footer; a header of 32 bytes may come before them.
      const off_t items = off_t(littleEndian32(footer + 12));
      const bool header = (littleEndian32(footer + 20) & 0x80000000u) != 0;
      const off_t bytes = items + (header ? 32 : 0);
      if (bytes < 32 || bytes > end) break;
      end -= bytes;
      continue;
    }
    break;
  }
  return end;
}

// Whether frame `index` of a constant bit rate starts where that rate puts it, and the next one
// follows it, both of the first frame's stream.
bool frameWhereExpected(int fd, const mp3::FirstFrame& first, std::int64_t index) {
  const double mean = first.header.meanFrameBytes();
  const off_t expected = first.at + off_t(std::llround(double(index) * mean));
  const off_t from = std::max<off_t>(0, expected - kSlackBytes);
  std::array<unsigned char, 2 * kSlackBytes + kMaxFrameBytes + 4> bytes {};
  const ssize_t got = ::pread(fd, bytes.data(), bytes.size(), from);
  for (int at = 0; at <= int(expected - from) + kSlackBytes && at + 4 <= got; ++at) {
    const auto header = Mp3FrameHeader::parse(bytes.data() + at);
    if (!header || !header->sameStreamAs(first.header)) continue;
    const int next = at + header->frameBytes();
    if (next + 4 > got) continue;
    const auto following = Mp3FrameHeader::parse(bytes.data() + next);
    if (following && following->sameStreamAs(first.header)) return true;
  }
  return false;
}

} // namespace

std::int64_t mp3ConstantBitRateSamples(int fd) {
  // A Xing/Info frame is no audio, and its LAME tag says the encoder delay and padding that
  // decoding leaves out: libmpg123 has the length from it, counting it here would be wrong.
  if (mp3HasLengthFrame(fd)) return -1;
  const auto first = mp3::firstFrame(fd);
  struct stat info { };
  if (!first || ::fstat(fd, &info) != 0) return -1;
  const double mean = first->header.meanFrameBytes();
  const double audioBytes = double(audioEnd(fd, info.st_size) - first->at);
  // A last frame cut short is not decoded: whole frames only.
  const auto frames = std::int64_t(std::floor((audioBytes + kSlackBytes) / mean));
  if (frames < 3) return -1;
  if (!frameWhereExpected(fd, *first, 0)) return -1;
  for (int probe = 1; probe <= kProbes; ++probe) {
    // Spread from the start to the last two whole frames.
    const std::int64_t index = (frames - 2) * probe / kProbes;
    if (!frameWhereExpected(fd, *first, index)) return -1;
  }
  return frames * first->header.samplesPerFrame();
}
