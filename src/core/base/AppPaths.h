#pragma once
// Paths the program computes once at start from the executable's own path: its folder, the
// settings file and the default card file.
//
// A settings file or a "Cards.dat" beside the executable is always the one used, even in a
// folder the program cannot write (a write-protected stick, a folder owned by someone else).
// Only an installed copy — its executable in the binary folder of the prefix it was built for,
// or anywhere under /usr — with no such file beside it uses the user's folders instead
// (~/.config/jinglerack/, ~/.local/share/jinglerack/). A settings file beside an installed copy
// is read and never written: root must never write into a system folder.
#include <QString>

struct AppPaths {
  QString AppDir; // the default card file's folder, where file dialogs start; ends with '/'
  QString AppIniFileName; // the executable's path, extension replaced by ".ini"
  QString DefaultCardsFileName; // AppDir + "Cards.dat"
  bool AppIniWritable = true; // false: never probed nor written

  // installBinDir: the binary folder of the install prefix, as configured at build time.
  static AppPaths fromExecutable(const QString& executablePath);
  static AppPaths fromExecutable(const QString& executablePath, const QString& installBinDir);
  static bool isInstalledCopy(const QString& executableDir, const QString& installBinDir);
  // Under a session manager every file lives in the session's folder, which is made when
  // missing: the settings file keeps the executable's name there.
  static AppPaths inSessionFolder(const QString& folder, const QString& executablePath);
};
