#pragma once
// The main window's place, size and maximized state, kept in section "fmMain" of the settings
// file with the keys Left, Top, Right (Left + width), Bottom (Top + height) and Maximized.
#include <QRect>
#include <QSize>
#include <QString>
#include <vector>

struct RestoredGeometry {
  QRect bounds;
  bool maximized = false;
  // Whether the file gives a place at all. On a first run it does not: the window then keeps
  // only its size and the window manager places it, title bar on screen.
  bool placed = false;
};

// The screens as the window system gives them: each screen's whole area and the part a window
// may use (without panels and docks); the primary screen first.
struct ScreenLayout {
  std::vector<QRect> screens;
  std::vector<QRect> available;
  // One screen of that size at (0, 0), all of it available.
  static ScreenLayout single(const QSize& size);
  QRect desktop() const; // all screens together
};

// Writes the five keys. A settings file that cannot be written loses the geometry silently.
// `bounds` is the window's place with its frame (where the title bar begins) and its size
// without the frame, so that restoring it neither hides the title bar nor grows the window.
void GeometrySave(const QString& iniFileName, const QRect& bounds, bool maximized);

// The bounds and state the window takes at start-up: the stored values, each missing or
// unreadable key keeping the window's current one; a window beyond the right or bottom edge of
// the desktop (all screens together) is moved back onto it with its size kept; a maximized
// window takes the whole desktop from (0, 0). Left and top edges are not tested.
//
// Whatever the file holds, the window stays reachable: the arithmetic cannot overflow, width
// and height are limited to the area the screens make available, and a window with no part on
// any screen (a monitor removed) comes back on the primary screen, its size kept when it fits.
RestoredGeometry GeometryRestore(const QString& iniFileName, const QRect& current,
    bool currentMaximized, const ScreenLayout& screens);
RestoredGeometry GeometryRestore(
    const QString& iniFileName, const QRect& current, bool currentMaximized, const QSize& desktop);
