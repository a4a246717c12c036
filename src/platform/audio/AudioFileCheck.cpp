/*
 * Checks a file up front with libsndfile: it must open, have at least one channel, and have a rate
 * that libsamplerate can convert to both 48000 and 44100 Hz, then it is read to its end in
 * 4096-frame blocks.
 */
#include "AudioFileCheck.h"

#include <samplerate.h>
#include <sndfile.h>
#include <vector>

namespace {

// Always returns false, so callers can return its result directly.
bool fail(QString* why, const QString& reason) {
  if (why) *why = reason;
  return false;
}

} // namespace

bool audioFileDecodes(const QString& fileName, QString* why) {
  SF_INFO info {};
  SNDFILE* file = sf_open(fileName.toLocal8Bit().constData(), SFM_READ, &info);
  // With no handle, sf_strerror(nullptr) reports why the open failed.
  if (!file) return fail(why, QString::fromLocal8Bit(sf_strerror(nullptr)));
  // The player converts every file to the output's rate, 44.1 or 48 kHz in practice.
  const bool rateUsable = info.samplerate > 0 && src_is_valid_ratio(48000.0 / info.samplerate)
      && src_is_valid_ratio(44100.0 / info.samplerate);
  if (info.channels < 1 || !rateUsable) {
    sf_close(file);
    return fail(why,
        QStringLiteral("unsupported format (%1 channels, %2 Hz)")
            .arg(info.channels)
            .arg(info.samplerate));
  }
  // Holds 4096 interleaved frames, so two channels take 8192 floats.
  std::vector<float> buffer(4096 * std::size_t(info.channels));
  sf_count_t total = 0;
  for (;;) {
    const sf_count_t got = sf_readf_float(file, buffer.data(), 4096);
    if (got <= 0) break;
    total += got;
  }
  // Error and text are read before sf_close invalidates the handle; a read of zero ends the loop
  // both at end of file and on error, so only sf_error tells them apart.
  const int error = sf_error(file);
  const QString errorText = QString::fromLocal8Bit(sf_strerror(file));
  sf_close(file);
  if (error != SF_ERR_NO_ERROR) return fail(why, errorText);
  if (total == 0) return fail(why, QStringLiteral("no audio data"));
  return true;
}
