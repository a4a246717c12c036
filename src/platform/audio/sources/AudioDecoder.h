#pragma once

#include <QString>
#include <cstdint>
#include <memory>

// One audio file being decoded to interleaved float frames in [-1, 1]. MP3 goes through
// libmpg123 (every frame to the last one, encoder delay and padding removed where the file
// says them); WAV and the other formats through libsndfile.
class AudioDecoder {
 public:
  virtual ~AudioDecoder() = default;

  int sampleRate() const { return m_sampleRate; }
  int channels() const { return m_channels; }
  // The length the file announces, in frames (0: unknown). An estimate for an MP3 without a
  // Xing/Info frame until findExactLength() has run.
  std::int64_t announcedFrames() const { return m_announcedFrames; }
  // True when announcedFrames() is exact (a WAV's header, an MP3's Xing/Info frame).
  bool lengthExact() const { return m_lengthExact; }

  // Decodes up to `frames` frames; fewer means the end (or an error, see errorText()).
  virtual std::size_t read(float* out, std::size_t frames) = 0;
  // Non-empty when decoding met an error in the data (a damaged frame, a read failure).
  virtual QString errorText() const = 0;

  // Opens `fileName` once more and reads it through to find its exact length in frames, as
  // read() will give them (an MP3 of constant bit rate: from its size and a few frames). Slow
  // on a long file: never on the user-interface or audio thread.
  // Returns -1 when the file cannot tell better than announcedFrames().
  virtual std::int64_t findExactLength() const { return -1; }

  // Opens a regular file (a FIFO, a device or a folder is refused without being read, so it
  // cannot block) and chooses the decoder from its content. Throws std::runtime_error with a
  // readable reason.
  static std::unique_ptr<AudioDecoder> open(const QString& fileName);

 protected:
  int m_sampleRate = 0;
  int m_channels = 0;
  std::int64_t m_announcedFrames = 0;
  bool m_lengthExact = false;
};

// Opens `fileName` for reading only when it is a regular file, without ever blocking on the
// open itself. Returns the descriptor; throws std::runtime_error otherwise.
int openRegularFile(const QString& fileName);
