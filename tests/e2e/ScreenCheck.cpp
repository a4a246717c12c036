/*
 * Scans every pixel of a screenshot to count its colours, count near-aqua pixels, or bound one
 * exact colour.
 */
#include "ScreenCheck.h"

#include <QSet>

namespace e2e {

int distinctColours(const QImage& image) {
  QSet<QRgb> colours;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      colours.insert(image.pixel(x, y));
  return int(colours.size());
}

int aquaPixels(const QImage& image) {
  int count = 0;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      const QRgb p = image.pixel(x, y);
      if (qRed(p) < 64 && qGreen(p) > 192 && qBlue(p) > 192) ++count;
    }
  }
  return count;
}

QRect boundsOfColour(const QImage& image, QRgb colour, QRect area) {
  area = area.isNull() ? image.rect() : area.intersected(image.rect());
  QRect bounds;
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x)
      if ((image.pixel(x, y) | 0xFF000000) == colour) bounds |= QRect(x, y, 1, 1);
  return bounds;
}

} // namespace e2e
