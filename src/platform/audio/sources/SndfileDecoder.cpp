#include "audio/sources/SndfileDecoder.h"

#include <sndfile.h>
#include <stdexcept>
#include <unistd.h>

SndfileDecoder::SndfileDecoder(int fd) {
  SF_INFO info {};
  m_file = sf_open_fd(fd, SFM_READ, &info, SF_TRUE);
  if (!m_file) {
    ::close(fd);
    throw std::runtime_error(sf_strerror(nullptr));
  }
  m_format = info.format & SF_FORMAT_TYPEMASK;
  m_sampleRate = info.samplerate;
  m_channels = info.channels;
  // libsndfile reports SF_COUNT_MAX when it cannot know the length.
  m_announcedFrames = (info.frames > 0 && info.frames < SF_COUNT_MAX) ? info.frames : 0;
  m_lengthExact = m_announcedFrames > 0;
  // Integer formats normalised to [-1, 1) exactly (x / 32768 for 16-bit), float files as
  // they are.
  sf_command(m_file, SFC_SET_NORM_FLOAT, nullptr, SF_TRUE);
}

SndfileDecoder::~SndfileDecoder() {
  sf_close(m_file);
}

std::size_t SndfileDecoder::read(float* out, std::size_t frames) {
  const sf_count_t got = sf_readf_float(m_file, out, sf_count_t(frames));
  return got > 0 ? std::size_t(got) : 0;
}

QString SndfileDecoder::errorText() const {
  if (sf_error(m_file) == SF_ERR_NO_ERROR) return {};
  return QString::fromLocal8Bit(sf_strerror(m_file));
}
