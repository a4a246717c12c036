#include "AudioSource.h"

#include "AudioDecoder.h"

#include <algorithm>
#include <samplerate.h>
#include <stdexcept>

namespace {

constexpr std::size_t kMaxChunkFileFrames = 1024;

std::runtime_error openError(const QString& fileName, const QString& reason) {
  return std::runtime_error(
      QStringLiteral("Cannot open \"%1\": %2").arg(fileName, reason).toStdString());
}

} // namespace

AudioSource::AudioSource(const QString& fileName, int outputRate, std::size_t ringFrames)
    : m_fileName(fileName), m_outputRate(outputRate), m_ring(ringFrames * 2) {
  m_decoder = AudioDecoder::open(fileName);
  if (m_decoder->channels() < 1) throw openError(fileName, QStringLiteral("no audio channel"));
  if (m_decoder->sampleRate() < 1) throw openError(fileName, QStringLiteral("no sample rate"));
  m_fileRate = m_decoder->sampleRate();
  m_fileChannels = m_decoder->channels();
  m_ratio = double(outputRate) / double(m_fileRate);
  if (!src_is_valid_ratio(m_ratio))
    throw openError(fileName, QStringLiteral("unsupported sample rate %1 Hz").arg(m_fileRate));
  m_headerFrames = m_decoder->announcedFrames();
  // One chunk, once converted, must fit a quarter of the ring whatever the rates: a file at a
  // very low rate reads fewer frames per chunk.
  const double roomFrames = double(m_ring.capacity() / 8) - 64.0;
  m_chunkFileFrames = std::clamp<std::size_t>(
      std::size_t(roomFrames / std::max(m_ratio, 1.0)), 1, kMaxChunkFileFrames);

  if (m_fileRate != m_outputRate) {
    int error = 0;
    m_converter = src_new(SRC_SINC_MEDIUM_QUALITY, 2, &error);
    if (!m_converter) throw openError(fileName, QString::fromUtf8(src_strerror(error)));
  }
  m_fileBuffer.resize(m_chunkFileFrames * std::size_t(m_fileChannels));
  m_stereoBuffer.resize(m_chunkFileFrames * 2);
  m_convertedBuffer.resize(maxChunkOutputFrames() * 2);
}

AudioSource::~AudioSource() {
  if (m_converter) src_delete(m_converter);
}

std::size_t AudioSource::maxChunkOutputFrames() const {
  // libsamplerate may release frames it held back, so leave generous room.
  return std::size_t(double(m_chunkFileFrames) * m_ratio) + 64;
}

std::size_t AudioSource::toStereo(const float* in, std::size_t frames, float* out) const {
  const int channels = m_fileChannels;
  if (channels == 1) {
    for (std::size_t i = 0; i < frames; ++i)
      out[2 * i] = out[2 * i + 1] = in[i];
  } else if (channels == 2) {
    std::copy(in, in + 2 * frames, out);
  } else {
    // Fold: even channels to the left, odd ones to the right, averaged so as not to clip.
    const int left = (channels + 1) / 2;
    const int right = channels / 2;
    for (std::size_t i = 0; i < frames; ++i) {
      float l = 0, r = 0;
      const float* frame = in + i * std::size_t(channels);
      for (int c = 0; c < channels; ++c)
        (c % 2 ? r : l) += frame[c];
      out[2 * i] = l / float(left);
      out[2 * i + 1] = r / float(right);
    }
  }
  return frames;
}

bool AudioSource::fillChunk() {
  if (m_finished.load(std::memory_order_relaxed) || m_cancelled.load(std::memory_order_relaxed))
    return false;
  if (m_ring.writeSpace() < maxChunkOutputFrames() * 2) return false;

  std::size_t read = 0;
  if (!m_inputEnded) {
    // A short read is the end, whether the file really ends, is truncated or turned
    // unreadable: what decoded plays, and the play ends there.
    read = m_decoder->read(m_fileBuffer.data(), m_chunkFileFrames);
    if (read < m_chunkFileFrames) m_inputEnded = true;
    toStereo(m_fileBuffer.data(), read, m_stereoBuffer.data());
    m_decodedFileFrames.fetch_add(std::int64_t(read), std::memory_order_relaxed);
  }

  if (!m_converter) {
    m_ring.write(m_stereoBuffer.data(), read * 2);
    if (m_inputEnded) finishDecoding();
    return true;
  }

  SRC_DATA data {};
  data.data_in = m_stereoBuffer.data();
  data.input_frames = long(read);
  data.end_of_input = m_inputEnded ? 1 : 0;
  data.src_ratio = m_ratio;
  data.data_out = m_convertedBuffer.data();
  // Feed the whole chunk in, writing each batch of output to the ring as it comes.
  for (;;) {
    data.output_frames = long(m_convertedBuffer.size() / 2);
    if (src_process(m_converter, &data) != 0) {
      finishDecoding();
      return true;
    }
    m_ring.write(m_convertedBuffer.data(), std::size_t(data.output_frames_gen) * 2);
    data.data_in += data.input_frames_used * 2;
    data.input_frames -= data.input_frames_used;
    if (data.input_frames > 0) continue;
    if (m_inputEnded && data.output_frames_gen > 0) {
      if (m_ring.writeSpace() < m_convertedBuffer.size()) return true; // flush on the next call
      continue;
    }
    break;
  }
  if (m_inputEnded) finishDecoding();
  return true;
}

void AudioSource::fillAtLeast(std::size_t frames) {
  while (m_ring.readAvailable() / 2 < frames && fillChunk()) { }
}

void AudioSource::findExactLength() {
  if (lengthKnownExactly()) return;
  // The decoder object is the filling thread's; measuring opens the file separately.
  const std::int64_t frames = m_decoder->findExactLength();
  m_exactFrames.store(frames >= 0 ? frames : m_headerFrames, std::memory_order_release);
}

void AudioSource::finishDecoding() {
  m_finished.store(true, std::memory_order_release);
}

// Runs on the audio thread: no locks, no allocation.
std::size_t AudioSource::render(float* out, std::size_t frames) {
  const bool finished = m_finished.load(std::memory_order_acquire);
  const std::size_t copied = m_ring.read(out, frames * 2) / 2;
  m_playedFrames.store(m_playedFrames.load(std::memory_order_relaxed) + std::int64_t(copied),
      std::memory_order_relaxed);
  if (finished && m_ring.readAvailable() == 0) m_drained.store(true, std::memory_order_release);
  return copied;
}

// Runs on the audio thread: no locks, no allocation.
std::size_t AudioSource::renderFading(float* out, std::size_t frames) {
  return m_ring.read(out, frames * 2) / 2;
}

qint64 AudioSource::lengthMs() const {
  std::int64_t frames = m_headerFrames;
  if (m_finished.load(std::memory_order_acquire))
    frames = m_decodedFileFrames.load(std::memory_order_relaxed);
  else if (const std::int64_t exact = m_exactFrames.load(std::memory_order_acquire); exact >= 0)
    frames = exact;
  return frames * 1000 / m_fileRate;
}

qint64 AudioSource::positionMs() const {
  const qint64 length = lengthMs();
  if (drained()) return length;
  const qint64 position = m_playedFrames.load(std::memory_order_relaxed) * 1000 / m_outputRate;
  return std::min(position, length);
}
