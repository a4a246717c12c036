#pragma once
// Paths the program computes once at start from the executable's own path: its folder, the
// settings file beside it and the default card file.
//
// A copy run from a folder it can write keeps everything beside itself. An installed copy
// (its folder belongs to the system) keeps its settings in the user's configuration folder
// and its default card file in the user's data folder instead of failing silently.
#include <QString>
#include <functional>

struct AppPaths {
  QString AppDir; // where card files are looked for first, ending with '/'
  QString AppIniFileName; // the executable's path, extension replaced by ".ini"
  QString DefaultCardsFileName; // AppDir + "Cards.dat"

  using FolderWritable = std::function<bool(const QString& folder)>;
  static AppPaths fromExecutable(
      const QString& executablePath, const FolderWritable& folderWritable = isFolderWritable);
  static bool isFolderWritable(const QString& folder);
  // Under a session manager every file lives in the session's folder, which is made when
  // missing: the settings file keeps the executable's name there.
  static AppPaths inSessionFolder(const QString& folder, const QString& executablePath);
};
