// Card pictures come from files the user picked, sometimes damaged: every bad file must give
// "no picture", never a crash or an exit of the program.
#include "picture/PictureLoader.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QtEndian>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

// Fills every pixel from its coordinates so the picture is not flat and its encoded data has real
// content; at x = 60 the red channel is 300 % 256 = 44, while blue stays 128 everywhere.
QImage testPicture(int width, int height) {
  QImage image(width, height, QImage::Format_RGB32);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      image.setPixel(x, y, qRgb(x * 5 % 256, y * 7 % 256, 128));
  return image;
}

QByteArray encoded(const QImage& image, const char* format) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  // Encodes into memory through a QBuffer that writes straight into the returned array, so no file
  // is needed until the test writes one.
  image.save(&buffer, format);
  return bytes;
}

QByteArray jpegBytes() {
  return encoded(testPicture(40, 30), "JPEG");
}

// A JPEG whose frame header claims width × height.
QByteArray jpegClaiming(quint16 width, quint16 height) {
  QByteArray bytes = jpegBytes();
  // The search takes the first frame marker; writing at +5 and +7 puts height, then width, after
  // the marker, the two-byte segment length and the precision byte, big-endian as JPEG stores
  // them. Only the header changes, so the compressed data still describes 40 × 30.
  const int frame = bytes.indexOf(QByteArray("\xFF\xC0", 2));
  qToBigEndian(height, bytes.data() + frame + 5);
  qToBigEndian(width, bytes.data() + frame + 7);
  return bytes;
}

// The compressed pixels of a JPEG overwritten in their middle.
QByteArray jpegWithCorruptData() {
  QByteArray bytes = encoded(testPicture(200, 150), "JPEG");
  const int scan = bytes.indexOf(QByteArray("\xFF\xDA", 2));
  // Starts a third of the way from the scan marker to the end: with the marker at 600 in a
  // 3600-byte file, bytes 1600 to 1663 become 0xFF.
  const int start = scan + (bytes.size() - scan) / 3;
  for (int i = start; i < start + 64; ++i)
    bytes[i] = static_cast<char>(0xFF);
  return bytes;
}

// A bitmap header that claims 100000 × 100000 pixels of 24 bits, followed by a few bytes.
QByteArray bmpClaimingHugeSize() {
  // 54 bytes of headers (a 14-byte file header and the 40-byte info header written at offset 14)
  // and 16 bytes of pixels, while 100000 × 100000 × 3 bytes would be 30 000 000 000; the case
  // expects no picture from that.
  QByteArray bytes(54 + 16, '\0');
  char* p = bytes.data();
  p[0] = 'B';
  p[1] = 'M';
  // Little-endian fields at fixed offsets: file size, pixel offset, info header size, width,
  // height, one plane and 24 bits per pixel; every other byte stays zero.
  qToLittleEndian<quint32>(bytes.size(), p + 2);
  qToLittleEndian<quint32>(54, p + 10);
  qToLittleEndian<quint32>(40, p + 14);
  qToLittleEndian<qint32>(100000, p + 18);
  qToLittleEndian<qint32>(100000, p + 22);
  qToLittleEndian<quint16>(1, p + 26);
  qToLittleEndian<quint16>(24, p + 28);
  return bytes;
}

using Decoder = QImage (*)(const QString&);

// The whole picture, at its own size.
QImage wholeBmp(const QString& path) {
  return picture::loadBmp(path);
}
QImage wholeJpeg(const QString& path) {
  return picture::loadJpeg(path);
}

// One row of the table: which bytes to write, under which name, which decoder reads them and what
// size, if any, must come out.
struct PictureCase {
  const char* name;
  const char* fileName;
  std::function<QByteArray()> content; // empty function: the file does not exist
  Decoder decoder;
  QSize expected; // invalid: no picture
};

// Lets gtest print the case's name for a failing parameter instead of a dump of the struct's
// bytes.
void PrintTo(const PictureCase& c, std::ostream* os) {
  *os << c.name;
}

class PictureLoading : public ::testing::TestWithParam<PictureCase> { };

// Each case gets its own temporary folder, removed when dir leaves scope, so cases sharing a file
// name such as logo.jpg never see each other's files.
TEST_P(PictureLoading, GivesThePictureOrNone) {
  const PictureCase& c = GetParam();
  QTemporaryDir dir;
  const QString path = dir.filePath(QString::fromUtf8(c.fileName));
  // An empty content function skips the write, leaving the path absent for the missing-file cases;
  // an empty array still creates a zero-byte file.
  if (c.content) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(c.content());
  }
  const QImage image = c.decoder(path);
  // A valid expected size checks only the dimensions, not the pixels; kNone falls through to the
  // null check.
  if (c.expected.isValid())
    EXPECT_EQ(image.size(), c.expected) << c.name << ": the card should show this picture";
  else
    EXPECT_TRUE(image.isNull()) << c.name << ": the card should show no picture";
}

// A default QSize is −1 × −1, so isValid is false and every case given it expects no picture.
const QSize kNone;

