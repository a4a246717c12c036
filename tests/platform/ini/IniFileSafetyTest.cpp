// What the INI layer does with files that are not what they seem, folders that refuse new files,
// saves killed halfway and files far larger than a show.
#include "FileTestSupport.h"
#include "ini/IniFile.h"

#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace testfiles;

namespace {

// The starting content of each file; a refused or failed save is checked by finding these exact
// bytes still in the file or in its copy.
const QByteArray kOldContent = "[CardsCount]\nCount=1\n[Card_001]\nName=Old\n";

// Things found at a settings or card file's path that must neither block nor fill the memory.
TEST(IniFileSafety, OnlyARegularFileOfSaneSizeIsRead) {
  QTemporaryDir dir;
  const QString fifo = dir.filePath("fifo.ini");
  // Opening a FIFO for reading waits for a writer that never comes.
  ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0644), 0);
  // A symbolic link to /dev/zero, a device that yields zeros without end.
  QFile::link("/dev/zero", dir.filePath("zero.ini"));
  QDir(dir.path()).mkdir("folder.ini");
  const QString huge = dir.filePath("huge.ini");
  writeBytes(huge, "[S]\nA=1\n");
  ASSERT_TRUE(QFile(huge).resize(ini::kMaxIniFileBytes + 1)); // sparse: costs no disk
  const struct {
    const char* what;
    QString path;
  } cases[] = {
    { "a FIFO (would block start-up)", fifo },
    { "a link to /dev/zero (would never end)", dir.filePath("zero.ini") },
    { "a folder", dir.filePath("folder.ini") },
    { "a file over the size limit", huge },
  };
  // Each case must count as present but unreadable: reads fall back to their defaults and a save
  // throws instead of writing.
  for (const auto& c : cases) {
    ini::IniFile file(c.path);
    EXPECT_TRUE(file.exists()) << c.what;
    EXPECT_TRUE(file.unreadable()) << c.what;
    EXPECT_FALSE(file.readError().isEmpty()) << c.what;
    EXPECT_EQ(file.ReadString("S", "A", "default"), "default") << c.what;
    file.WriteString("S", "A", "2");
    // The save throws even though something exists at the path, so the FIFO, the device link, the
    // folder and the oversized file are never replaced.
    EXPECT_THROW(file.UpdateFile(), ini::WriteError) << c.what << ": never written";
  }
  // After the loop the FIFO is still there and still not a regular file, and the huge file keeps
  // its size.
  EXPECT_TRUE(QFileInfo(fifo).isFile() == false && QFileInfo::exists(fifo)) << "FIFO untouched";
  EXPECT_EQ(QFileInfo(huge).size(), ini::kMaxIniFileBytes + 1);

  // In contrast, nothing at the path is not an error: the file reads as empty.
  const ini::IniFile missing(dir.filePath("missing.ini"));
  EXPECT_FALSE(missing.exists());
  EXPECT_FALSE(missing.unreadable()) << "a missing file is simply empty";
}

TEST(IniFileSafety, AFileWithoutReadPermissionIsUnreadable) {
  QTemporaryDir dir;
  // The folder is opened to everyone so a child running as another user can reach the file; mode
  // 0600 then lets only the owner read it.
  openFolderToEveryone(dir.path());
  const QString path = dir.filePath("Cards.dat");
  writeBytes(path, kOldContent);
  ::chmod(QFile::encodeName(path).constData(), 0600);
  // The child returns 0 when the file counts as unreadable; status 97 means the switch of user
  // failed, and the test is then skipped.
  const int status
      = runInChild([&] { return ini::IniFile(path).unreadable() ? 0 : 1; }, asUnprivilegedUser());
  if (status == 97) GTEST_SKIP() << "cannot switch to the user nobody here";
  EXPECT_EQ(status, 0);
}

