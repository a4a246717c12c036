#include "ini/RegularFile.h"
#include "picture/PictureLoader.h"

#include <QBuffer>
#include <QImageReader>

namespace picture {

QImage loadBmp(const QString& fileName) {
  // The format is forced: the caller chose the decoder by the file's extension, and a file
  // that is not a Windows bitmap must not be decoded as something else.
  const ini::FileBytes file = ini::readRegularFile(fileName, kMaxPictureBytes);
  if (file.status != ini::FileBytes::Status::Read) return {};
  QBuffer buffer;
  buffer.setData(file.bytes);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer, "bmp");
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
