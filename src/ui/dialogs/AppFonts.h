#pragma once
// The program's fonts. Its windows were laid out for "MS Sans Serif" at 11 pixels, a narrow
// face: Liberation Sans (fonts-liberation) is close to it in width, so every caption fits the
// boxes of that layout; DejaVu Sans, wider, is only the fallback.
#include <QFont>

namespace appfonts {

QFont sans(int pixelSize, bool bold = false);
// For a value that must be shown whole in a box too small for it in the normal face.
QFont narrow(int pixelSize, bool bold = false);

} // namespace appfonts
