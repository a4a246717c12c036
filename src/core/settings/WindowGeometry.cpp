#include "settings/WindowGeometry.h"

#include "base/uRes.h"
#include "ini/IniFile.h"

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

RestoredGeometry GeometryRestore(
    const QString& iniFileName, const QRect& current, bool currentMaximized, const QSize& desktop) {
  using namespace uRes;
  const ini::IniFile ini(iniFileName);
  int left = ini.ReadInteger(kSecFmMain, kKeyLeft, current.x());
  int top = ini.ReadInteger(kSecFmMain, kKeyTop, current.y());
  int right = ini.ReadInteger(kSecFmMain, kKeyRight, current.x() + current.width());
  int bottom = ini.ReadInteger(kSecFmMain, kKeyBottom, current.y() + current.height());
  const bool maximized = ini.ReadBool(kSecFmMain, kKeyMaximized, currentMaximized);
  // A window of no size could not be seen nor grabbed: a damaged pair of edges keeps the
  // current size.
  if (right <= left) right = left + current.width();
  if (bottom <= top) bottom = top + current.height();
  if (right > desktop.width()) {
    left += desktop.width() - right;
    right = desktop.width();
  }
  if (bottom > desktop.height()) {
    top += desktop.height() - bottom;
    bottom = desktop.height();
  }
  if (maximized) return { QRect(0, 0, desktop.width(), desktop.height()), true };
  return { QRect(left, top, right - left, bottom - top), false };
}
