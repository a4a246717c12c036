// Unsaved cards at a close nobody can answer go to a new file; the card file stays as it was.
#include "session/RecoveryFile.h"

#include "CardFileFixture.h"
#include "base/Failures.h"
#include "base/uRes.h"
#include "cards/CardFile.h"

using namespace testfiles;

namespace {

const QDateTime kNow(QDate(2026, 12, 13), QTime(22, 30, 15));

// Fixture that builds a card set through CardFileFixture and reads written files back for
// comparison with the wall.
struct RecoveryFile : CardFileFixture {
  // An open card file of one card, then a second card added and not saved.
  void openModified(const QString& cardFile) {
    // One card is saved to the file, then a second is added and the set is marked modified. The
    // file on disk thus differs from the wall.
    addCards({ named("saved") });
    Cards_SaveToFile(set, cardFile);
    addCards({ named("added") });
    set.Cards.Modified = true;
  }
  // Loads a file into a separate CardSet so that reading it cannot disturb `set`, then collects
  // each card's values in wall order.
  std::vector<CardValues> cardsIn(const QString& file) {
    CardSet other;
    Cards_LoadFromFile(other, file);
    std::vector<CardValues> cards;
    for (int i = 0; i < other.lstCards.count(); ++i)
      cards.push_back(CardValues::of(*other.lstCards.cardAt(i)));
    return cards;
  }
};

TEST_F(RecoveryFile, GoesBesideTheCardFileWhichStaysAsItWas) {
  openModified(path("Show.dat"));
  const QByteArray before = readBytes(path("Show.dat"));
  const QString written = Cards_WriteRecoveryFile(set, path("data"), kNow);
  // The recovery file sits beside the card file: the base name "Show", then ".recovery-", the
  // stamp and ".dat".
  EXPECT_EQ(written, path("Show.recovery-20261213-223015.dat"));
  EXPECT_EQ(cardsIn(written), wallCards()) << "every card of the wall, the unsaved one included";
  EXPECT_EQ(readBytes(path("Show.dat")), before) << "the card file is never written over";
  EXPECT_EQ(set.Cards.FileName, path("Show.dat")) << "the set still belongs to its card file";
  EXPECT_TRUE(set.Cards.Modified);
  // The data folder is not created when the card file's folder accepts the recovery file.
  EXPECT_FALSE(QDir(path("data")).exists());
}

TEST_F(RecoveryFile, NeverReplacesAnEarlierRecoveryFile) {
  openModified(path("Show.dat"));
  writeBytes(path("Show.recovery-20261213-223015.dat"), "earlier");
  const QString written = Cards_WriteRecoveryFile(set, path("data"), kNow);
  // When the stamped name is taken, "-2" is appended before ".dat" and the earlier file keeps its
  // content.
  EXPECT_EQ(written, path("Show.recovery-20261213-223015-2.dat"));
  EXPECT_EQ(readBytes(path("Show.recovery-20261213-223015.dat")), "earlier");
}

TEST_F(RecoveryFile, AShowWithoutFileGoesToTheDataFolder) {
  addCards({ named("new") });
  set.Cards.Modified = true;
  const QString written = Cards_WriteRecoveryFile(set, path("data"), kNow);
  // With no card file, the base name is "Cards" and the file goes into the data folder.
  EXPECT_EQ(written, path("data/Cards.recovery-20261213-223015.dat"));
  EXPECT_EQ(cardsIn(written), wallCards());
  EXPECT_TRUE(set.Cards.FileName.isEmpty());
}

TEST_F(RecoveryFile, AFolderThatCannotBeWrittenSendsItToTheDataFolder) {
  QDir().mkpath(path("readonly"));
  openModified(path("readonly/Show.dat"));
  const QByteArray before = readBytes(path("readonly/Show.dat"));
  openFolderToEveryone(dir.path());
  ::chmod(QFile::encodeName(path("readonly")).constData(), 0555);
  // The data folder is created and opened to everyone so that the unprivileged child can write
  // there while the card file's folder refuses.
  QDir().mkpath(path("data"));
  openFolderToEveryone(path("data"));
  // As an unprivileged user, for whom the folder's permissions hold even when tests run as root.
  const int status = runInChild(
      [&] {
        // The fallback keeps the card file's base name "Show" even though it writes into the data
        // folder.
        const QString written = Cards_WriteRecoveryFile(set, path("data"), kNow);
        const bool there
            = written == path("data/Show.recovery-20261213-223015.dat") && QFile::exists(written);
        return there ? 0 : 1;
      },
      asUnprivilegedUser());
  EXPECT_EQ(status, 0) << "the recovery file is in the data folder";
  EXPECT_EQ(readBytes(path("readonly/Show.dat")), before);
}

TEST_F(RecoveryFile, NowhereToWriteIsAFailureWithItsReason) {
  QDir().mkpath(path("readonly"));
  openModified(path("readonly/Show.dat"));
  openFolderToEveryone(dir.path());
  ::chmod(QFile::encodeName(path("readonly")).constData(), 0555);
  const int status = runInChild(
      [&] {
        try {
          // The data folder lies inside the read-only folder, so neither place can take the file
          // and the call must throw. Code 1 means nothing was thrown, and code 2 means the failure
          // carried no message.
          Cards_WriteRecoveryFile(set, path("readonly/data"), kNow);
        } catch (const EJinglerack& failure) {
          return failure.message().isEmpty() ? 2 : 0;
        }
        return 1;
      },
      asUnprivilegedUser());
  EXPECT_EQ(status, 0) << "a failure with a message";
}

TEST_F(RecoveryFile, AtAnUnattendedCloseOnlyUnsavedChangesAreKeptAndTheLineSaysWhere) {
  addCards({ named("saved") });
  Cards_SaveToFile(set, path("Show.dat"));
  // An unmodified set writes nothing and returns an empty line.
  EXPECT_EQ(Cards_SaveForRecovery(set, "SIGTERM", path("data")), QString())
      << "nothing unsaved, nothing written, nothing to say";
  // No file other than Show.dat may appear in the folder.
  EXPECT_EQ(strayFiles(dir.path(), { "Show.dat" }), QStringList());

  set.Cards.Modified = true;
  const QString line = Cards_SaveForRecovery(set, "SIGTERM", path("data"));
  const QStringList written = strayFiles(dir.path(), { "Show.dat" });
  ASSERT_EQ(written.size(), 1);
  // The line names the signal and the path of the single new file.
  EXPECT_EQ(line, uRes::kCmdRecoveryWritten.arg("SIGTERM", path(written[0])));
}

} // namespace
