#include "audio/sources/Mp3LengthFrame.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <unistd.h>

namespace {

// How far after the tag the first frame may start (encoders leave some junk or padding).
constexpr std::size_t kSearchBytes = 4096;

std::uint32_t bigEndian32(const unsigned char* bytes) {
  return std::uint32_t(bytes[0]) << 24 | std::uint32_t(bytes[1]) << 16
      | std::uint32_t(bytes[2]) << 8 | std::uint32_t(bytes[3]);
}

// The offset of the Xing/Info tag after the frame header: past the side information, whose
// size depends on the MPEG version and on mono or stereo.
std::size_t xingOffset(const unsigned char* header) {
  const bool mpeg1 = ((header[1] >> 3) & 3) == 3;
  const bool mono = ((header[3] >> 6) & 3) == 3;
  const bool crc = (header[1] & 1) == 0;
  return 4 + (crc ? 2 : 0) + (mpeg1 ? (mono ? 17 : 32) : (mono ? 9 : 17));
}

bool isLayer3Header(const unsigned char* header) {
  return header[0] == 0xFF && (header[1] & 0xE0) == 0xE0 && ((header[1] >> 1) & 3) == 1
      && ((header[1] >> 3) & 3) != 1 && (header[2] >> 4) != 0xF && ((header[2] >> 2) & 3) != 3;
}

} // namespace

bool mp3HasLengthFrame(int fd) {
  off_t start = 0;
  unsigned char id3[10] = {};
  if (::pread(fd, id3, sizeof id3, 0) == ssize_t(sizeof id3) && std::memcmp(id3, "ID3", 3) == 0) {
    const std::uint32_t size = std::uint32_t(id3[6] & 0x7F) << 21
        | std::uint32_t(id3[7] & 0x7F) << 14 | std::uint32_t(id3[8] & 0x7F) << 7
        | std::uint32_t(id3[9] & 0x7F);
    start = off_t(10 + size + ((id3[5] & 0x10) ? 10 : 0));
  }
  std::array<unsigned char, kSearchBytes> bytes {};
  const ssize_t got = ::pread(fd, bytes.data(), bytes.size(), start);
  if (got < 64) return false;
  for (std::size_t at = 0; at + 64 <= std::size_t(got); ++at) {
    if (!isLayer3Header(bytes.data() + at)) continue;
    const std::size_t tag = at + xingOffset(bytes.data() + at);
    if (tag + 8 > std::size_t(got)) return false;
    const unsigned char* t = bytes.data() + tag;
    const bool xing = std::memcmp(t, "Xing", 4) == 0 || std::memcmp(t, "Info", 4) == 0;
    // Flag 1: the frame count is there.
    return xing && (bigEndian32(t + 4) & 1);
  }
  return false;
}
