// A picture decoder on any bytes: a card names whatever file the operator picked, and a
// truncated copy or a renamed file must give a null picture, never a crash. Built once per
// decoder (JR_FUZZ_FORMAT is Bmp or Jpeg), so that each has a corpus of its own format.
#include "FuzzSupport.h"
#include "picture/PictureLoader.h"

#include <cstdlib>

namespace {

constexpr picture::Format kFormat = picture::Format::JR_FUZZ_FORMAT;
// A whole decode is tried only for a small picture: a header may honestly announce tens of
// megapixels, and decoding them for every input would leave no time for the rest.
constexpr qint64 kWholePixels = 256 * 256;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QString path = fuzz::writeScratchFile(
      kFormat == picture::Format::Bmp ? QStringLiteral("p.bmp") : QStringLiteral("p.jpg"), data,
      size);
  const QSize header = picture::readHeader(path, kFormat);
  // The fits of a card's box, at sizes that make the decoder shrink, crop and stretch.
  const picture::Target targets[]
      = { { picture::Fit::Crop, QSize(5, 3) }, { picture::Fit::Stretch, QSize(7, 9) },
          { picture::Fit::KeepRatio, QSize(16, 16) }, { picture::Fit::ShrinkOnly, QSize(3, 40) } };
  for (const picture::Target& target : targets) {
    const QImage image = picture::loadPicture(path, kFormat, target);
    if (!image.isNull() && image.size() != picture::keptSize(header, target)) std::abort();
  }
  if (header.isValid() && qint64(header.width()) * header.height() <= kWholePixels) {
    const QImage whole = picture::loadPicture(path, kFormat, {});
    if (!whole.isNull() && whole.size() != header) std::abort();
  }
  return 0;
}
