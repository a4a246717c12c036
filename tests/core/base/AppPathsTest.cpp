// Where the program keeps its settings and its default card file.
#include "base/AppPaths.h"

#include <QDir>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

TEST(AppPaths, ACopyInAWritableFolderKeepsEverythingBesideItself) {
  const auto writable = [](const QString&) { return true; };
  const std::vector<std::tuple<QString, QString>> table = {
    { "/opt/show/jinglerack", "/opt/show/jinglerack.ini" },
    { "/opt/show/jinglerack.bin", "/opt/show/jinglerack.ini" },
    { "/opt/my.show/jinglerack", "/opt/my.show/jinglerack.ini" },
  };
  for (const auto& [exe, ini] : table) {
    const AppPaths paths = AppPaths::fromExecutable(exe, writable);
    EXPECT_EQ(paths.AppIniFileName, ini);
    EXPECT_EQ(paths.AppDir, QFileInfo(exe).absolutePath() + "/");
    EXPECT_EQ(paths.DefaultCardsFileName, paths.AppDir + "Cards.dat");
  }
}

TEST(AppPaths, AnInstalledCopyUsesTheUsersFolders) {
  QStandardPaths::setTestModeEnabled(true); // keeps the test out of the real home folder
  const AppPaths paths = AppPaths::fromExecutable(
      QStringLiteral("/usr/bin/jinglerack"), [](const QString&) { return false; });
  const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
  const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
  EXPECT_EQ(paths.AppIniFileName, config + "/jinglerack/jinglerack.ini");
  EXPECT_EQ(paths.DefaultCardsFileName, data + "/jinglerack/Cards.dat");
  EXPECT_TRUE(QDir(data + "/jinglerack").exists()) << "the folders are made so that saving works";
  EXPECT_TRUE(QDir(config + "/jinglerack").exists());
  QStandardPaths::setTestModeEnabled(false);
}

TEST(AppPaths, UnderASessionEverythingIsInTheSessionFolder) {
  QTemporaryDir dir;
  const QString session = dir.filePath("Show.nABCD");
  const AppPaths paths = AppPaths::inSessionFolder(session, QStringLiteral("/usr/bin/jinglerack"));
  EXPECT_EQ(paths.AppDir, session + "/");
  EXPECT_EQ(paths.AppIniFileName, session + "/jinglerack.ini");
  EXPECT_EQ(paths.DefaultCardsFileName, session + "/Cards.dat");
  EXPECT_TRUE(QDir(session).exists()) << "the session's folder is made";
}
