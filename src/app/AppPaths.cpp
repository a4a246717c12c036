#include "app/AppPaths.h"

#include <QFileInfo>

#include "app/uRes.h"

AppPaths AppPaths::fromExecutable(const QString& executablePath) {
  const QFileInfo exe(executablePath);
  AppPaths paths;
  paths.AppDir = exe.absolutePath();
  if (!paths.AppDir.endsWith(QLatin1Char('/'))) paths.AppDir += QLatin1Char('/');
  // Only the last extension is replaced ("jinglerack.bin" -> "jinglerack.ini"); a name without
  // one gets ".ini" appended ("jinglerack" -> "jinglerack.ini").
  const QString name = exe.fileName();
  const int dot = name.lastIndexOf(QLatin1Char('.'));
  const QString base = dot > 0 ? name.left(dot) : name;
  paths.AppIniFileName = paths.AppDir + base + QStringLiteral(".ini");
  paths.DefaultCardsFileName = paths.AppDir + uRes::kDefaultCardsFile;
  return paths;
}
