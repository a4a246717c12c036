#include "audio/sources/Mpg123Decoder.h"

#include "audio/sources/Mp3ConstantBitRate.h"
#include "audio/sources/Mp3LengthFrame.h"

#include <mpg123.h>
#include <mutex>
#include <stdexcept>
#include <unistd.h>

namespace {

// A handle set up the same way for playing and for measuring, so that both count the same
// frames: float output at the file's own rate and channels, gapless, no messages on stderr.
mpg123_handle* newHandle() {
  static std::once_flag once;
  std::call_once(once, [] { mpg123_init(); });
  int error = MPG123_OK;
  mpg123_handle* handle = mpg123_new(nullptr, &error);
  if (!handle) throw std::runtime_error(mpg123_plain_strerror(error));
  mpg123_param(handle, MPG123_ADD_FLAGS, MPG123_GAPLESS | MPG123_QUIET, 0.0);
  mpg123_format_none(handle);
  const long* rates = nullptr;
  std::size_t count = 0;
  mpg123_rates(&rates, &count);
  for (std::size_t i = 0; i < count; ++i)
    mpg123_format(handle, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_FLOAT_32);
  return handle;
}

} // namespace

Mpg123Decoder::Mpg123Decoder(int fd, const QString& fileName) : m_fd(fd), m_fileName(fileName) {
  try {
    m_handle = newHandle();
    // libmpg123 takes the length from that frame; without one it only estimates it from the
    // file's size, and the exact length is found in the background (findExactLength).
    m_lengthExact = mp3HasLengthFrame(m_fd);
    if (mpg123_open_fd(m_handle, m_fd) != MPG123_OK)
      throw std::runtime_error(mpg123_strerror(m_handle));
    long rate = 0;
    int channels = 0, encoding = 0;
    if (mpg123_getformat(m_handle, &rate, &channels, &encoding) != MPG123_OK)
      throw std::runtime_error("no MPEG audio frame found");
    // The format is fixed from here on: a later frame of another rate is converted by mpg123
    // rather than announced.
    mpg123_format_none(m_handle);
    mpg123_format(m_handle, rate, channels, MPG123_ENC_FLOAT_32);
    m_sampleRate = int(rate);
    m_channels = channels;
    const off_t length = mpg123_length(m_handle);
    m_announcedFrames = length > 0 ? std::int64_t(length) : 0;
    if (m_announcedFrames == 0) m_lengthExact = false;
  } catch (...) {
    if (m_handle) mpg123_delete(m_handle);
    ::close(m_fd);
    throw;
  }
}

Mpg123Decoder::~Mpg123Decoder() {
  mpg123_close(m_handle);
  mpg123_delete(m_handle);
  ::close(m_fd);
}

std::size_t Mpg123Decoder::read(float* out, std::size_t frames) {
  if (m_ended) return 0;
  const std::size_t frameBytes = sizeof(float) * std::size_t(m_channels);
  auto* bytes = reinterpret_cast<unsigned char*>(out);
  std::size_t filled = 0;
  while (filled < frames * frameBytes) {
    std::size_t done = 0;
    const int result = mpg123_read(m_handle, bytes + filled, frames * frameBytes - filled, &done);
    filled += done;
    if (result == MPG123_OK || result == MPG123_NEW_FORMAT) {
      if (done == 0 && result == MPG123_OK) break;
      continue;
    }
    if (result != MPG123_DONE) m_error = QString::fromLocal8Bit(mpg123_strerror(m_handle));
    m_ended = true;
    break;
  }
  return filled / frameBytes;
}

std::int64_t Mpg123Decoder::findExactLength() const {
  const int fd = openRegularFile(m_fileName);
  // A constant bit rate tells it from the file's size and a few frames looked at; only a
  // variable one is read through.
  if (const std::int64_t constant = mp3ConstantBitRateSamples(fd); constant > 0) {
    ::close(fd);
    return constant;
  }
  mpg123_handle* handle = nullptr;
  std::int64_t frames = -1;
  try {
    handle = newHandle();
    if (mpg123_open_fd(handle, fd) == MPG123_OK && mpg123_scan(handle) == MPG123_OK) {
      const off_t length = mpg123_length(handle);
      if (length >= 0) frames = length;
    }
  } catch (const std::exception&) {
    // Measuring is a refinement: without it the announced length stands.
  }
  if (handle) {
    mpg123_close(handle);
    mpg123_delete(handle);
  }
  ::close(fd);
  return frames;
}
