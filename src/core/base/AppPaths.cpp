/*
 * Works out, from the executable's path, which settings file, card folder and default card file
 * the program uses. A copy counts as installed when it sits in the build-time binary folder or
 * anywhere under /usr/. Files beside the executable are used unless the copy is installed and
 * lacks them; then per-user folders are made and used instead. inSessionFolder applies the same
 * rules to an executable path placed inside the session folder.
 */
#include "base/AppPaths.h"

#include "base/uRes.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace {

QString withSlash(QString folder) {
  if (!folder.endsWith(QLatin1Char('/'))) folder += QLatin1Char('/');
  return folder;
}

// Appends "jinglerack/" to the platform's writable location, so "~/.config" gives
// "~/.config/jinglerack/"; a failed mkpath is not reported here.
QString userFolder(QStandardPaths::StandardLocation location) {
  const QString folder
      = withSlash(QStandardPaths::writableLocation(location)) + QStringLiteral("jinglerack/");
  QDir().mkpath(folder); // so that the first save works
  return folder;
}

} // namespace

AppPaths AppPaths::inSessionFolder(const QString& folder, const QString& executablePath) {
  QDir().mkpath(folder);
  // No install folder: a session folder is always "beside the executable".
  return fromExecutable(QDir(folder).filePath(QFileInfo(executablePath).fileName()), QString());
}

bool AppPaths::isInstalledCopy(const QString& executableDir, const QString& installBinDir) {
  const QString dir = QDir::cleanPath(executableDir);
  // cleanPath drops a trailing slash, so "/opt/jr/bin/" matches an installBinDir of "/opt/jr/bin".
  return dir == QDir::cleanPath(installBinDir) || dir.startsWith(QStringLiteral("/usr/"));
}

AppPaths AppPaths::fromExecutable(const QString& executablePath) {
  return fromExecutable(executablePath, QString::fromUtf8(JR_INSTALL_BINDIR));
}

AppPaths AppPaths::fromExecutable(const QString& executablePath, const QString& installBinDir) {
  const QFileInfo exe(executablePath);
  // Only the last extension is replaced ("jinglerack.bin" -> "jinglerack.ini"); a name without
  // one gets ".ini" appended ("jinglerack" -> "jinglerack.ini").
  const QString name = exe.fileName();
  const int dot = name.lastIndexOf(QLatin1Char('.'));
  const QString iniName = (dot > 0 ? name.left(dot) : name) + QStringLiteral(".ini");

  const QString exeDir = withSlash(exe.absolutePath());
  const QString iniBeside = exeDir + iniName;
  const QString cardsBeside = exeDir + uRes::kDefaultCardsFile;
  const bool installed = isInstalledCopy(exeDir, installBinDir);

  AppPaths paths;
  // An installed copy with a settings file beside it reads that file, but AppIniWritable is set
  // false; one without a settings file gets the user config folder, and AppIniWritable keeps its
  // default of true.
  if (!installed || QFileInfo::exists(iniBeside)) {
    paths.AppIniFileName = iniBeside;
    paths.AppIniWritable = !installed;
  } else {
    paths.AppIniFileName = userFolder(QStandardPaths::GenericConfigLocation) + iniName;
  }
  paths.AppDir = !installed || QFileInfo::exists(cardsBeside)
      ? exeDir
      : userFolder(QStandardPaths::GenericDataLocation);
  paths.DefaultCardsFileName = paths.AppDir + uRes::kDefaultCardsFile;
  return paths;
}
