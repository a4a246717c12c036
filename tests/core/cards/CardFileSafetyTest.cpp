// A card file that is there but cannot be read is reported, never taken for an empty show; a
// save where only the file itself may be written still keeps the old content safe.
#include "CardFileFixture.h"
#include "base/Failures.h"
#include "cards/CardFile.h"
#include "ini/AtomicFile.h"

#include <sys/stat.h>

using namespace testfiles;

namespace {

struct CardFileSafety : CardFileFixture {
  // A show already open and modified, so that a failed load has something to keep.
  void SetUp() override {
    addCards({ named("open") });
    Cards_SaveToFile(set, path("open.dat"));
    // Set after the save, which clears the flag. A load that wrongly went through would clear it
    // again, so expectNothingChanged can tell.
    set.Cards.Modified = true;
  }
  // Checks the four things a load replaces: the cards on the wall, the open file name, the
  // modified flag and the window title. The label passed in tags every failure, so the cases in a
  // loop can be told apart.
  void expectNothingChanged(const char* what) {
    EXPECT_EQ(wallCards(), (std::vector<CardValues> { named("open") })) << what;
    EXPECT_EQ(set.Cards.FileName, path("open.dat")) << what;
    EXPECT_TRUE(set.Cards.Modified) << what;
    EXPECT_EQ(set.TitleText(), "Jinglerack - open.dat - [1 cartouche]") << what;
  }
};

TEST_F(CardFileSafety, AFileThatCannotBeReadIsReportedAndChangesNothing) {
  // Three paths that exist but hold no card data: a folder, a FIFO with no writer, and a symbolic
  // link to /dev/zero, which reads as an endless run of zero bytes.
  QDir(dir.path()).mkdir("folder.dat");
  // Asserted, because without the FIFO this case would test a missing file, and a missing file
  // loads silently.
  ASSERT_EQ(::mkfifo(QFile::encodeName(path("fifo.dat")).constData(), 0644), 0);
  QFile::link("/dev/zero", path("zero.dat"));
  const struct {
    const char* what;
    QString file;
  } cases[] = {
    { "a folder of that name", path("folder.dat") },
    { "a FIFO", path("fifo.dat") },
    { "a link to a device", path("zero.dat") },
  };
  for (const auto& c : cases) {
    try {
      Cards_LoadFromFile(set, c.file);
      // Reaching this line means the load returned normally, which is exactly what the test
      // forbids for these paths.
      ADD_FAILURE() << c.what << ": loaded as if it were an empty card set";
    } catch (const EJinglerack& error) {
      // The message names the very path given, so each case checks its own file name.
      EXPECT_EQ(error.message(), "Impossible de lire " + c.file) << c.what;
    }
    expectNothingChanged(c.what);
  }
  // A missing file is the one case that raises nothing, and the check after it shows it is still a
  // no-op.
  EXPECT_NO_THROW(Cards_LoadFromFile(set, path("missing.dat"))) << "missing stays silent";
  expectNothingChanged("missing file");
}

TEST_F(CardFileSafety, AFileWithoutReadPermissionIsReportedAndChangesNothing) {
  // The load runs as another user, so the folder must be open to everyone. Mode 0600 then leaves
  // the file readable only by its owner, the test process.
  openFolderToEveryone(dir.path());
  writeBytes(path("secret.dat"), "[CardsCount]\nCount=1\n[Card_001]\nName=x\n");
  ::chmod(QFile::encodeName(path("secret.dat")).constData(), 0600);
  // Run in a child process as an unprivileged user, since the owner, or root, could still read a
  // 0600 file. The lambda's return value comes back as the child's exit status.
  const int status = runInChild(
      [&] {
        try {
          Cards_LoadFromFile(set, path("secret.dat"));
        } catch (const EJinglerack& error) {
          // Checked inside the child, because only the child's copy of the set saw the load. One
          // card and the old file name mean the failed load replaced nothing.
          const bool unchanged
              = set.lstCards.count() == 1 && set.Cards.FileName == path("open.dat");
          return error.message() == "Impossible de lire " + path("secret.dat") && unchanged ? 0 : 2;
        }
        return 1;
      },
      asUnprivilegedUser());
  // 97 is the status this test treats as the child being unable to change user.
  if (status == 97) GTEST_SKIP() << "cannot switch to the user nobody here";
  EXPECT_EQ(status, 0) << "1: loaded silently; 2: wrong message or the wall changed";
}

// A shared show folder owned by someone else, the card file writable by the operator.
TEST_F(CardFileSafety, SavingWhereOnlyTheFileIsWritableWorksAndAFailureNamesTheCopy) {
  // The show folder becomes 0755 and stays owned by the test user, so the child cannot create
  // anything in it. Only open.dat, at 0666, is writable to the child. XDG_CACHE_HOME points at a
  // folder that every user may write.
  QTemporaryDir cache;
  openFolderToEveryone(cache.path());
  openFolderToEveryone(dir.path());
  ::chmod(QFile::encodeName(dir.path()).constData(), 0755);
  ::chmod(QFile::encodeName(path("open.dat")).constData(), 0666);
  qputenv("XDG_CACHE_HOME", QFile::encodeName(cache.path()));
  // The one-card content from SetUp, which the backup copy must match after the save.
  const QByteArray before = readBytes(path("open.dat"));
  const int saved = runInChild(
      [&] {
        addCards({ named("second") });
        Cards_SaveToFile(set, path("open.dat"));
        // The child returns 0 only if the save cleared Modified, the sign that the save counted
        // itself done.
        return set.Cards.Modified ? 1 : 0;
      },
      asUnprivilegedUser());
  if (saved == 97) GTEST_SKIP() << "cannot switch to the user nobody here";
  EXPECT_EQ(saved, 0);
  // Loaded in the parent, whose set the child never touched, so this reads back what the child
  // wrote.
  Cards_LoadFromFile(set, path("open.dat"));
  EXPECT_EQ(wallCards(), (std::vector<CardValues> { named("open"), named("second") }));
  EXPECT_EQ(readBytes(ini::inPlaceBackupPath(path("open.dat"))), before);

  const QByteArray twoCards = readBytes(path("open.dat"));
  ChildLimits tight = asUnprivilegedUser();
  // The limit equals the size of the two-card file, so writing four cards must fail part-way.
  tight.fileSizeLimit = twoCards.size();
  const int failed = runInChild(
      [&] {
        addCards({ named("third"), named("fourth") });
        try {
          Cards_SaveToFile(set, path("open.dat"));
        } catch (const EJinglerack& error) {
          const QString expected
              = QString::fromUtf8("Impossible d'écrire dans %1\rL'ancien "
                                  "contenu du fichier est conservé dans %2")
                    .arg(path("open.dat"), ini::inPlaceBackupPath(path("open.dat")));
          return error.message() == expected ? 0 : 2;
        }
        return 1;
      },
      tight);
  // Unset so that later tests see the default cache location.
  qunsetenv("XDG_CACHE_HOME");
  EXPECT_EQ(failed, 0) << "1: reported as saved; 2: the message does not name the copy";
  // Equal to the two-card bytes: the failed four-card write did not leave open.dat cut short.
  EXPECT_EQ(readBytes(path("open.dat")), twoCards) << "the old file stays whole";
}

} // namespace
