#pragma once

#include "SpscRing.h"

#include <QString>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

class AudioDecoder;
struct SRC_STATE_tag;

// One opened audio file on its way to the output: a decoder reads it, libsamplerate converts
// it to the output's rate, and the stereo frames wait in a ring for the audio callback.
// The decoding side (fill) is used by one thread at a time: the thread that opens the file, then
// the engine's decoder thread. The playing side (render) is used by the audio callback only.
class AudioSource {
 public:
  // Opens the file; throws std::runtime_error with a readable message when it cannot be decoded.
  AudioSource(const QString& fileName, int outputRate, std::size_t ringFrames);
  ~AudioSource();
  AudioSource(const AudioSource&) = delete;
  AudioSource& operator=(const AudioSource&) = delete;

  // Decodes and converts one chunk when the ring has room for it. Returns false when there was
  // nothing to do (ring full, decoding finished or cancelled).
  bool fillChunk();
  // Decodes until the ring holds at least `frames` frames or the file ends.
  void fillAtLeast(std::size_t frames);
  // Measures the file's exact length when its header only gives an estimate (an MP3 without
  // a Xing frame). Reads the whole file: on a background thread only. Safe beside fillChunk().
  void findExactLength();
  bool lengthKnownExactly() const { return m_exactFrames.load(std::memory_order_acquire) >= 0; }

  // Runs on the audio thread: no locks, no allocation.
  // Copies up to `frames` stereo frames into `out`; returns how many were copied.
  std::size_t render(float* out, std::size_t frames);
  // Runs on the audio thread: no locks, no allocation.
  // The same for the frames of a fade-out: they leave the ring but not the position shown.
  std::size_t renderFading(float* out, std::size_t frames);

  void cancel() { m_cancelled.store(true, std::memory_order_relaxed); }
  bool decodingFinished() const { return m_finished.load(std::memory_order_acquire); }
  // True once the callback has played the last decoded frame.
  bool drained() const { return m_drained.load(std::memory_order_acquire); }

  // The file's exact length once known (header of a WAV, measured for an MP3, or decoding
  // reached the end); until then what the header announces.
  qint64 lengthMs() const;
  qint64 positionMs() const;
  std::size_t bufferedFrames() const { return m_ring.readAvailable() / 2; }

  int fileRate() const { return m_fileRate; }
  int fileChannels() const { return m_fileChannels; }
  int outputRate() const { return m_outputRate; }
  QString fileName() const { return m_fileName; }

  // Tells sources apart after one is freed and another takes its address.
  std::uint64_t serial = 0;
  // Set by the engine once it has reported the end of this source.
  std::atomic<bool> endReported { false };

 private:
  void finishDecoding();
  std::size_t toStereo(const float* in, std::size_t frames, float* out) const;
  std::size_t maxChunkOutputFrames() const;

  QString m_fileName;
  std::unique_ptr<AudioDecoder> m_decoder;
  SRC_STATE_tag* m_converter = nullptr;
  int m_fileRate = 0;
  int m_fileChannels = 0;
  int m_outputRate = 0;
  double m_ratio = 1.0;
  std::size_t m_chunkFileFrames = 0;
  std::int64_t m_headerFrames = 0;

  std::vector<float> m_fileBuffer;
  std::vector<float> m_stereoBuffer;
  std::vector<float> m_convertedBuffer;
  bool m_inputEnded = false;

  SpscRing<float> m_ring;
  std::atomic<std::int64_t> m_exactFrames { -1 };
  std::atomic<std::int64_t> m_decodedFileFrames { 0 };
  std::atomic<std::int64_t> m_playedFrames { 0 };
  std::atomic<bool> m_finished { false };
  std::atomic<bool> m_drained { false };
  std::atomic<bool> m_cancelled { false };
};
