#pragma once

#include "audio/sources/AudioDecoder.h"

struct mpg123_handle_struct;

// MPEG audio (MP3, and layers 1 and 2) through libmpg123: decoded to the last frame whatever
// the header says, with the encoder delay and padding removed where a LAME/Info frame gives
// them.
class Mpg123Decoder final : public AudioDecoder {
 public:
  // Takes ownership of `fd`; `fileName` serves findExactLength(). Throws std::runtime_error
  // when no MPEG audio is found.
  Mpg123Decoder(int fd, const QString& fileName);
  ~Mpg123Decoder() override;
  Mpg123Decoder(const Mpg123Decoder&) = delete;
  Mpg123Decoder& operator=(const Mpg123Decoder&) = delete;

  std::size_t read(float* out, std::size_t frames) override;
  QString errorText() const override { return m_error; }
  std::int64_t findExactLength() const override;

 private:
  mpg123_handle_struct* m_handle = nullptr;
  int m_fd = -1;
  QString m_fileName;
  QString m_error;
  bool m_ended = false;
};
