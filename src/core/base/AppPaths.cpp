#include "base/AppPaths.h"

#include "base/uRes.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <unistd.h>

namespace {

QString withSlash(QString folder) {
  if (!folder.endsWith(QLatin1Char('/'))) folder += QLatin1Char('/');
  return folder;
}

} // namespace

bool AppPaths::isFolderWritable(const QString& folder) {
  return ::access(QFile::encodeName(folder).constData(), W_OK | X_OK) == 0;
}

AppPaths AppPaths::inSessionFolder(const QString& folder, const QString& executablePath) {
  const AppPaths beside = fromExecutable(
      QDir(folder).filePath(QFileInfo(executablePath).fileName()), [](const QString& dir) {
        QDir().mkpath(dir);
        return true;
      });
  return beside;
}

AppPaths AppPaths::fromExecutable(
    const QString& executablePath, const FolderWritable& folderWritable) {
  const QFileInfo exe(executablePath);
  // Only the last extension is replaced ("jinglerack.bin" -> "jinglerack.ini"); a name without
  // one gets ".ini" appended ("jinglerack" -> "jinglerack.ini").
  const QString name = exe.fileName();
  const int dot = name.lastIndexOf(QLatin1Char('.'));
  const QString iniName = (dot > 0 ? name.left(dot) : name) + QStringLiteral(".ini");

  AppPaths paths;
  const QString exeDir = withSlash(exe.absolutePath());
  if (folderWritable(exeDir)) {
    paths.AppDir = exeDir;
    paths.AppIniFileName = exeDir + iniName;
  } else {
    const QString config
        = withSlash(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation))
        + QStringLiteral("jinglerack/");
    const QString data
        = withSlash(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation))
        + QStringLiteral("jinglerack/");
    QDir().mkpath(config);
    QDir().mkpath(data);
    paths.AppDir = data;
    paths.AppIniFileName = config + iniName;
  }
  paths.DefaultCardsFileName = paths.AppDir + uRes::kDefaultCardsFile;
  return paths;
}
