/*
 * Reports whether the first frame carries a Xing or Info tag whose flags announce a frame count,
 * reading only that frame's bytes from firstFrame.
 */
#include "audio/sources/Mp3LengthFrame.h"

#include "audio/sources/Mp3FrameHeader.h"

#include <cstdint>
#include <cstring>

namespace {

std::uint32_t bigEndian32(const unsigned char* bytes) {
  return std::uint32_t(bytes[0]) << 24 | std::uint32_t(bytes[1]) << 16
      | std::uint32_t(bytes[2]) << 8 | std::uint32_t(bytes[3]);
}

} // namespace

bool mp3HasLengthFrame(int fd) {
  const auto first = mp3::firstFrame(fd);
  if (!first) return false;
  const std::size_t tag = std::size_t(first->header.xingOffset());
  // The tag name and its four flag bytes must both lie within the bytes read.
  if (tag + 8 > first->bytes.size()) return false;
  const unsigned char* t = first->bytes.data() + tag;
  const bool xing = std::memcmp(t, "Xing", 4) == 0 || std::memcmp(t, "Info", 4) == 0;
  // Flag 1: the frame count is there.
  return xing && (bigEndian32(t + 4) & 1);
}
