// Pictures are kept at the size they are shown: the part in the box at natural size, the box
// when stretched, the box with proportions kept otherwise; each file by its own decoder only.
#include "PictureFixtures.h"
#include "picture/PictureCache.h"
#include "picture/PictureLoader.h"
#include "picture/PictureQueue.h"

#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sched.h>

namespace {

using picture::Fit;
using picture::Target;

// The box the pictures are kept for: 222 × 150.
const QSize kBox(222, 150);

// Compares colours with the few levels of tolerance a JPEG and a smooth scale need.
bool near(QColor a, QColor b) {
  // A channel may differ by up to 39 levels.
  return std::abs(a.red() - b.red()) < 40 && std::abs(a.green() - b.green()) < 40
      && std::abs(a.blue() - b.blue()) < 40;
}

class PictureFit : public ::testing::Test {
 protected:
  // Files are named by their size, so a second request for the same size writes the same file
  // again.
  QString jpeg(QSize size) {
    const QString path
        = dir.filePath(QStringLiteral("q%1x%2.jpg").arg(size.width()).arg(size.height()));
    EXPECT_TRUE(writeJpeg(path, size, quadrants(size)));
    return path;
  }
  QString bmp(QSize size) {
    // The fixture's row filler gives width × 3 bytes of red, green, blue per row. They are copied
    // pixel by pixel into the image.
    QImage image(size, QImage::Format_RGB32);
    const RowFiller fill = quadrants(size);
    std::vector<unsigned char> row(size_t(size.width()) * 3);
    for (int y = 0; y < size.height(); ++y) {
      fill(y, row.data());
      for (int x = 0; x < size.width(); ++x)
        image.setPixel(x, y, qRgb(row[3 * x], row[3 * x + 1], row[3 * x + 2]));
    }
    const QString path
        = dir.filePath(QStringLiteral("q%1x%2.bmp").arg(size.width()).arg(size.height()));
    EXPECT_TRUE(image.save(path, "BMP"));
    return path;
  }
  QTemporaryDir dir;
};

TEST_F(PictureFit, KeepsOnlyWhatTheBoxShows) {
  struct Case {
    const char* what;
    QSize picture;
    Target target;
    QSize kept;
  };
  // With proportions kept, 4000 × 3000 scales by min(222/4000, 150/3000) = 0.05, to 200 × 150.
  // Shrunk into 89 × 73, the height is 3000 × 89 / 4000 = 66.75, kept as 66.
  const Case cases[] = {
    { "natural: the top left part of a large photo", { 4000, 3000 }, { Fit::Crop, kBox }, kBox },
    { "natural: a small picture whole", { 100, 80 }, { Fit::Crop, kBox }, { 100, 80 } },
    { "stretched: the box", { 4000, 3000 }, { Fit::Stretch, kBox }, kBox },
    { "stretched: a small picture fills the box", { 100, 80 }, { Fit::Stretch, kBox }, kBox },
    { "proportions kept", { 4000, 3000 }, { Fit::KeepRatio, kBox }, { 200, 150 } },
    { "preview: shrunk", { 4000, 3000 }, { Fit::ShrinkOnly, { 89, 73 } }, { 89, 66 } },
    { "preview: never enlarged", { 40, 30 }, { Fit::ShrinkOnly, { 89, 73 } }, { 40, 30 } },
  };
  for (const Case& c : cases) {
    for (const bool isJpeg : { true, false }) {
      const QString path = isJpeg ? jpeg(c.picture) : bmp(c.picture);
      const QImage image
          = isJpeg ? picture::loadJpeg(path, c.target) : picture::loadBmp(path, c.target);
      const std::string what = std::string(c.what) + (isJpeg ? " (JPEG)" : " (BMP)");
      ASSERT_EQ(image.size(), c.kept) << what;
      // The size predicted without decoding must match what the decoders return.
      EXPECT_EQ(picture::keptSize(c.picture, c.target), c.kept) << what;
      // The top left 222 × 150 of a large photo lies inside its red quarter, so even the far
      // corner of what is kept is red.
      if (c.target.fit == Fit::Crop && c.picture.width() > kBox.width()) {
        EXPECT_TRUE(near(image.pixelColor(image.width() - 1, image.height() - 1), Qt::red))
            << what << ": only the top left quarter is in the box";
        continue;
      }
      // The quadrants keep their colours and places when the picture is scaled.
      const int w = image.width(), h = image.height();
      // Points a quarter and three quarters across fall in the four quadrants, whatever the scale.
      EXPECT_TRUE(near(image.pixelColor(w / 4, h / 4), Qt::red)) << what;
      EXPECT_TRUE(near(image.pixelColor(3 * w / 4, h / 4), Qt::green)) << what;
      EXPECT_TRUE(near(image.pixelColor(w / 4, 3 * h / 4), Qt::blue)) << what;
      EXPECT_TRUE(near(image.pixelColor(3 * w / 4, 3 * h / 4), Qt::white)) << what;
    }
  }
}

// Every kind of Windows bitmap ImageMagick writes reads as Qt's own reader sees it.
TEST_F(PictureFit, BitmapKindsReadLikeQtReadsThem) {
  // With a width of 61, a 24-bit row holds 183 bytes and is padded to 184, so row padding is
  // exercised.
  const QString source = bmp({ 61, 37 });
  struct Case {
    const char* what;
    QStringList options;
  };
  const Case cases[] = {
    { "1 bit", { "-type", "Bilevel" } },
    { "4 bits", { "-colors", "16", "-type", "Palette", "-define", "bmp:format=bmp3" } },
    { "8 bits", { "-type", "Palette" } },
    { "8 bits, run-length", { "-type", "Palette", "-compress", "RLE" } },
    { "16 bits", { "-define", "bmp:subtype=RGB565" } },
    { "24 bits", { "-type", "TrueColor" } },
    { "32 bits",
        { "-type", "TrueColorAlpha", "-alpha", "off", "-define", "bmp:subtype=ARGB8888" } },
  };
  for (const Case& c : cases) {
    const QString path = dir.filePath(QStringLiteral("kind.bmp"));
    QFile::remove(path);
    QStringList args { source };
    args << c.options << (QStringLiteral("BMP3:") + path);
    // The 16- and 32-bit kinds are written by convert's default BMP writer, without the BMP3:
    // prefix.
    if (QString(c.what).startsWith("16") || QString(c.what).startsWith("32")) args.last() = path;
    ASSERT_EQ(QProcess::execute("convert", args), 0) << c.what;
    QImageReader reader(path, "bmp");
    // Qt's own reading is the reference. Both sides go to RGB32, so only colours are compared.
    const QImage expected = reader.read().convertToFormat(QImage::Format_RGB32);
    ASSERT_FALSE(expected.isNull()) << c.what;
    const QImage image = picture::loadBmp(path).convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(image.size(), expected.size()) << c.what;
    int differing = 0;
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x)
        differing += !near(image.pixelColor(x, y), expected.pixelColor(x, y));
    EXPECT_EQ(differing, 0) << c.what << ": pixels differ from Qt's reading";
    // A 20 × 10 crop must match the full decode at its far corner.
    const QImage top = picture::loadBmp(path, { Fit::Crop, { 20, 10 } });
    EXPECT_EQ(top.pixelColor(19, 9).rgb(), image.pixelColor(19, 9).rgb())
        << c.what << ": the natural-size part is the picture's top left";
  }
}

