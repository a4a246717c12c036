#include "picture/PictureLoader.h"

#include <QImageReader>

namespace picture {

QImage loadBmp(const QString& fileName) {
  // The format is forced: the caller chose the decoder by the file's extension, and a file
  // that is not a Windows bitmap must not be decoded as something else.
  QImageReader reader(fileName, "bmp");
  if (!reader.canRead()) return {};
  // The size comes from the header alone; refuse before the pixels are allocated.
  const QSize size = reader.size();
  if (!size.isValid() || size.isEmpty()) return {};
  if (static_cast<qint64>(size.width()) * size.height() > kMaxPixels) return {};
  QImage image;
  if (!reader.read(&image)) return {};
  return image;
}

} // namespace picture
