#include "BenchPhotos.h"

#include "PictureFixtures.h"
#include "cards/CardFile.h"
#include "cards/CardSet.h"
#include "cards/CardTemplate.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <thread>
#include <vector>

namespace benchphotos {
namespace {

// Encoding a 12-megapixel photo takes about a second: a few are encoded, and the others are
// byte copies of those, each with a comment marker of its own after the start-of-image marker.
// The decoder does the same work for a copy as for its original, and each copy is a file of
// its own that the picture cache (which knows a file by path, length and time) decodes apart.
constexpr int kEncoded = 16;

// A photograph-like picture: gradients, waves and fine grain, different for each seed.
RowFiller photo(int seed) {
  return [seed](int y, unsigned char* rgb) {
    quint32 noise = 2654435761u * quint32(y + 1) ^ quint32(seed) * 40503u;
    for (int x = 0; x < kPhoto.width(); ++x, rgb += 3) {
      noise = noise * 1664525u + 1013904223u;
      const int grain = int(noise >> 28) - 8;
      const double wave = std::sin(x / 37.0 + y / 53.0 + seed) * 90;
      rgb[0] = static_cast<unsigned char>(
          std::clamp((x * 255 / kPhoto.width() + seed * 37) % 256 + grain, 0, 255));
      rgb[1] = static_cast<unsigned char>(std::clamp(128 + int(wave) + grain, 0, 255));
      rgb[2] = static_cast<unsigned char>(
          std::clamp(((y * 255 / kPhoto.height()) ^ ((x >> 4) & 0x1F)) + grain, 0, 255));
    }
  };
}

QString photoName(const QString& dir, int i) {
  return dir + QStringLiteral("/photo%1.jpg").arg(i, 4, 10, QLatin1Char('0'));
}

bool writePhotos(const QString& dir) {
  QElapsedTimer clock;
  clock.start();
  std::fprintf(stderr, "bench: writing %d photos of %dx%d into %s (once)\n", kDistinct + 1,
      kPhoto.width(), kPhoto.height(), qPrintable(dir));
  std::vector<std::thread> writers;
  for (int t = 0; t < 2; ++t)
    writers.emplace_back([dir, t] {
      for (int i = t; i < kEncoded; i += 2)
        if (!QFile::exists(photoName(dir, i))) writeJpeg(photoName(dir, i), kPhoto, photo(i), 90);
    });
  for (std::thread& w : writers)
    w.join();
  for (int i = kEncoded; i <= kDistinct; ++i) {
    QFile base(photoName(dir, i % kEncoded));
    if (!base.open(QIODevice::ReadOnly)) return false;
    const QByteArray bytes = base.readAll();
    const QByteArray text = QByteArray("Jinglerack bench photo ") + QByteArray::number(i);
    QByteArray comment("\xFF\xFE", 2);
    comment.append(char((text.size() + 2) >> 8))
        .append(char((text.size() + 2) & 0xFF))
        .append(text);
    QFile out(photoName(dir, i));
    if (!out.open(QIODevice::WriteOnly)) return false;
    out.write(bytes.left(2) + comment + bytes.mid(2));
  }
  std::fprintf(stderr, "bench: photos written in %.1f s\n", clock.elapsed() / 1000.0);
  return true;
}

// The card file, written by the program's own save: cards alternate between a photo of their
// own and the shared one.
QString writeShow(const QString& photos, const QString& name, int cards, bool allShared) {
  const QString path = photos + QLatin1Char('/') + name;
  if (QFile::exists(path)) return path;
  CardSet set;
  for (int i = 0; i < cards; ++i) {
    cardwall::Card* card = set.lstCards.append();
    const bool shared = allShared || i % 2 == 1;
    card->setCaption(QStringLiteral("Cartouche %1").arg(i + 1));
    card->setItemText(ctiAudioFileName, photos + QStringLiteral("/tone.wav"));
    card->setItemText(ctiLogoFileName, photoName(photos, shared ? kDistinct : i / 2));
    card->setItemInt(ctiTrigEventMidiChannel, 1);
    card->setItemInt(ctiTrigEventMidiNote, i % 128);
  }
  Cards_SaveToFile(set, path);
  return path;
}

} // namespace

Shows makeShows() {
  const QString dir
      = QDir(QCoreApplication::applicationDirPath() + QStringLiteral("/../bench-pictures"))
            .absolutePath();
  QDir().mkpath(dir);
  const QString done = dir + QStringLiteral("/complete");
  if (!QFile::exists(done) && writePhotos(dir)) QFile(done).open(QIODevice::WriteOnly);
  return { dir, writeShow(dir, QStringLiteral("big.dat"), kBigShow, false),
    writeShow(dir, QStringLiteral("thirty.dat"), kSmallShow, true) };
}

QString howPhotosDiffer() {
  return QStringLiteral(
      "The %1 photos of their own are %2 encoded photo-like pictures (gradients, waves, grain; "
      "quality 90, about 3 MB each) and byte copies of them, each with a comment marker of its "
      "own: a copy costs the decoder what its original does, and is a file of its own for the "
      "picture cache (which knows a file by path, length and time), so each is decoded on its "
      "own.")
      .arg(kDistinct)
      .arg(kEncoded);
}

} // namespace benchphotos
