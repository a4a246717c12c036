// A write that cannot be completed leaves the old file byte for byte as it was.
#include "FileTestSupport.h"
#include "ini/IniFile.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace testfiles;

namespace {

// The content every test expects to find unchanged afterwards, compared byte for byte with
// readBytes, CRLF line ends included.
const QByteArray kOldContent = "[CardsCount]\r\nCount=1\r\n[Card_001]\r\nName=Old\r\n";

// A change that makes the file much longer than the old one.
int growAndWrite(const QString& path) {
  ini::IniFile ini(path);
  // Each section adds at least "[Card_0]\r\nName=Jingle\r\n", 23 bytes, so 200 of them come to
  // over 4,600 bytes, far past the 512-byte limit the first two tests set.
  for (int i = 0; i < 200; ++i)
    ini.WriteString(QString("Card_%1").arg(i), "Name", "Jingle");
  try {
    ini.UpdateFile();
  } catch (const ini::WriteError&) {
    // Only a WriteError becomes status 10, which the tests read as a failure that was reported; a
    // completed write returns 0.
    return 10;
  }
  return 0;
}

TEST(IniSafeWrite, AWriteThatFailsPartWayLeavesTheOldFile) {
  QTemporaryDir dir;
  const QString path = dir.filePath("Cards.dat");
  writeBytes(path, kOldContent);
  // Under a 512-byte file size limit the grown file cannot be written in full, so the write stops
  // part way.
  const int status = runInChild([&] { return growAndWrite(path); }, { .fileSizeLimit = 512 });
  EXPECT_EQ(status, 10) << "the full disk must be reported as a failed write";
  EXPECT_EQ(readBytes(path), kOldContent);
  EXPECT_EQ(strayFiles(dir.path(), { "Cards.dat" }), QStringList()) << "no temporary file is left";
}

TEST(IniSafeWrite, AProcessKilledWhileWritingLeavesTheOldFile) {
  QTemporaryDir dir;
  const QString path = dir.filePath("Cards.dat");
  writeBytes(path, kOldContent);
  const int status = runInChild(
      [&] { return growAndWrite(path); }, { .fileSizeLimit = 512, .killOnFileSizeLimit = true });
  // The status expected when the child is ended by the SIGXFSZ signal instead of getting an error
  // back from the write.
  EXPECT_EQ(status, 128 + SIGXFSZ);
  EXPECT_EQ(readBytes(path), kOldContent);
}

TEST(IniSafeWrite, PlacesThatCannotBeWrittenFailAndChangeNothing) {
  QTemporaryDir dir;
  writeBytes(dir.filePath("plain"), "x");
  // A directory named like an ini file, so the third case aims UpdateFile at a folder.
  QDir(dir.path()).mkdir("folder.ini");
  const struct {
    const char* what;
    QString path;
  } cases[] = {
    { "missing folder", dir.filePath("missing/Cards.dat") },
    { "a path through a file", dir.filePath("plain/Cards.dat") },
    { "a path naming a folder", dir.filePath("folder.ini") },
  };
  for (const auto& c : cases) {
    ini::IniFile ini(c.path);
    ini.WriteString("S", "A", "1");
    EXPECT_THROW(ini.UpdateFile(), ini::WriteError) << c.what;
  }
  // None of the three failures created or replaced anything: no "missing" folder, the folder is
  // still a folder, and "plain" still holds "x".
  EXPECT_FALSE(QFileInfo::exists(dir.filePath("missing")));
  EXPECT_TRUE(QFileInfo(dir.filePath("folder.ini")).isDir());
  EXPECT_EQ(readBytes(dir.filePath("plain")), "x");
}

TEST(IniSafeWrite, AReadOnlyFileIsNotReplaced) {
  QTemporaryDir dir;
  openFolderToEveryone(dir.path());
  const QString path = dir.filePath("Cards.dat");
  writeBytes(path, kOldContent);
  ::chmod(QFile::encodeName(path).constData(), 0444);
  // The write runs as an unprivileged user, so the read-only mode set above is enforced.
  const int status = runInChild([&] { return growAndWrite(path); }, asUnprivilegedUser());
  EXPECT_EQ(status, 10) << "writing a read-only file must fail";
  EXPECT_EQ(readBytes(path), kOldContent);
}

TEST(IniSafeWrite, AFileThatCannotBeReadIsNeverOverwritten) {
  QTemporaryDir dir;
  openFolderToEveryone(dir.path());
  const QString path = dir.filePath("settings.ini");
  writeBytes(path, kOldContent);
  ::chmod(QFile::encodeName(path).constData(), 0222);
  const int status = runInChild([&] { return growAndWrite(path); }, asUnprivilegedUser());
  EXPECT_EQ(status, 10) << "content we could not read would be lost by a write";
  ::chmod(QFile::encodeName(path).constData(), 0644);
  EXPECT_EQ(readBytes(path), kOldContent);
}

TEST(IniSafeWrite, TheFileKeepsItsPermissionsAndSymbolicLinksStay) {
  QTemporaryDir dir;
  const QString target = dir.filePath("real.dat");
  const QString link = dir.filePath("Cards.dat");
  writeBytes(target, kOldContent);
  ::chmod(QFile::encodeName(target).constData(), 0640);
  // Cards.dat becomes a symbolic link to real.dat, and the update is made through the link.
  QFile::link(target, link);
  ini::IniFile ini(link);
  ini.WriteString("Card_001", "Name", "New");
  ini.UpdateFile();
  EXPECT_TRUE(QFileInfo(link).isSymLink()) << "the link must still point to the real file";
  EXPECT_EQ(ini::IniFile(target).ReadString("Card_001", "Name", "-"), "New");
  struct stat info { };
  ::stat(QFile::encodeName(target).constData(), &info);
  // The mask 07777 keeps the permission and special bits and drops the file type, so the mode
  // compares exactly with 0640.
  EXPECT_EQ(info.st_mode & 07777, 0640u);
}

} // namespace
