/*
 * Encodes the text's UTF-8 bytes at medium error correction, then paints each dark module as a
 * square of moduleSize pixels on a white image, offset by the quiet zone.
 */
#include "web/QrCode.h"

#include <memory>
#include <qrencode.h>

QImage QrCodeImage(const QString& text, int moduleSize) {
  const QByteArray bytes = text.toUtf8();
  const std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
      QRcode_encodeString8bit(bytes.constData(), 0, QR_ECLEVEL_M), &QRcode_free);
  if (!code) return {};
  constexpr int kQuietModules = 4;
  // Example: a width of 21 modules at moduleSize 4 gives (21 + 8) × 4 = 116 pixels a side.
  const int side = (code->width + 2 * kQuietModules) * moduleSize;
  QImage image(side, side, QImage::Format_Grayscale8);
  image.fill(0xFF);
  for (int y = 0; y < code->width; ++y)
    for (int x = 0; x < code->width; ++x) {
      if (!(code->data[y * code->width + x] & 1)) continue; // bit 0: a dark module
      for (int dy = 0; dy < moduleSize; ++dy) {
        uchar* line = image.scanLine((y + kQuietModules) * moduleSize + dy);
        std::fill_n(line + (x + kQuietModules) * moduleSize, moduleSize, uchar(0));
      }
    }
  return image;
}
