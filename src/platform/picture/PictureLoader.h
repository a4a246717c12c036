#pragma once
// Decoding of card pictures at the size they are shown. A file that is missing, empty,
// truncated, of another format or too large gives a null image: never a crash, never an exit
// of the process. Only the pixels that show are kept: a 12-megapixel photo on a card costs the
// card's box, and is never decoded whole.
#include <QImage>
#include <QSize>
#include <QString>
#include <atomic>

namespace picture {

// Pictures above this many pixels are refused from their header: a lying header must not make
// us allocate gigabytes, and no card needs more than a photograph's worth of pixels.
constexpr qint64 kMaxPixels = 64LL * 1000 * 1000;
// Only a regular file up to this size is read (an uncompressed bitmap of kMaxPixels fits): a
// FIFO or a device named as a picture must not block or fill the memory.
constexpr qint64 kMaxPictureBytes = 4 * kMaxPixels + 1024 * 1024;

// The decoder a file gets is named by its extension alone (case ignored); a GIF renamed ".bmp"
// goes to the bitmap decoder, which refuses it.
enum class Format { None, Bmp, Jpeg, Gif };
Format formatOf(const QString& fileName);

// How a picture meets the box it is shown in.
enum class Fit {
  Whole, // the entire picture at its own size (no box)
  Crop, // its own size, only the part inside the box from the picture's top left corner
  Stretch, // fills the box, proportions ignored
  KeepRatio, // as large as the box holds, proportions kept
  ShrinkOnly, // KeepRatio for a picture larger than the box; a smaller one keeps its size
};

struct Target {
  Fit fit = Fit::Whole;
  QSize box;
  bool operator==(const Target&) const = default;
};

// The size of what is kept of a picture of this size; empty when nothing would show.
QSize keptSize(QSize pictureSize, const Target& target);

// The picture's size from its header alone, read with the format's own decoder; invalid when
// the file is not of that format, is damaged before its pixels, is empty or too large.
QSize readHeader(const QString& fileName, Format format);

// Decode with one decoder and nothing else. A fitted target gives 32-bit RGB pixels of
// keptSize(); Whole gives the decoder's own pixel format. A set cancel flag ends the work
// early with a null image.
QImage loadBmp(
    const QString& fileName, const Target& target = {}, const std::atomic<bool>* cancel = nullptr);
QImage loadJpeg(
    const QString& fileName, const Target& target = {}, const std::atomic<bool>* cancel = nullptr);
// The GIF's first frame, through Qt's GIF reader only (the card editor's preview shows GIFs).
QImage loadGif(const QString& fileName, const Target& target = {});
QImage loadPicture(const QString& fileName, Format format, const Target& target,
    const std::atomic<bool>* cancel = nullptr);

} // namespace picture