// One section of 300,000 keys: every key is found, equal names keep the first, and names still
// match without regard to case once the section is indexed.
TEST(IniFileSafety, AHugeSectionReadsEveryKeyByTheSameRules) {
  QString text = QStringLiteral("[Big]\n");
  constexpr int kKeys = 300000;
  for (int i = 0; i < kKeys; ++i)
    text += QStringLiteral("Key%1=%2\n").arg(i).arg(i);
  text += QStringLiteral("KEY7=duplicate\n");
  const ini::IniDocument doc = ini::IniDocument::parse(text);
  // Lookups go through the lower-case section name "big" and lower-case keys at 0, 1, around 32,
  // at 4096 and at the last key.
  for (const int i : { 0, 1, 31, 32, 33, 4096, kKeys - 1 })
    EXPECT_EQ(doc.value("big", QStringLiteral("key%1").arg(i)), QString::number(i)) << i;
  // KEY7=duplicate is the final line of the text, yet Key7, found early, still gives 7.
  EXPECT_EQ(doc.value("Big", "Key7"), "7") << "the first of two equal keys wins";
  // Key300000 is one past the last key written, since the keys run from 0 to 299999.
  EXPECT_EQ(doc.value("Big", "Key300000"), std::nullopt);

  // The changes go to a copy, so doc stays as it was parsed.
  ini::IniDocument changed = doc;
  changed.setValue("Big", "key5", "five");
  changed.setValue("Big", "New", "n");
  EXPECT_EQ(changed.value("Big", "KEY5"), "five");
  EXPECT_EQ(changed.value("Big", "new"), "n");
  // key5 replaced Key5 where it stood, the duplicate line is still kept, and the new key was
  // appended after it at the end of the section.
  EXPECT_TRUE(changed.text().endsWith("KEY7=duplicate\nNew=n\n"));
}

// The file can be written by anyone, but the folder has mode 0755, so the unprivileged child can
// rewrite Cards.dat and cannot create anything beside it.
struct InPlace : ::testing::Test {
  QTemporaryDir dir;
  QTemporaryDir cache;
  QString folder = dir.filePath("show");
  QString path = folder + "/Cards.dat";
  void SetUp() override {
    QDir(dir.path()).mkdir("show");
    writeBytes(path, kOldContent);
    openFolderToEveryone(dir.path());
    openFolderToEveryone(cache.path());
    ::chmod(QFile::encodeName(path).constData(), 0666);
    ::chmod(QFile::encodeName(folder).constData(), 0755); // root's: nobody creates nothing here
    // The child inherits this variable, so both processes place the in-place backup under the
    // test's own cache folder.
    qputenv("XDG_CACHE_HOME", QFile::encodeName(cache.path()));
  }
  void TearDown() override { qunsetenv("XDG_CACHE_HOME"); }
  // Returns 0 when the save succeeds, 10 when the error names the in-place backup path, 11 when it
  // names anything else, and 97 when runInChild cannot switch user.
  int saveAsNobody(const QByteArray& newName) {
    return runInChild(
        [&] {
          ini::IniFile file(path);
          file.WriteString("Card_001", "Name", QString::fromLatin1(newName));
          try {
            file.UpdateFile();
          } catch (const ini::WriteError& error) {
            return error.backupPath() == ini::inPlaceBackupPath(path) ? 10 : 11;
          }
          return 0;
        },
        asUnprivilegedUser());
  }
};

TEST_F(InPlace, AWritableFileInAFolderThatRefusesNewFilesIsWrittenInPlaceWithACopy) {
  const int status = saveAsNobody("New");
  if (status == 97) GTEST_SKIP() << "cannot switch to the user nobody here";
  EXPECT_EQ(status, 0) << "the save must succeed";
  EXPECT_EQ(ini::IniFile(path).ReadString("Card_001", "Name", "-"), "New");
  const QString backup = ini::inPlaceBackupPath(path);
  // The backup sits in a jinglerack folder inside the cache, not in the show folder, which refuses
  // new files.
  EXPECT_TRUE(backup.startsWith(cache.path() + "/jinglerack/")) << backup.toStdString();
  EXPECT_EQ(readBytes(backup), kOldContent) << "the old content is kept in the cache folder";
  // No temporary file or copy may be left beside Cards.dat.
  EXPECT_EQ(strayFiles(folder, { "Cards.dat" }), QStringList());
}

