#include "settings/WindowGeometry.h"

#include "base/uRes.h"
#include "ini/IniFile.h"

#include <algorithm>

ScreenLayout ScreenLayout::single(const QSize& size) {
  const QRect screen(QPoint(0, 0), size);
  return { { screen }, { screen } };
}

QRect ScreenLayout::desktop() const {
  QRect all;
  for (const QRect& screen : screens)
    all |= screen;
  return all;
}

void GeometrySave(const QString& iniFileName, const QRect& bounds, bool maximized) {
  using namespace uRes;
  try {
    ini::IniFile ini(iniFileName);
    ini.WriteInteger(kSecFmMain, kKeyLeft, bounds.x());
    ini.WriteInteger(kSecFmMain, kKeyTop, bounds.y());
    ini.WriteInteger(kSecFmMain, kKeyRight, bounds.x() + bounds.width());
    ini.WriteInteger(kSecFmMain, kKeyBottom, bounds.y() + bounds.height());
    ini.WriteBool(kSecFmMain, kKeyMaximized, maximized);
    ini.UpdateFile();
  } catch (const ini::WriteError&) {
    // Runs inside the close request: a settings file that cannot be written (the write probe
    // already found it so) must not keep the program from ending, and the operator can do
    // nothing about it at that moment.
  }
}

namespace {

// Edges as stored may be anything a 32-bit integer holds: every sum is made in 64 bits.
struct Edges {
  qint64 left, top, right, bottom;
  qint64 width() const { return right - left; }
  qint64 height() const { return bottom - top; }
};

bool touchesAScreen(const Edges& e, const std::vector<QRect>& screens) {
  for (const QRect& s : screens)
    if (e.left < s.x() + qint64(s.width()) && e.right > s.x() && e.top < s.y() + qint64(s.height())
        && e.bottom > s.y())
      return true;
  return false;
}

} // namespace

RestoredGeometry GeometryRestore(const QString& iniFileName, const QRect& current,
    bool currentMaximized, const ScreenLayout& layout) {
  using namespace uRes;
  const ini::IniFile ini(iniFileName);
  Edges e { ini.ReadInteger(kSecFmMain, kKeyLeft, current.x()),
    ini.ReadInteger(kSecFmMain, kKeyTop, current.y()), 0, 0 };
  e.right = ini.ReadInteger(kSecFmMain, kKeyRight, current.x() + current.width());
  e.bottom = ini.ReadInteger(kSecFmMain, kKeyBottom, current.y() + current.height());
  const bool maximized = ini.ReadBool(kSecFmMain, kKeyMaximized, currentMaximized);
  const bool placed = !ini.ReadString(kSecFmMain, kKeyLeft, QString()).isEmpty()
      || !ini.ReadString(kSecFmMain, kKeyTop, QString()).isEmpty();
  const QRect desktop = layout.desktop();
  if (maximized) return { QRect(0, 0, desktop.width(), desktop.height()), true, placed };

  // A window of no size could not be seen nor grabbed: a damaged pair of edges keeps the
  // current size.
  if (e.right <= e.left) e.right = e.left + current.width();
  if (e.bottom <= e.top) e.bottom = e.top + current.height();
  // Larger than the screens is no use, and the window system cannot even make it (X11 stops
  // at 32767 and the window vanishes).
  QRect usable;
  for (const QRect& area : layout.available)
    usable |= area;
  if (usable.isEmpty()) usable = desktop;
  e.right = e.left + std::min<qint64>(e.width(), usable.width());
  e.bottom = e.top + std::min<qint64>(e.height(), usable.height());

  const qint64 desktopRight = desktop.x() + qint64(desktop.width());
  const qint64 desktopBottom = desktop.y() + qint64(desktop.height());
  if (e.right > desktopRight) {
    e.left += desktopRight - e.right;
    e.right = desktopRight;
  }
  if (e.bottom > desktopBottom) {
    e.top += desktopBottom - e.bottom;
    e.bottom = desktopBottom;
  }

  // Off every screen (a monitor removed, edges far to the left or top): back on the primary
  // screen, centred, as large as it was when that fits.
  if (!layout.screens.empty() && !touchesAScreen(e, layout.screens)) {
    const QRect primary
        = layout.available.empty() ? layout.screens.front() : layout.available.front();
    const qint64 width = std::min<qint64>(e.width(), primary.width());
    const qint64 height = std::min<qint64>(e.height(), primary.height());
    e.left = primary.x() + (primary.width() - width) / 2;
    e.top = primary.y() + (primary.height() - height) / 2;
    e.right = e.left + width;
    e.bottom = e.top + height;
  }
  return { QRect(int(e.left), int(e.top), int(e.width()), int(e.height())), false, placed };
}

RestoredGeometry GeometryRestore(
    const QString& iniFileName, const QRect& current, bool currentMaximized, const QSize& desktop) {
  return GeometryRestore(iniFileName, current, currentMaximized, ScreenLayout::single(desktop));
}