// Every wrong extension loads nothing, even for a format Qt could read: the content is never
// sniffed.
TEST_F(PictureFit, EachFileGoesToTheDecoderItsExtensionNames) {
  QImage red(40, 30, QImage::Format_RGB32);
  red.fill(Qt::red);
  // Qt writes no GIF: ImageMagick does.
  const QString gifAsBmp = dir.filePath("logo.bmp");
  ASSERT_EQ(QProcess::execute("convert", { "-size", "40x30", "xc:red", "GIF:" + gifAsBmp }), 0);
  const QString pngAsJpeg = dir.filePath("logo.jpg");
  ASSERT_TRUE(red.save(pngAsJpeg, "PNG"));
  const QString realGif = dir.filePath("logo.gif");
  ASSERT_TRUE(QFile::copy(gifAsBmp, realGif));
  const QString bmpAsGif = dir.filePath("bitmap.gif");
  ASSERT_TRUE(red.save(bmpAsGif, "BMP"));
  struct Case {
    QString path;
    bool shows;
  };
  for (const Case& c : { Case { gifAsBmp, false }, Case { pngAsJpeg, false },
           Case { realGif, true }, Case { bmpAsGif, false } }) {
    const picture::Format format = picture::formatOf(c.path);
    EXPECT_EQ(picture::readHeader(c.path, format).isValid(), c.shows) << c.path.toStdString();
    EXPECT_EQ(!picture::loadPicture(c.path, format, { Fit::KeepRatio, kBox }).isNull(), c.shows)
        << c.path.toStdString();
  }
  // The dot is in the folder, not the name, so no format.
  EXPECT_EQ(picture::formatOf("/a.b/NAME"), picture::Format::None) << "no dot in the name";
  // Extensions are matched without regard to case.
  EXPECT_EQ(picture::formatOf("photo.JpEg"), picture::Format::Jpeg);
}

