#pragma once
// Decoding of card pictures. A file that is missing, empty, truncated, of another format or
// too large gives a null image: never a crash, never an exit of the process.
#include <QImage>
#include <QString>

namespace picture {

// Pictures above this many pixels are refused: a lying header must not make us allocate
// gigabytes, and no card needs more than a photograph's worth of pixels.
constexpr qint64 kMaxPixels = 64LL * 1000 * 1000;
// Only a regular file up to this size is read (an uncompressed bitmap of kMaxPixels fits): a
// FIFO or a device named as a picture must not block or fill the memory.
constexpr qint64 kMaxPictureBytes = 4 * kMaxPixels + 1024 * 1024;

QImage loadBmp(const QString& fileName);
QImage loadJpeg(const QString& fileName); // libjpeg-turbo, with an error manager that returns

} // namespace picture
