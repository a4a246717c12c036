#include "audio/sources/AudioSource.h"

#include "audio/analysis/LoudnessMeter.h"
#include "audio/engine/AudioEngineTimes.h"
#include "audio/engine/SoundHead.h"
#include "audio/sources/AudioDecoder.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <samplerate.h>
#include <stdexcept>

const float AudioSource::kLevelledCeiling
    = float(std::pow(10.0, loudness::kPeakCeilingDbtp / 20.0));

namespace {

constexpr std::size_t kMaxChunkFileFrames = 1024;

std::runtime_error openError(const QString& fileName, const QString& reason) {
  return std::runtime_error(
      QStringLiteral("Cannot open \"%1\": %2").arg(fileName, reason).toStdString());
}

} // namespace

AudioSource::AudioSource(const QString& fileName, int outputRate, std::size_t ringFrames)
    : m_fileName(fileName), m_ringFrames(ringFrames),
      m_fadeFrames(enginetimes::fadeFrames(outputRate)), m_outputRate(outputRate) {
  s_live.fetch_add(1, std::memory_order_relaxed);
  m_ringStorage = std::make_unique<SpscRing<float>>(ringFrames * 2);
  m_ring.store(m_ringStorage.get(), std::memory_order_release);
  openDecoder(fileName);
}

AudioSource::AudioSource(std::size_t ringFrames) : m_blank(true), m_ringFrames(ringFrames) {
  s_live.fetch_add(1, std::memory_order_relaxed);
}

AudioSource::~AudioSource() {
  s_live.fetch_sub(1, std::memory_order_relaxed);
  if (m_converter) src_delete(m_converter);
}

void AudioSource::openDecoder(const QString& fileName) {
  m_decoder = AudioDecoder::open(fileName);
  if (m_decoder->channels() < 1) throw openError(fileName, QStringLiteral("no audio channel"));
  if (m_decoder->sampleRate() < 1) throw openError(fileName, QStringLiteral("no sample rate"));
  m_fileRate = m_decoder->sampleRate();
  m_fileChannels = m_decoder->channels();
  m_ratio = double(m_outputRate) / double(m_fileRate);
  if (!src_is_valid_ratio(m_ratio))
    throw openError(fileName, QStringLiteral("unsupported sample rate %1 Hz").arg(m_fileRate));
  m_headerFrames = m_decoder->announcedFrames();
  if (m_decoder->lengthExact()) m_exactFrames.store(m_headerFrames, std::memory_order_release);
  // One chunk, once converted, must fit a quarter of the ring whatever the rates: a file at a
  // very low rate reads fewer frames per chunk.
  const double roomFrames = double(m_ringFrames * 2 / 8) - 64.0;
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

// Runs on the audio thread: no locks, no allocation.
void AudioSource::arm(const std::shared_ptr<const SoundHead>& head) {
  m_head = head; // a reference more, never the last one dropped: no allocation, no free
  m_outputRate = head->outputRate;
  m_fadeFrames = enginetimes::fadeFrames(head->outputRate);
  m_fileRate = head->fileRate;
  m_fileChannels = head->fileChannels;
  m_headerFrames = head->lengthFrames;
  if (head->lengthExact) m_exactFrames.store(head->lengthFrames, std::memory_order_relaxed);
  if (head->wholeFile) {
    m_decodedFileFrames.store(head->lengthFrames, std::memory_order_relaxed);
    m_finished.store(true, std::memory_order_release);
  }
  m_armed.store(true, std::memory_order_release);
}

// Decoding side of an armed blank: opens its file and decodes on from where the head ends. The
// head was decoded by a source like this one from the same file, chunk by chunk alike, so the
// frames that follow it are the very ones that followed it then.
bool AudioSource::openAfterHead() {
  const SoundHead& head = *m_head;
  m_fileName = head.fileName;
  // Another file by now (rewritten, or a folder put in place of the head's): what follows in it
  // does not follow on from the head, which is then all there is to play.
  if (FileStamp::of(head.fileName) != head.stamp) {
    m_headStale.store(true, std::memory_order_release);
    return false;
  }
  try {
    openDecoder(head.fileName);
  } catch (const std::exception&) {
    return false; // the head is all there is to play
  }
  // A file rewritten in another format would not follow on from its head.
  if (m_fileRate != head.fileRate || m_fileChannels != head.fileChannels) return false;
  m_skipFrames = head.frameCount();
  m_ringStorage = std::make_unique<SpscRing<float>>(m_ringFrames * 2);
  m_ring.store(m_ringStorage.get(), std::memory_order_release);
  return true;
}

// Decoding side of an armed blank whose file does not go on from its head: the sound is the
// head alone, and its length the head's (in the head's file's frames).
void AudioSource::endAtHead() {
  const SoundHead& head = *m_head;
  m_fileRate = head.fileRate;
  m_fileChannels = head.fileChannels;
  const auto frames = std::int64_t(head.frameCount()) * head.fileRate / head.outputRate;
  m_decodedFileFrames.store(std::min(frames, head.lengthFrames), std::memory_order_relaxed);
  finishDecoding();
}

QString AudioSource::fileName() const {
  if (m_blank && armed()) return m_head->fileName;
  return m_fileName;
}

std::size_t AudioSource::bufferedFrames() const {
  const SpscRing<float>* ring = m_ring.load(std::memory_order_acquire);
  return ring ? ring->readAvailable() / 2 : 0;
}

std::size_t AudioSource::maxChunkOutputFrames() const {
  // libsamplerate may release frames it held back, so leave generous room.
  return std::size_t(double(m_chunkFileFrames) * m_ratio) + 64;
}

std::size_t AudioSource::toStereo(const float* in, std::size_t frames, float* out) const {
  foldToStereo(in, frames, m_fileChannels, out);
  return frames;
}

void AudioSource::foldToStereo(const float* in, std::size_t frames, int channels, float* out) {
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
}

// Frames decoded and converted go to the ring, but for those the head already holds.
void AudioSource::put(const float* frames, std::size_t count) {
  const std::size_t skipped = std::min(count, m_skipFrames);
  m_skipFrames -= skipped;
  m_ring.load(std::memory_order_relaxed)->write(frames + skipped * 2, (count - skipped) * 2);
}

bool AudioSource::fillChunk() {
  if (m_finished.load(std::memory_order_relaxed) || m_cancelled.load(std::memory_order_relaxed))
    return false;
  if (m_blank && !m_decoder) {
    if (!armed()) return false;
    if (!openAfterHead()) {
      endAtHead();
      return false;
    }
  }
  SpscRing<float>& ring = *m_ring.load(std::memory_order_relaxed);
  if (ring.writeSpace() < maxChunkOutputFrames() * 2) return false;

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
    put(m_stereoBuffer.data(), read);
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
    put(m_convertedBuffer.data(), std::size_t(data.output_frames_gen));
    data.data_in += data.input_frames_used * 2;
    data.input_frames -= data.input_frames_used;
    if (data.input_frames > 0) continue;
    if (m_inputEnded && data.output_frames_gen > 0) {
      if (ring.writeSpace() < m_convertedBuffer.size()) return true; // flush on the next call
      continue;
    }
    break;
  }
  if (m_inputEnded) finishDecoding();
  return true;
}

