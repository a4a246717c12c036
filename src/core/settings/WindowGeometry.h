#pragma once
// The main window's place, size and maximized state, kept in section "fmMain" of the settings
// file with the keys Left, Top, Right (Left + width), Bottom (Top + height) and Maximized.
#include <QMargins>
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

// Where a window of these bounds (`bounds`: the frame's top-left corner and the size without the
// frame) stays reachable, given the frame's margins (title bar on top; zero while the window
// system has not framed the window yet):
// - the size is limited to the area the screens make available, frame included;
// - a window beyond the right or bottom edge of the desktop (all screens together) is moved back
//   onto it, its size kept, so that its whole frame is on the desktop;
// - a place where at least a strip of the title bar (kTitleStrip) lies on some screen is kept;
//   otherwise (a monitor removed, a place left of or above every screen) the window goes onto
//   the nearest screen, moved as little as it takes, its size kept where it fits.
// The arithmetic cannot overflow, whatever the bounds.
QRect GeometryOnScreen(const QRect& bounds, const QMargins& frame, const ScreenLayout& screens);
inline constexpr QSize kTitleStrip { 64, 24 };

// The bounds and state the window takes at start-up: the stored values, each missing or
// unreadable key keeping the window's current one, then put on the screens by GeometryOnScreen.
// A window closed maximized comes back maximized; its bounds are those it takes when it leaves
// that state.
RestoredGeometry GeometryRestore(const QString& iniFileName, const QRect& current,
    bool currentMaximized, const ScreenLayout& screens, const QMargins& frame = {});
RestoredGeometry GeometryRestore(
    const QString& iniFileName, const QRect& current, bool currentMaximized, const QSize& desktop);