TEST_F(InPlace, AFailedWriteInPlacePutsTheOldContentBackAndNamesTheCopy) {
  // Room for the old content and its copy, not for the grown file.
  ChildLimits limits = asUnprivilegedUser();
  // The old content and its copy each fit under this limit, but a file grown by fifty new sections
  // does not.
  limits.fileSizeLimit = kOldContent.size() + 8;
  const int status = runInChild(
      [&] {
        ini::IniFile file(path);
        for (int i = 0; i < 50; ++i)
          file.WriteString(QString("Card_%1").arg(i), "Name", "Jingle");
        try {
          file.UpdateFile();
        } catch (const ini::WriteError& error) {
          // 10 means the error carries the path of the kept copy, which the test then reads.
          return error.backupPath().isEmpty() ? 11 : 10;
        }
        return 0;
      },
      limits);
  if (status == 97) GTEST_SKIP() << "cannot switch to the user nobody here";
  EXPECT_EQ(status, 10) << "the failure names the kept copy";
  // After the failed write, the file holds the old content again and the copy holds the same
  // bytes.
  EXPECT_EQ(readBytes(path), kOldContent);
  EXPECT_EQ(readBytes(ini::inPlaceBackupPath(path)), kOldContent);
}

TEST(IniFileSafety, TemporaryFilesOfAKilledSaveGoAtTheNextSave) {
  QTemporaryDir dir;
  const QString path = dir.filePath("Cards.dat");
  writeBytes(path, kOldContent);
  // Two hundred new sections pass the 512-byte limit, and the child dies of SIGXFSZ partway
  // through the save.
  const int killed = runInChild(
      [&] {
        ini::IniFile file(path);
        for (int i = 0; i < 200; ++i)
          file.WriteString(QString("Card_%1").arg(i), "Name", "Jingle");
        file.UpdateFile();
        return 0;
      },
      { .fileSizeLimit = 512, .killOnFileSizeLimit = true });
  // A death by a signal is reported as 128 plus the signal number.
  ASSERT_EQ(killed, 128 + SIGXFSZ);
  // These decoys have names close to a temporary's; the next save must leave them alone.
  writeBytes(dir.filePath(".other.dat.AbC123"), "not ours"); // another file's leftover
  writeBytes(dir.filePath(".Cards.dat.notes"), "not a temporary name");
  // The user's own hidden copies, with names as short as a temporary's end.
  writeBytes(dir.filePath(".Cards.dat.backup"), "the user's backup");
  writeBytes(dir.filePath(".Cards.dat.old123"), "the user's older copy");
  const QStringList kept = { "Cards.dat", ".other.dat.AbC123", ".Cards.dat.notes",
    ".Cards.dat.backup", ".Cards.dat.old123" };
  // Besides the kept files, only one file remains: the temporary that the killed save left behind.
  const QStringList leftovers = strayFiles(dir.path(), kept);
  ASSERT_EQ(leftovers.size(), 1);
  EXPECT_TRUE(leftovers[0].startsWith(".Cards.dat.jinglerack-")) << leftovers[0].toStdString();

  ini::IniFile file(path);
  file.WriteString("Card_001", "Name", "Next");
  // The next save removes that leftover and only that one.
  file.UpdateFile();
  EXPECT_EQ(strayFiles(dir.path(), kept), QStringList());
  EXPECT_EQ(readBytes(dir.filePath(".Cards.dat.backup")), "the user's backup");
  EXPECT_EQ(readBytes(dir.filePath(".Cards.dat.old123")), "the user's older copy");
}

// With SIGXFSZ ignored, as the program does at start, a save over the file-size limit is an
// ordinary failed write and the process lives on.
TEST(IniFileSafety, TheFileSizeLimitIsAFailedWriteNotADeath) {
  QTemporaryDir dir;
  const QString path = dir.filePath("Cards.dat");
  writeBytes(path, kOldContent);
  const int status = runInChild(
      [&] {
        // Once SIGXFSZ is ignored, a write past the limit fails with an error instead of ending
        // the process, and the save then throws.
        ini::ignoreFileSizeSignal();
        ini::IniFile file(path);
        for (int i = 0; i < 200; ++i)
          file.WriteString(QString("Card_%1").arg(i), "Name", "Jingle");
        try {
          file.UpdateFile();
        } catch (const ini::WriteError&) {
          return 10;
        }
        return 0;
      },
      { .fileSizeLimit = 512, .killOnFileSizeLimit = true });
  EXPECT_EQ(status, 10);
  // The failed save left the file as it was.
  EXPECT_EQ(readBytes(path), kOldContent);
}

} // namespace