void AudioSource::fillAtLeast(std::size_t frames) {
  while (bufferedFrames() < frames && fillChunk()) { }
}

void AudioSource::finishDecoding() {
  m_finished.store(true, std::memory_order_release);
}

// Runs on the audio thread: no locks, no allocation.
std::size_t AudioSource::renderHead(float* out, std::size_t frames) {
  if (!m_head || m_headPlayed >= m_head->frameCount()) return 0;
  const std::size_t n = std::min(frames, m_head->frameCount() - m_headPlayed);
  std::memcpy(out, m_head->frames.data() + m_headPlayed * 2, n * 2 * sizeof(float));
  m_headPlayed += n;
  return n;
}

// Runs on the audio thread: no locks, no allocation.
std::size_t AudioSource::framesAhead(const SpscRing<float>* ring) const {
  const std::size_t head = m_head ? m_head->frameCount() - m_headPlayed : 0;
  return head + (ring ? ring->readAvailable() / 2 : 0);
}

// Runs on the audio thread: no locks, no allocation.
std::size_t AudioSource::render(float* out, std::size_t frames) {
  const bool finished = m_finished.load(std::memory_order_acquire);
  SpscRing<float>* ring = m_ring.load(std::memory_order_acquire);
  const std::size_t ahead = framesAhead(ring);
  if (m_inGap) {
    // Back once this period and a fade-out's worth are there (or the rest of the file is):
    // a decoder that only just keeps up would otherwise chop the sound into short bursts.
    if (!finished && ahead < frames + m_fadeFrames) return 0;
    m_inGap = false;
    m_fadeInDone = 0;
  }
  // The ring runs dry within this period (or so near its end that no fade would fit in the
  // next one) while the file goes on: the decoder is late.
  const bool gapAhead = !finished && ahead < frames + m_fadeFrames;
  std::size_t copied = renderHead(out, frames);
  if (ring && copied < frames) copied += ring->read(out + copied * 2, (frames - copied) * 2) / 2;
  m_playedFrames.store(m_playedFrames.load(std::memory_order_relaxed) + std::int64_t(copied),
      std::memory_order_relaxed);
  applyGain(out, copied);
  // Decoding may have finished meanwhile: then what was short is the file's end, not a gap.
  fadeGapEdges(out, copied, gapAhead && !m_finished.load(std::memory_order_acquire));
  const bool headDone = !m_head || m_headPlayed >= m_head->frameCount();
  if (finished && headDone && (!ring || ring->readAvailable() == 0))
    m_drained.store(true, std::memory_order_release);
  return copied;
}

