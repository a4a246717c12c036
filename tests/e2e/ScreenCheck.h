#pragma once
// What the tests look for in a screenshot of the main window.
#include <QImage>
#include <QRect>
#include <QRgb>

namespace e2e {

int distinctColours(const QImage& image);
// Pixels of the clock's aqua (#00FFFF, anti-aliased edges included).
int aquaPixels(const QImage& image);
// The smallest rectangle holding every pixel of exactly this colour (inside `area` when one is
// given); empty when there is none.
QRect boundsOfColour(const QImage& image, QRgb colour, QRect area = QRect());

// The clock's dark blue background (#000040): it fills the clock's whole 159 x 36 label in the
// tool bar, so it shows where the tool bar is, whatever the height of the menu bar above it.
constexpr QRgb kClockBackground = 0xFF000040;

// Colours found only in one tool button's icon: where they are, the button is.
constexpr QRgb kAddIconGreen = 0xFF00A000;
constexpr QRgb kSaveIconBlue = 0xFF3050C0;
constexpr QRgb kQuitIconRed = 0xFFC00000;

} // namespace e2e
