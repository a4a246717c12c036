#pragma once
// The main window's place, size and maximized state, kept in section "fmMain" of the settings
// file with the keys Left, Top, Right (Left + width), Bottom (Top + height) and Maximized.
#include <QRect>
#include <QSize>
#include <QString>

struct RestoredGeometry {
  QRect bounds;
  bool maximized = false;
};

// Writes the five keys. A settings file that cannot be written loses the geometry silently.
void GeometrySave(const QString& iniFileName, const QRect& bounds, bool maximized);

// The bounds and state the window takes at start-up: the stored values, each missing or
// unreadable key keeping the window's current one; a window beyond the right or bottom edge of
// the desktop (all screens together) is moved back onto it with its size kept; a maximized
// window takes the whole desktop from (0, 0). Left and top edges are not tested.
RestoredGeometry GeometryRestore(
    const QString& iniFileName, const QRect& current, bool currentMaximized, const QSize& desktop);
