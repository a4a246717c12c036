#include "audio/sources/AudioFileCheck.h"

#include "audio/sources/AudioDecoder.h"

#include <QFile>
#include <QtEndian>
#include <samplerate.h>
#include <vector>

namespace {

bool fail(QString* why, const QString& reason) {
  if (why) *why = reason;
  return false;
}

// Frames a header may promise beyond what decodes before the file counts as damaged: the
// last MPEG frame's padding.
constexpr std::int64_t kLengthSlackFrames = 1152;

// What the data chunk of a RIFF WAVE file announces, in frames; -1 for other files. libsndfile
// quietly trims a data size larger than the file, which is how a truncated WAV looks.
std::int64_t wavDataFrames(const QString& fileName) {
  QFile file(fileName);
  if (!file.open(QIODevice::ReadOnly)) return -1;
  const QByteArray head = file.read(65536);
  if (!head.startsWith("RIFF") || head.mid(8, 4) != "WAVE") return -1;
  int blockAlign = 0;
  for (qsizetype at = 12; at + 8 <= head.size();) {
    const QByteArray id = head.mid(at, 4);
    const quint32 size = qFromLittleEndian<quint32>(head.constData() + at + 4);
    if (id == "fmt " && at + 22 <= head.size())
      blockAlign = qFromLittleEndian<quint16>(head.constData() + at + 20);
    if (id == "data") return blockAlign > 0 ? std::int64_t(size) / blockAlign : -1;
    at += 8 + qsizetype(size) + (size & 1);
  }
  return -1;
}

} // namespace

bool audioFileDecodes(const QString& fileName, QString* why) {
  std::unique_ptr<AudioDecoder> decoder;
  try {
    decoder = AudioDecoder::open(fileName);
  } catch (const std::exception& e) {
    return fail(why, QString::fromLocal8Bit(e.what()));
  }
  const int rate = decoder->sampleRate();
  // The player converts every file to the output's rate, 44.1 or 48 kHz in practice.
  const bool rateUsable
      = rate > 0 && src_is_valid_ratio(48000.0 / rate) && src_is_valid_ratio(44100.0 / rate);
  if (decoder->channels() < 1 || !rateUsable)
    return fail(why,
        QStringLiteral("unsupported format (%1 channels, %2 Hz)")
            .arg(decoder->channels())
            .arg(rate));
  // An MP3 without a Xing frame only estimates its length: the exact one is measured.
  std::int64_t promised = decoder->findExactLength();
  if (promised < 0) promised = wavDataFrames(fileName);
  if (promised < 0) promised = decoder->announcedFrames();
  std::vector<float> buffer(4096 * std::size_t(decoder->channels()));
  std::int64_t total = 0;
  for (;;) {
    const std::size_t got = decoder->read(buffer.data(), 4096);
    total += std::int64_t(got);
    if (got < 4096) break;
  }
  if (const QString error = decoder->errorText(); !error.isEmpty())
    return fail(why,
        QStringLiteral("decoding error after %1 of %2 frames: %3")
            .arg(total)
            .arg(promised)
            .arg(error));
  if (total == 0) return fail(why, QStringLiteral("no audio data"));
  if (promised > 0 && total + kLengthSlackFrames < promised)
    return fail(why,
        QStringLiteral("truncated: %1 frames decode (%2 s) where the header promises %3 (%4 s)")
            .arg(total)
            .arg(double(total) / rate, 0, 'f', 3)
            .arg(promised)
            .arg(double(promised) / rate, 0, 'f', 3));
  return true;
}