TEST_F(PictureFit, DamageShowsNothingEvenBelowTheBox) {
  // A large photo whose data is cut after its first rows: the natural-size part would decode,
  // but the picture is damaged and shows nothing.
  const QString path = jpeg({ 1200, 900 });
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::ReadWrite));
  // Two thirds of the data is far more than the rows of the box, yet the crop is still refused.
  file.resize(file.size() * 2 / 3);
  file.close();
  EXPECT_TRUE(picture::loadJpeg(path, { Fit::Crop, kBox }).isNull());
  EXPECT_TRUE(picture::loadJpeg(path, { Fit::Stretch, kBox }).isNull());
  const QString cutBmp = bmp({ 300, 200 });
  QFile bitmap(cutBmp);
  ASSERT_TRUE(bitmap.open(QIODevice::ReadWrite));
  bitmap.resize(bitmap.size() - 100);
  bitmap.close();
  EXPECT_TRUE(picture::loadBmp(cutBmp, { Fit::Crop, kBox }).isNull());
}

TEST_F(PictureFit, NaturalSizeWalksTheDataBelowTheBoxForDamage) {
  // At natural size the rows below the box are not decoded, but the bytes there are walked to
  // the end-of-image marker: the box shows or stays empty exactly as for a stretched picture.
  const QSize size(1200, 900);
  // Writes the quadrant photo with restartRows as the restart interval, then lets change edit its
  // bytes before they are written back.
  const auto variant = [&](const char* name, int restartRows, auto change) {
    const QString path = dir.filePath(QString::fromLatin1(name));
    EXPECT_TRUE(writeJpeg(path, size, quadrants(size), 85, restartRows));
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    QByteArray bytes = file.readAll();
    file.close();
    change(bytes);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
    return path;
  };
  const auto asWritten = [](QByteArray&) {};
  // A marker that has no place in the data, three quarters down the picture.
  const auto garbageBelow = [](QByteArray& bytes) {
    // Nine bytes three quarters in become eight FF fill bytes and a 12: FF 12 is neither a stuffed
    // zero, a restart nor the end-of-image marker.
    bytes.replace(bytes.size() * 3 / 4, 9, QByteArray(8, '\xFF') + '\x12');
  };
  struct Case {
    const char* what;
    QString path;
    bool shows;
  };
  const Case cases[] = {
    { "a sound photo", variant("sound.jpg", 0, asWritten), true },
    { "restart markers after every row of blocks", variant("restarts.jpg", 1, asWritten), true },
    { "a video after the picture, as in a phone's motion photo",
        variant("motion.jpg", 0,
            [](QByteArray& bytes) {
              // Fourteen bytes after the end-of-image marker, like a video box header. The picture
              // itself ends before them.
              bytes.append(QByteArray("\0\0\0\x18"
                                      "ftypmp42\xFF\x12",
                  14));
            }),
        true },
    { "a comment between the data and the end, read by libjpeg itself",
        variant("comment.jpg", 0,
            [](QByteArray& bytes) {
              // A comment segment (FF FE, length 4, "ok") just before the end-of-image marker.
              bytes.insert(bytes.size() - 2, QByteArray("\xFF\xFE\0\x04ok", 6));
            }),
        true },
    { "garbage in the data below the box", variant("garbage.jpg", 0, garbageBelow), false },
    { "garbage below the box between restart markers", variant("garbage-rst.jpg", 1, garbageBelow),
        false },
    { "no end-of-image marker", variant("unended.jpg", 0, [](QByteArray& bytes) { bytes.chop(2); }),
        false },
  };
  for (const Case& c : cases)
    for (const Fit fit : { Fit::Crop, Fit::Stretch }) {
      const QImage image = picture::loadJpeg(c.path, { fit, kBox });
      EXPECT_EQ(!image.isNull(), c.shows)
          << c.what << (fit == Fit::Crop ? ", natural" : ", stretched");
      if (c.shows && !image.isNull()) {
        EXPECT_TRUE(near(image.pixelColor(5, 5), Qt::red)) << c.what;
      }
    }
}

