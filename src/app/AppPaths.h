#pragma once
// Paths the program computes once at start from the executable's own path: its folder, the
// settings file beside it and the default card file.
#include <QString>

struct AppPaths {
  QString AppDir;                // the executable's folder, ending with '/'
  QString AppIniFileName;        // the executable's path, extension replaced by ".ini"
  QString DefaultCardsFileName;  // AppDir + "Cards.dat"

  static AppPaths fromExecutable(const QString& executablePath);
};
