/*
 * Builds the program's fonts from family lists tried in order, with a sans-serif hint for when
 * none is installed. Sizes are given in pixels, so text stays the same size on any screen density.
 */
#include "dialogs/AppFonts.h"

#include <QStringList>

namespace appfonts {
namespace {

QFont make(const QStringList& families, int pixelSize, bool bold) {
  QFont font;
  font.setFamilies(families);
  font.setStyleHint(QFont::SansSerif);
  font.setPixelSize(pixelSize);
  font.setBold(bold);
  return font;
}

} // namespace

QFont sans(int pixelSize, bool bold) {
  return make(
      { QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans") }, pixelSize, bold);
}

QFont narrow(int pixelSize, bool bold) {
  // The condensed faces come first, and the normal faces are the fallback.
  return make({ QStringLiteral("Liberation Sans Narrow"), QStringLiteral("DejaVu Sans Condensed"),
                  QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans") },
      pixelSize, bold);
}

} // namespace appfonts
