/*
 * Measures a file's integrated loudness and true peak by decoding it in chunks, folding each chunk
 * to stereo and feeding libebur128, then turns a figure into a levelling gain. plausible screens a
 * figure before a gain is made from it, and the gain is limited by the peak ceiling and the gain
 * range.
 */
#include "audio/analysis/LoudnessMeter.h"

#include "audio/sources/AudioDecoder.h"
#include "audio/sources/AudioSource.h"

#include <algorithm>
#include <ebur128.h>
#include <memory>
#include <stdexcept>
#include <vector>

namespace {

constexpr std::size_t kChunkFrames = 8192;

struct StateDeleter {
  // ebur128_destroy takes a pointer to the pointer; the deleter passes its own copy.
  void operator()(ebur128_state* state) const { ebur128_destroy(&state); }
};

double toDb(double amplitude) {
  // Zero amplitude gives -infinity; a peak of 0.5 gives about -6.02 dB.
  return amplitude > 0 ? 20.0 * std::log10(amplitude) : -std::numeric_limits<double>::infinity();
}

} // namespace

namespace loudness {

LoudnessFigure measure(const QString& fileName, const std::atomic<bool>* cancel) {
  const std::unique_ptr<AudioDecoder> decoder = AudioDecoder::open(fileName);
  const int channels = decoder->channels();
  const int rate = decoder->sampleRate();
  if (channels < 1 || rate < 1) throw std::runtime_error("no audio channel or no sample rate");
  // The histogram keeps the memory flat whatever the length (a three-hour file included).
  std::unique_ptr<ebur128_state, StateDeleter> state(ebur128_init(
      2, unsigned(rate), EBUR128_MODE_I | EBUR128_MODE_TRUE_PEAK | EBUR128_MODE_HISTOGRAM));
  if (!state) throw std::runtime_error("the loudness meter cannot run at this sample rate");
  // in holds one chunk of the file's interleaved channels; stereo holds two samples per frame.
  std::vector<float> in(kChunkFrames * std::size_t(channels));
  std::vector<float> stereo(kChunkFrames * 2);
  for (;;) {
    if (cancel && cancel->load(std::memory_order_relaxed))
      throw std::runtime_error("measurement cancelled");
    const std::size_t got = decoder->read(in.data(), kChunkFrames);
    if (got > 0) {
      AudioSource::foldToStereo(in.data(), got, channels, stereo.data());
      ebur128_add_frames_float(state.get(), stereo.data(), got);
    }
    // A short read means the end; a file that is an exact multiple of the chunk ends with a read
    // of zero frames.
    if (got < kChunkFrames) break;
  }
  LoudnessFigure figure;
  double integrated = 0;
  // On failure or a non-finite result, as for silence under the gate, integrated keeps its default
  // of -infinity.
  if (ebur128_loudness_global(state.get(), &integrated) == EBUR128_SUCCESS
      && std::isfinite(integrated))
    figure.integrated = integrated;
  double peak = 0;
  // Takes the larger linear peak of the two channels before converting once to dB.
  for (unsigned int c = 0; c < 2; ++c) {
    double channelPeak = 0;
    if (ebur128_true_peak(state.get(), c, &channelPeak) == EBUR128_SUCCESS)
      peak = std::max(peak, channelPeak);
  }
  figure.truePeak = toDb(peak);
  return figure;
}

bool plausible(const LoudnessFigure& figure) {
  if (std::isnan(figure.integrated) || std::isnan(figure.truePeak)) return false;
  // Without loudness, only an integrated of -infinity passes, with any true peak but +infinity.
  if (!figure.hasLoudness())
    return figure.integrated < 0 && figure.truePeak < std::numeric_limits<double>::infinity();
  return figure.integrated >= kMinLufs && figure.integrated <= kMaxLufs
      && std::isfinite(figure.truePeak)
      && figure.integrated <= figure.truePeak + kMaxLoudnessOverPeakDb;
}

double levellingGainDb(const LoudnessFigure& figure, double targetLufs) {
  if (!figure.hasLoudness() || !plausible(figure)) return 0.0;
  // Target -23 and integrated -30 give 7 dB; a true peak of -4 caps it at -1-(-4) = 3 dB, inside
  // [-40, 20].
  double gain = targetLufs - figure.integrated;
  gain = std::min(gain, kPeakCeilingDbtp - figure.truePeak);
  return std::clamp(gain, kMinGainDb, kMaxGainDb);
}

float levellingGain(const LoudnessFigure& figure, double targetLufs) {
  // Converts dB to a sample factor: 3 dB gives about 1.413, 0 dB gives 1.
  return float(std::pow(10.0, levellingGainDb(figure, targetLufs) / 20.0));
}

} // namespace loudness
