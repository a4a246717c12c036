/*
 * Chooses a decoder from the file's extension, works out the size a picture keeps for its target,
 * and brings decoded pixels to exactly that size. readHeader and loadPicture dispatch on Format to
 * the BMP and JPEG decoders and to the GIF reading done here through Qt's GIF reader alone.
 * keptSize is used by decoders to choose a reduced scale before decoding and again by finishFit,
 * which converts the result to 32-bit RGB and then crops or smoothly scales it to keptSize.
 */
#include "picture/PictureFitting.h"
#include "picture/PictureLoader.h"

#include <QFileInfo>
#include <QImageReader>
#include <algorithm>

namespace picture {

Format formatOf(const QString& fileName) {
  // Only the last path component is searched, so a dot in a folder name does not count:
  // "a.b/Pic.Jpeg" gives ".JPEG" and so Jpeg, while "a.b/pic" gives None.
  const QString name = QFileInfo(fileName).fileName();
  const int dot = name.lastIndexOf(QLatin1Char('.'));
  if (dot < 0) return Format::None;
  const QString ext = name.mid(dot).toUpper();
  if (ext == QLatin1String(".BMP")) return Format::Bmp;
  if (ext == QLatin1String(".JPG") || ext == QLatin1String(".JPEG")) return Format::Jpeg;
  if (ext == QLatin1String(".GIF")) return Format::Gif;
  return Format::None;
}

QSize keptSize(QSize pictureSize, const Target& target) {
  if (pictureSize.isEmpty()) return {};
  if (target.fit == Fit::Whole) return pictureSize;
  if (target.box.isEmpty()) return {};
  const QSize box = target.box;
  switch (target.fit) {
  case Fit::Whole:
    break;
  case Fit::Crop:
    // Each side is the smaller of picture and box: a 4000x3000 picture in a 300x200 box keeps
    // 300x200, a 100x500 one keeps 100x200.
    return pictureSize.boundedTo(box);
  case Fit::Stretch:
    return box;
  case Fit::ShrinkOnly:
    if (pictureSize.width() <= box.width() && pictureSize.height() <= box.height())
      return pictureSize;
    // A picture larger than the box in either direction is fitted as KeepRatio.
    [[fallthrough]];
  case Fit::KeepRatio: {
    // A 4000x3000 picture in a 300x200 box gives 266x200 (200*4000/3000 rounded down); a 10000x1
    // strip gives 300x0, raised to 300x1 so a thin picture never vanishes.
    const QSize scaled = pictureSize.scaled(box, Qt::KeepAspectRatio);
    return scaled.expandedTo(QSize(1, 1));
  }
  }
  return pictureSize;
}

QImage finishFit(QImage decoded, QSize fullSize, const Target& target) {
  if (decoded.isNull()) return {};
  if (target.fit == Fit::Whole) return decoded;
  const QSize kept = keptSize(fullSize, target);
  if (kept.isEmpty()) return {};
  // Qt scales 32-bit pixels several times faster than 24-bit ones, and the wall paints them
  // without a conversion.
  if (decoded.format() != QImage::Format_RGB32)
    decoded = decoded.convertToFormat(QImage::Format_RGB32);
  // The crop decoder delivers the top left part at full scale, so anything beyond kept is cut off
  // rather than scaled.
  if (target.fit == Fit::Crop) {
    if (decoded.size() == kept) return decoded;
    return decoded.copy(QRect(QPoint(0, 0), kept));
  }
  if (decoded.size() == kept) return decoded;
  // IgnoreAspectRatio because kept already carries the proportions keptSize chose, and Stretch
  // needs the box filled exactly.
  return decoded.scaled(kept, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

QSize readHeader(const QString& fileName, Format format) {
  switch (format) {
  case Format::Bmp:
    return readBmpHeader(fileName);
  case Format::Jpeg:
    return readJpegHeader(fileName);
  case Format::Gif: {
    // Auto-detection off, so only the GIF reader answers; the size bound is the same kMaxPixels
    // check the other decoders make from their headers.
    QImageReader reader(fileName, "gif");
    reader.setAutoDetectImageFormat(false);
    const QSize size = reader.canRead() ? reader.size() : QSize();
    if (size.isEmpty() || static_cast<qint64>(size.width()) * size.height() > kMaxPixels) return {};
    return size;
  }
  case Format::None:
    break;
  }
  return {};
}

QImage loadGif(const QString& fileName, const Target& target) {
  QImageReader reader(fileName, "gif");
  // The format named by the extension and no other: Qt would otherwise try its other readers.
  reader.setAutoDetectImageFormat(false);
  reader.setDecideFormatFromContent(false);
  if (!reader.canRead()) return {};
  const QSize size = reader.size();
  // The header size is checked before read, so a huge or empty header is refused before any pixel
  // memory is allocated.
  if (!size.isValid() || size.isEmpty()) return {};
  if (static_cast<qint64>(size.width()) * size.height() > kMaxPixels) return {};
  QImage image;
  if (!reader.read(&image)) return {};
  // The GIF is decoded whole at its own size; finishFit then fits it, with the header size as the
  // full size.
  return finishFit(std::move(image), size, target);
}

QImage loadPicture(
    const QString& fileName, Format format, const Target& target, const std::atomic<bool>* cancel) {
  switch (format) {
  case Format::Bmp:
    return loadBmp(fileName, target, cancel);
  case Format::Jpeg:
    return loadJpeg(fileName, target, cancel);
  case Format::Gif:
    // No cancel flag here: Qt's reader decodes the frame in a single call.
    return loadGif(fileName, target);
  case Format::None:
    break;
  }
  return {};
}

} // namespace picture
