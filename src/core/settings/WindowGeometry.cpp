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

// Edges as stored may be anything a 32-bit integer holds: every sum is made in 64 bits. These are
// the frame's edges, title bar and borders included.
struct Edges {
  qint64 left, top, right, bottom;
  qint64 width() const { return right - left; }
  qint64 height() const { return bottom - top; }
  void moveBy(qint64 dx, qint64 dy) {
    left += dx;
    right += dx;
    top += dy;
    bottom += dy;
  }
};

qint64 rightOf(const QRect& r) {
  return r.x() + qint64(r.width());
}
qint64 bottomOf(const QRect& r) {
  return r.y() + qint64(r.height());
}

qint64 overlap(qint64 a0, qint64 a1, qint64 b0, qint64 b1) {
  return std::max<qint64>(0, std::min(a1, b1) - std::max(a0, b0));
}

// Whether the operator can grab the title bar: a strip of it at least kTitleStrip in size (or the
// frame's whole width, for a narrower window) lies on the area.
bool titleBarOn(const Edges& e, const QRect& area) {
  const qint64 stripHeight = std::min<qint64>(kTitleStrip.height(), e.height());
  const qint64 wide = overlap(e.left, e.right, area.x(), rightOf(area));
  const qint64 high = overlap(e.top, e.top + stripHeight, area.y(), bottomOf(area));
  return wide >= std::min<qint64>(kTitleStrip.width(), e.width()) && high >= stripHeight;
}

// How far the frame lies from the area, zero when they meet.
qint64 distance(const Edges& e, const QRect& area) {
  const qint64 dx = std::max<qint64>({ 0, area.x() - e.right, e.left - rightOf(area) });
  const qint64 dy = std::max<qint64>({ 0, area.y() - e.bottom, e.top - bottomOf(area) });
  return dx * dx + dy * dy;
}

// Moved as little as it takes to lie wholly on the area (the frame no larger than it).
void moveOnto(Edges& e, const QRect& area) {
  e.right = e.left + std::min<qint64>(e.width(), area.width());
  e.bottom = e.top + std::min<qint64>(e.height(), area.height());
  e.moveBy(std::clamp(e.left, qint64(area.x()), rightOf(area) - e.width()) - e.left,
      std::clamp(e.top, qint64(area.y()), bottomOf(area) - e.height()) - e.top);
}

} // namespace

QRect GeometryOnScreen(const QRect& bounds, const QMargins& frame, const ScreenLayout& layout) {
  const qint64 frameWidth = frame.left() + frame.right();
  const qint64 frameHeight = frame.top() + frame.bottom();
  Edges e { bounds.x(), bounds.y(), bounds.x() + qint64(bounds.width()) + frameWidth,
    bounds.y() + qint64(bounds.height()) + frameHeight };
  const QRect desktop = layout.desktop();
  // Where windows may go: the screens without their panels and docks.
  const std::vector<QRect>& areas = layout.available.empty() ? layout.screens : layout.available;
  if (areas.empty()) return bounds;

  // Larger than the screens is no use, and the window system cannot even make it (X11 stops
  // at 32767 and the window vanishes).
  QRect usable;
  for (const QRect& area : areas)
    usable |= area;
  e.right = e.left + std::min<qint64>(e.width(), usable.width());
  e.bottom = e.top + std::min<qint64>(e.height(), usable.height());

  if (e.right > rightOf(desktop)) e.moveBy(rightOf(desktop) - e.right, 0);
  if (e.bottom > bottomOf(desktop)) e.moveBy(0, bottomOf(desktop) - e.bottom);

  if (std::none_of(areas.begin(), areas.end(), [&](const QRect& a) { return titleBarOn(e, a); })) {
    // The primary screen comes first, and wins a tie.
    const QRect* nearest = &areas.front();
    for (const QRect& area : areas)
      if (distance(e, area) < distance(e, *nearest)) nearest = &area;
    moveOnto(e, *nearest);
  }
  // The frame never grows smaller than its own margins.
  return QRect(int(e.left), int(e.top), int(std::max<qint64>(1, e.width() - frameWidth)),
      int(std::max<qint64>(1, e.height() - frameHeight)));
}

RestoredGeometry GeometryRestore(const QString& iniFileName, const QRect& current,
    bool currentMaximized, const ScreenLayout& layout, const QMargins& frame) {
  using namespace uRes;
  const ini::IniFile ini(iniFileName);
  Edges e { ini.ReadInteger(kSecFmMain, kKeyLeft, current.x()),
    ini.ReadInteger(kSecFmMain, kKeyTop, current.y()), 0, 0 };
  e.right = ini.ReadInteger(kSecFmMain, kKeyRight, current.x() + current.width());
  e.bottom = ini.ReadInteger(kSecFmMain, kKeyBottom, current.y() + current.height());
  const bool maximized = ini.ReadBool(kSecFmMain, kKeyMaximized, currentMaximized);
  const bool placed = !ini.ReadString(kSecFmMain, kKeyLeft, QString()).isEmpty()
      || !ini.ReadString(kSecFmMain, kKeyTop, QString()).isEmpty();

  // A window of no size could not be seen nor grabbed: a damaged pair of edges keeps the
  // current size.
  if (e.right <= e.left) e.right = e.left + current.width();
  if (e.bottom <= e.top) e.bottom = e.top + current.height();
  // Brought into the range of a QRect before the screens' rules; the rules then take any such
  // window onto a screen.
  constexpr qint64 kFar = 1 << 20;
  const qint64 width = std::min(e.width(), kFar);
  const qint64 height = std::min(e.height(), kFar);
  const QRect stored(int(std::clamp(e.left, -kFar, kFar)), int(std::clamp(e.top, -kFar, kFar)),
      int(width), int(height));
  return { GeometryOnScreen(stored, frame, layout), maximized, placed };
}
RestoredGeometry GeometryRestore(
    const QString& iniFileName, const QRect& current, bool currentMaximized, const QSize& desktop) {
  return GeometryRestore(iniFileName, current, currentMaximized, ScreenLayout::single(desktop));
}
