#pragma once

#include "audio/sources/AudioDecoder.h"

struct sf_private_tag;

// WAV, AIFF, FLAC, Ogg... through libsndfile.
class SndfileDecoder final : public AudioDecoder {
 public:
  // Takes ownership of `fd`. Throws std::runtime_error when libsndfile cannot read it.
  explicit SndfileDecoder(int fd);
  ~SndfileDecoder() override;
  SndfileDecoder(const SndfileDecoder&) = delete;
  SndfileDecoder& operator=(const SndfileDecoder&) = delete;

  // libsndfile's major format code (SF_FORMAT_WAV...).
  int majorFormat() const { return m_format; }

  std::size_t read(float* out, std::size_t frames) override;
  QString errorText() const override;

 private:
  sf_private_tag* m_file = nullptr;
  int m_format = 0;
};