// Runs on the audio thread: no locks, no allocation.
// A gap fades out over the last frames before it and back in over the first ones after it, so
// that a late decoder gives a short hole in the sound rather than two clicks.
void AudioSource::fadeGapEdges(float* out, std::size_t copied, bool gapAhead) {
  for (std::size_t i = 0; i < copied && m_fadeInDone < m_fadeFrames; ++i, ++m_fadeInDone) {
    const float gain = enginetimes::fadeInGain(m_fadeInDone, m_fadeFrames);
    out[2 * i] *= gain;
    out[2 * i + 1] *= gain;
  }
  if (!gapAhead) return;
  const std::size_t n = std::min<std::size_t>(copied, m_fadeFrames);
  float* tail = out + (copied - n) * 2;
  for (std::size_t i = 0; i < n; ++i) {
    const float gain = enginetimes::fadeOutGain(unsigned(i), unsigned(n));
    tail[2 * i] *= gain;
    tail[2 * i + 1] *= gain;
  }
  m_inGap = true;
  m_underruns.store(m_underruns.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
}

// Runs on the audio thread: no locks, no allocation.
bool AudioSource::wantsDecoder() {
  if (m_drained.load(std::memory_order_relaxed)) {
    if (m_endSignalled) return false;
    m_endSignalled = true;
    return true;
  }
  if (m_cancelled.load(std::memory_order_relaxed) || m_finished.load(std::memory_order_relaxed))
    return false;
  const SpscRing<float>* ring = m_ring.load(std::memory_order_acquire);
  return !ring || ring->readAvailable() / 2 < m_ringFrames / 2;
}

// Runs on the audio thread: no locks, no allocation.
std::size_t AudioSource::renderFading(float* out, std::size_t frames) {
  // Cut in a gap: it was silent already, and coming back at the fade's first gain would click.
  if (m_inGap) return 0;
  std::size_t copied = renderHead(out, frames);
  SpscRing<float>* ring = m_ring.load(std::memory_order_acquire);
  if (ring && copied < frames) copied += ring->read(out + copied * 2, (frames - copied) * 2) / 2;
  applyGain(out, copied);
  return copied;
}

// Runs on the audio thread: no locks, no allocation.
void AudioSource::applyGain(float* out, std::size_t frames) {
  // Unity is skipped, not multiplied: without levelling the samples are the file's, bit for bit.
  float gain = m_gain.load(std::memory_order_relaxed);
  if (gain == 1.0f) return;
  float peak = 0.0f;
  for (std::size_t i = 0; i < frames * 2; ++i)
    peak = std::max(peak, std::fabs(out[i]));
  if (peak * gain > kLevelledCeiling) {
    const float lowered = kLevelledCeiling / peak;
    m_gain.store(lowered, std::memory_order_relaxed);
    if (m_gainSet.load(std::memory_order_relaxed) > lowered * kReportedCutFactor)
      m_gainCut.store(true, std::memory_order_release);
    gain = lowered;
  }
  for (std::size_t i = 0; i < frames * 2; ++i)
    out[i] *= gain;
}

std::int64_t AudioSource::knownLengthFrames() const {
  if (m_finished.load(std::memory_order_acquire))
    return m_decodedFileFrames.load(std::memory_order_relaxed);
  if (const std::int64_t exact = m_exactFrames.load(std::memory_order_acquire); exact >= 0)
    return exact;
  return m_headerFrames;
}

qint64 AudioSource::lengthMs() const {
  if (m_fileRate <= 0) return 0;
  return knownLengthFrames() * 1000 / m_fileRate;
}

qint64 AudioSource::positionMs() const {
  const qint64 length = lengthMs();
  if (drained()) return length;
  if (m_outputRate <= 0) return 0;
  const qint64 position = m_playedFrames.load(std::memory_order_relaxed) * 1000 / m_outputRate;
  return std::min(position, length);
}

std::shared_ptr<const SoundHead> SoundHead::decode(const QString& fileName, int outputRate,
    std::size_t frames, std::size_t ringFrames, std::int64_t knownLength) {
  auto head = std::make_shared<SoundHead>();
  head->fileName = fileName;
  head->stamp = FileStamp::of(fileName);
  head->outputRate = outputRate;
  AudioSource source(fileName, outputRate, ringFrames);
  source.fillAtLeast(frames);
  // Exact from the header (a WAV, an MP3 with its Xing frame) or measured before; otherwise the
  // sound it starts is measured in the background once it plays.
  if (knownLength >= 0) source.setExactLength(knownLength);
  head->fileRate = source.fileRate();
  head->fileChannels = source.fileChannels();
  head->wholeFile = source.decodingFinished();
  head->lengthFrames = source.knownLengthFrames();
  head->lengthExact = head->wholeFile || source.lengthKnownExactly();
  head->frames.resize(source.bufferedFrames() * 2);
  source.renderFading(head->frames.data(), head->frameCount());
  return head;
}
