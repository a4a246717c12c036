/*
 * Turns the four header bytes of a layer III frame into bit rate, sample rate, padding and channel
 * mode, and finds the first such frame after an ID3v2 tag. firstFrame takes its search start from
 * audioStart, then tries parse at each byte; frameBytes and meanFrameBytes give the sizes that
 * callers step through the file with.
 */
#include "audio/sources/Mp3FrameHeader.h"

#include <algorithm>
#include <cstring>
#include <unistd.h>

namespace {

// kbit/s by bit-rate index; MPEG-1 and MPEG-2/2.5 layer III.
constexpr int kMpeg1BitRates[16]
    = { 0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0 };
constexpr int kMpeg2BitRates[16]
    = { 0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0 };
constexpr int kMpeg1SampleRates[3] = { 44100, 48000, 32000 };

} // namespace

// Needs four readable bytes; the first 11 bits are the frame sync.
std::optional<Mp3FrameHeader> Mp3FrameHeader::parse(const unsigned char* bytes) {
  if (bytes[0] != 0xFF || (bytes[1] & 0xE0) != 0xE0) return std::nullopt;
  const int version = (bytes[1] >> 3) & 3; // 3: MPEG-1, 2: MPEG-2, 0: MPEG-2.5, 1: reserved
  const int layer = (bytes[1] >> 1) & 3; // 1: layer III
  const int bitRateIndex = bytes[2] >> 4;
  const int rateIndex = (bytes[2] >> 2) & 3;
  // The reserved version, other layers, free format, index 15 and the reserved rate index are
  // refused, which keeps the table lookups below in range.
  if (version == 1 || layer != 1 || bitRateIndex == 0 || bitRateIndex == 0xF || rateIndex == 3)
    return std::nullopt;
  Mp3FrameHeader header;
  header.mpeg1 = version == 3;
  header.mono = ((bytes[3] >> 6) & 3) == 3;
  header.crc = (bytes[1] & 1) == 0;
  header.padded = (bytes[2] >> 1) & 1;
  header.bitRate = 1000 * (header.mpeg1 ? kMpeg1BitRates : kMpeg2BitRates)[bitRateIndex];
  // MPEG-2 halves and MPEG-2.5 quarters the rate: index 0 gives 44100, 22050 or 11025 Hz.
  header.sampleRate = kMpeg1SampleRates[rateIndex] / (version == 3 ? 1 : version == 2 ? 2 : 4);
  std::memcpy(header.fields, bytes, 4);
  return header;
}

int Mp3FrameHeader::frameBytes() const {
  return int(meanFrameBytes()) + (padded ? 1 : 0);
}

double Mp3FrameHeader::meanFrameBytes() const {
  // E.g. MPEG-1 at 128 kbit/s and 44100 Hz: 144 * 128000 / 44100 ≈ 417.96 bytes, so frameBytes
  // gives 417, or 418 when padded.
  return double(samplesPerFrame() / 8) * double(bitRate) / double(sampleRate);
}

bool Mp3FrameHeader::sameStreamAs(const Mp3FrameHeader& other) const {
  // Version, layer, bit rate, sample rate and channel mode; not the padding, CRC or flags.
  return (fields[1] & 0xFE) == (other.fields[1] & 0xFE)
      && (fields[2] & 0xFC) == (other.fields[2] & 0xFC)
      && (fields[3] & 0xC0) == (other.fields[3] & 0xC0);
}

namespace mp3 {

off_t audioStart(int fd) {
  unsigned char id3[10] = {};
  if (::pread(fd, id3, sizeof id3, 0) != ssize_t(sizeof id3) || std::memcmp(id3, "ID3", 3) != 0)
    return 0;
  // Seven bits per byte: size bytes 0, 0, 2, 1 give 257, so the audio starts at 267, or at 277
  // with a footer.
  const std::uint32_t size = std::uint32_t(id3[6] & 0x7F) << 21 | std::uint32_t(id3[7] & 0x7F) << 14
      | std::uint32_t(id3[8] & 0x7F) << 7 | std::uint32_t(id3[9] & 0x7F);
  return off_t(10 + size + ((id3[5] & 0x10) ? 10 : 0));
}

std::optional<FirstFrame> firstFrame(int fd) {
  const off_t start = audioStart(fd);
  std::vector<unsigned char> bytes(kSearchBytes + kFirstFrameBytes);
  const ssize_t got = ::pread(fd, bytes.data(), bytes.size(), start);
  if (got < 4) return std::nullopt;
  // The first offset whose header parses is taken, without checking for a following frame.
  for (std::size_t at = 0; at + 4 <= std::size_t(got) && at < kSearchBytes; ++at) {
    const auto header = Mp3FrameHeader::parse(bytes.data() + at);
    if (!header) continue;
    const std::size_t end = std::min(std::size_t(got), at + kFirstFrameBytes);
    return FirstFrame { start + off_t(at), *header,
      std::vector<unsigned char>(bytes.begin() + long(at), bytes.begin() + long(end)) };
  }
  return std::nullopt;
}

} // namespace mp3