TEST_F(PictureFit, ACancelledDecodeStops) {
  const QString path = jpeg({ 800, 600 });
  // Cancelled before the call, so neither decoder returns a picture.
  const std::atomic<bool> cancelled { true };
  EXPECT_TRUE(picture::loadJpeg(path, { Fit::Stretch, kBox }, &cancelled).isNull());
  EXPECT_TRUE(picture::loadBmp(bmp({ 300, 200 }), { Fit::Stretch, kBox }, &cancelled).isNull());
}

TEST_F(PictureFit, TheCacheKnowsAFileByPathLengthAndTime) {
  picture::PictureCache cache(1024 * 1024);
  const QString path = jpeg({ 400, 300 });
  const Target target { Fit::Stretch, kBox };
  const picture::PictureKey key = picture::PictureKey::of(path, target);
  cache.insert(key, picture::loadJpeg(path, target));
  EXPECT_TRUE(cache.find(key).has_value());
  EXPECT_FALSE(cache.find(picture::PictureKey::of(path, { Fit::Crop, kBox })).has_value())
      << "another size is another picture";
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::Append));
  // Appending one byte changes the file's length and time, so the old key no longer matches.
  file.write("x");
  file.close();
  EXPECT_FALSE(cache.find(picture::PictureKey::of(path, target)).has_value())
      << "a file changed on disk is read again";
  // Each image holds 222 × 150 × 4 = 133,200 bytes. Seven fit in 1,048,576 and eight do not, so
  // older ones must go.
  for (int i = 0; i < 40; ++i) // 40 × 130 KiB overflow one MiB
    cache.insert(picture::PictureKey::of(path, { Fit::Stretch, QSize(222, 150 + i) }),
        QImage(222, 150, QImage::Format_RGB32));
  EXPECT_LE(cache.bytes(), 1024 * 1024) << "the cache stays within its budget";
}

TEST_F(PictureFit, TheQueueDecodesASharedFileOnceAndCancelsByOwner) {
  picture::PictureCache cache;
  picture::PictureQueue queue(cache, 2);
  const QString shared = jpeg({ 1600, 1200 });
  const Target target { Fit::Stretch, kBox };
  const picture::PictureKey key = picture::PictureKey::of(shared, target);
  int answers = 0;
  int cancelledAnswers = 0;
  // Each element's address is a distinct owner.
  int owners[30];
  for (int& owner : owners)
    queue.request(&owner, key, picture::Format::Jpeg,
        [&](const QImage& image) { answers += image.size() == kBox; });
  // Thirty requests for one key share a single pending decode.
  EXPECT_EQ(queue.pending(), 1) << "one decode for every card showing the file";
  int gone = 0;
  queue.request(&gone, picture::PictureKey::of(jpeg({ 1000, 800 }), target), picture::Format::Jpeg,
      [&](const QImage&) { ++cancelledAnswers; });
  // Requests are cancelled by owner, here the address of gone.
  queue.cancel(&gone);
  QSignalSpy idle(&queue, &picture::PictureQueue::idle);
  // Either the work is already done, or the idle signal is awaited for up to 10 s.
  ASSERT_TRUE(queue.pending() == 0 || idle.wait(10000));
  EXPECT_EQ(answers, 30);
  EXPECT_EQ(cancelledAnswers, 0) << "a cancelled request is not answered";
  EXPECT_TRUE(cache.find(key).has_value());
}

TEST_F(PictureFit, DecodersRunOnlyWhenNothingElseWantsTheProcessor) {
  picture::PictureCache cache;
  picture::PictureQueue queue(cache, 2);
  QSignalSpy idle(&queue, &picture::PictureQueue::idle);
  queue.request(this, picture::PictureKey::of(jpeg({ 800, 600 }), { Fit::Stretch, kBox }),
      picture::Format::Jpeg, [](const QImage&) {});
  ASSERT_TRUE(queue.pending() == 0 || idle.wait(10000));
  // The decoding thread stays in its pool for a while after its work.
  int decoders = 0;
  // Each thread of this process has a folder under /proc/self/task, named by its thread id, with
  // its name in comm.
  for (const QFileInfo& task :
      QDir(QStringLiteral("/proc/self/task")).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    QFile name(task.filePath() + QStringLiteral("/comm"));
    if (!name.open(QIODevice::ReadOnly) || name.readAll().trimmed() != picture::kDecoderThreadName)
      continue;
    ++decoders;
    // On Linux, sched_getscheduler accepts a thread id. SCHED_IDLE runs the thread only when
    // nothing else wants the processor.
    EXPECT_EQ(sched_getscheduler(task.fileName().toInt()), SCHED_IDLE);
  }
  EXPECT_GE(decoders, 1);
}

} // namespace
