// Where the program keeps its settings and its default card file: a show beside the program is
// always the show; only an installed copy with nothing beside it uses the user's folders.
#include "base/AppPaths.h"

#include "FileTestSupport.h"

#include <QDir>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using testfiles::writeBytes;

namespace {

// Each row puts the executable outside the install folder given as the second argument, and the
// test expects the settings file, the program folder (with its trailing slash) and Cards.dat all
// beside it, whatever the executable is called: "jinglerack.bin" still gives "jinglerack.ini", and
// the dot in "my.show" stays part of the folder.
TEST(AppPaths, ACopyOutsideTheInstallFoldersKeepsEverythingBesideItself) {
  const std::vector<std::tuple<QString, QString>> table = {
    { "/opt/show/jinglerack", "/opt/show/jinglerack.ini" },
    { "/opt/show/jinglerack.bin", "/opt/show/jinglerack.ini" },
    { "/opt/my.show/jinglerack", "/opt/my.show/jinglerack.ini" },
    { "/media/stick/jinglerack", "/media/stick/jinglerack.ini" }, // read-only or not
  };
  for (const auto& [exe, ini] : table) {
    const AppPaths paths = AppPaths::fromExecutable(exe, "/usr/local/bin");
    EXPECT_EQ(paths.AppIniFileName, ini);
    EXPECT_EQ(paths.AppDir, QFileInfo(exe).absolutePath() + "/");
    EXPECT_EQ(paths.DefaultCardsFileName, paths.AppDir + "Cards.dat");
    EXPECT_TRUE(paths.AppIniWritable) << "a settings file beside a copy is probed as usual";
  }
}

// The expected answers compare folders, not raw text: "/usrlocal/bin" does not match
// "/usr/local/bin", a trailing slash still matches, "/opt/jr/bin" counts only when it is the
// installBinDir argument, and "/usr/bin" and "/usr/lib/jinglerack" count whatever that argument
// is.
TEST(AppPaths, WhatCountsAsAnInstalledCopy) {
  const struct {
    const char* dir;
    const char* installBinDir;
    bool installed;
  } cases[] = {
    { "/usr/bin", "/usr/local/bin", true },
    { "/usr/local/bin/", "/usr/local/bin", true },
    { "/usr/lib/jinglerack", "/opt/x/bin", true },
    { "/opt/jr/bin", "/opt/jr/bin", true },
    { "/opt/jr/bin", "/usr/local/bin", false },
    { "/home/regie/jinglerack/build/bin", "/usr/local/bin", false },
    { "/usrlocal/bin", "/usr/local/bin", false },
  };
  for (const auto& c : cases)
    EXPECT_EQ(AppPaths::isInstalledCopy(c.dir, c.installBinDir), c.installed) << c.dir;
}

// The temporary folder is passed as both the executable's folder and the install folder, so every
// AppPaths built here is an installed copy.
struct InstalledCopy : ::testing::Test {
  QTemporaryDir bin;
  QString exe = bin.filePath("jinglerack");
  QString config, data;
  void SetUp() override {
    QStandardPaths::setTestModeEnabled(true); // keeps the test out of the real home folder
    // Both folders are read after test mode is on, so they are the same test locations that
    // fromExecutable sees.
    config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
  }
  // Test mode is switched off again so that it does not carry over into tests that run after this
  // fixture.
  void TearDown() override { QStandardPaths::setTestModeEnabled(false); }
  AppPaths paths() const { return AppPaths::fromExecutable(exe, bin.path()); }
};

TEST_F(InstalledCopy, WithNothingBesideItUsesTheUsersFolders) {
  const AppPaths p = paths();
  EXPECT_EQ(p.AppIniFileName, config + "/jinglerack/jinglerack.ini");
  EXPECT_EQ(p.DefaultCardsFileName, data + "/jinglerack/Cards.dat");
  EXPECT_TRUE(p.AppIniWritable);
  // fromExecutable is expected to create both user folders itself, so that a later save has a
  // folder to write into.
  EXPECT_TRUE(QDir(data + "/jinglerack").exists()) << "the folders are made so that saving works";
  EXPECT_TRUE(QDir(config + "/jinglerack").exists());
}

TEST_F(InstalledCopy, AFileBesideItIsTheFileAndSettingsThereAreNeverWritten) {
  const struct {
    const char* what;
    bool iniBeside, cardsBeside;
  } cases[] = {
    { "settings beside", true, false },
    { "cards beside", false, true },
    { "both beside", true, true },
  };
  for (const auto& c : cases) {
    // Each case starts from an empty folder, so a file written by the previous case cannot decide
    // the next one.
    QFile::remove(bin.filePath("jinglerack.ini"));
    QFile::remove(bin.filePath("Cards.dat"));
    if (c.iniBeside) writeBytes(bin.filePath("jinglerack.ini"), "[Com]\n");
    if (c.cardsBeside) writeBytes(bin.filePath("Cards.dat"), "[CardsCount]\nCount=0\n");
    const AppPaths p = paths();
    EXPECT_EQ(p.AppIniFileName,
        c.iniBeside ? bin.filePath("jinglerack.ini") : config + "/jinglerack/jinglerack.ini")
        << c.what;
    // A settings file beside an installed copy is read but marked unwritable; with none beside it,
    // the one in the user's config folder is writable.
    EXPECT_EQ(p.AppIniWritable, !c.iniBeside) << c.what << ": root must not write a system folder";
    EXPECT_EQ(p.DefaultCardsFileName,
        c.cardsBeside ? bin.filePath("Cards.dat") : data + "/jinglerack/Cards.dat")
        << c.what;
    // AppDir follows the card file, not the settings file: "settings beside" gives the settings in
    // the temporary folder but an AppDir of data + "/jinglerack/".
    EXPECT_EQ(p.AppDir, QFileInfo(p.DefaultCardsFileName).absolutePath() + "/") << c.what;
  }
}

} // namespace

// All three paths land in the folder given to inSessionFolder, whatever the executable's path, and
// that folder is created because the QTemporaryDir only made its parent.
TEST(AppPaths, UnderASessionEverythingIsInTheSessionFolder) {
  QTemporaryDir dir;
  const QString session = dir.filePath("Show.nABCD");
  const AppPaths paths = AppPaths::inSessionFolder(session, QStringLiteral("/usr/bin/jinglerack"));
  EXPECT_EQ(paths.AppDir, session + "/");
  EXPECT_EQ(paths.AppIniFileName, session + "/jinglerack.ini");
  EXPECT_EQ(paths.DefaultCardsFileName, session + "/Cards.dat");
  EXPECT_TRUE(QDir(session).exists()) << "the session's folder is made";
}