INSTANTIATE_TEST_SUITE_P(Files, PictureLoading,
    ::testing::Values(
        PictureCase { "bitmap", "logo.bmp", [] { return encoded(testPicture(40, 30), "BMP"); },
            wholeBmp, QSize(40, 30) },
        PictureCase { "jpeg .jpg", "logo.jpg", jpegBytes, wholeJpeg, QSize(40, 30) },
        PictureCase { "jpeg .JPEG", "LOGO.JPEG", jpegBytes, wholeJpeg, QSize(40, 30) },
        PictureCase { "grey jpeg", "grey.jpg",
            [] {
              return encoded(
                  testPicture(40, 30).convertToFormat(QImage::Format_Grayscale8), "JPEG");
            },
            wholeJpeg, QSize(40, 30) },
        PictureCase { "gif given to the jpeg decoder", "logo.gif",
            [] { return encoded(testPicture(40, 30), "GIF"); }, wholeJpeg, kNone },
        PictureCase { "gif given to the bitmap decoder", "logo.gif",
            [] { return encoded(testPicture(40, 30), "GIF"); }, wholeBmp, kNone },
        PictureCase { "missing jpeg", "missing.jpg", {}, wholeJpeg, kNone },
        PictureCase { "missing bitmap", "missing.bmp", {}, wholeBmp, kNone },
        PictureCase { "empty jpeg", "empty.jpg", [] { return QByteArray(); }, wholeJpeg, kNone },
        PictureCase { "empty bitmap", "empty.bmp", [] { return QByteArray(); }, wholeBmp, kNone },
        PictureCase { "truncated jpeg", "cut.jpg",
            [] {
              // Keeps the first half of a 200 × 150 picture's encoding, so the file starts as a
              // JPEG but stops partway through.
              const QByteArray bytes = encoded(testPicture(200, 150), "JPEG");
              return bytes.left(bytes.size() / 2);
            },
            wholeJpeg, kNone },
        PictureCase { "png named .jpg", "logo.jpg",
            [] { return encoded(testPicture(40, 30), "PNG"); }, wholeJpeg, kNone },
        PictureCase { "png named .bmp", "logo.bmp",
            [] { return encoded(testPicture(40, 30), "PNG"); }, wholeBmp, kNone },
        PictureCase { "bitmap header claiming 100000 x 100000", "huge.bmp", bmpClaimingHugeSize,
            wholeBmp, kNone },
        PictureCase { "jpeg header claiming 60000 x 60000", "huge.jpg",
            [] { return jpegClaiming(60000, 60000); }, wholeJpeg, kNone },
        PictureCase {
            "jpeg with corrupt data", "corrupt.jpg", jpegWithCorruptData, wholeJpeg, kNone }),
    [](const ::testing::TestParamInfo<PictureCase>& info) {
      // gtest accepts only letters, digits and underscores in parameter names, so "jpeg .JPEG"
      // becomes "jpeg__JPEG".
      std::string name = info.param.name;
      for (char& ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return name;
    });

// Print shops hand out CMYK JPEGs; Qt writes none, ImageMagick does.
TEST(PictureLoadingCmyk, CmykJpegLoadsWithItsColours) {
  QTemporaryDir dir;
  const QString path = dir.filePath("cmyk.jpg");
  // Runs ImageMagick's convert to make a 40 × 30 pure red CMYK JPEG; execute gives −2 when the
  // program cannot start, and the assertion below then stops the test.
  const int exitCode = QProcess::execute(
      "convert", { "-size", "40x30", "xc:#FF0000", "-colorspace", "CMYK", "-quality", "95", path });
  ASSERT_EQ(exitCode, 0) << "ImageMagick could not make the CMYK picture";
  const QImage image = picture::loadJpeg(path);
  ASSERT_EQ(image.size(), QSize(40, 30)) << "a CMYK picture should load";
  const QColor centre = image.pixelColor(20, 15);
  // The centre pixel must come out near pure red; the bounds of 200 and 60 leave room for the loss
  // of a quality-95 JPEG.
  EXPECT_GT(centre.red(), 200) << "a red CMYK picture should stay red";
  EXPECT_LT(centre.green(), 60) << "a red CMYK picture should stay red";
  EXPECT_LT(centre.blue(), 60) << "a red CMYK picture should stay red";
}

} // namespace

namespace {

// A picture path naming a FIFO or a device must neither block the wall nor fill the memory.
TEST(PictureLoadingPlaces, OnlyARegularFileIsDecoded) {
  QTemporaryDir dir;
  const QString fifo = dir.filePath("fifo.jpg");
  // A FIFO with no writer: opening it for reading waits until someone writes, so a loader that
  // opened it plainly would hang the test.
  ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0644), 0);
  // Links named like pictures point at /dev/zero, whose reads never reach an end of file.
  QFile::link("/dev/zero", dir.filePath("zero.bmp"));
  QFile::link("/dev/zero", dir.filePath("zero.jpg"));
  // The FIFO goes to both decoders, each /dev/zero link only to the decoder matching its
  // extension.
  for (const QString& path : { fifo, dir.filePath("zero.jpg") })
    EXPECT_TRUE(picture::loadJpeg(path).isNull()) << path.toStdString();
  for (const QString& path : { fifo, dir.filePath("zero.bmp") })
    EXPECT_TRUE(picture::loadBmp(path).isNull()) << path.toStdString();
}

} // namespace
