// "Fichiers manquants..." and "Rassembler le spectacle..." below the window: the folder search
// through hostile folders, and the collection of a show made on Windows, cancelled, and stopped
// by a full disk.
#include "CardFileFixture.h"
#include "FileTestSupport.h"
#include "base/Failures.h"
#include "cards/CardFile.h"
#include "cards/FolderSearch.h"
#include "cards/MissingFiles.h"
#include "cards/ShowCollector.h"

#include <QDir>
#include <cstdio>
#include <sys/stat.h>

using namespace cardpaths;
using namespace testfiles;

namespace {

void put(const QString& path, const QByteArray& bytes) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  writeBytes(path, bytes);
}

QStringList filesUnder(const QString& folder) {
  QStringList names;
  QDir dir(folder);
  for (const QFileInfo& info :
      dir.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System))
    names << info.fileName();
  return names;
}

TEST(FolderSearch, FindsFilesByNameThroughLoopsFifosAndUnreadableFolders) {
  QTemporaryDir root;
  const QString top = root.filePath("top");
  put(top + "/a/INTRO.wav", "1");
  put(top + "/b/" + QString::fromUtf8("Cafe\xCC\x81.wav"), "2"); // decomposed on disk
  put(top + "/1/2/3/4/5/6/7/8/intro.wav", "3"); // eight folders down: still found
  put(top + "/1/2/3/4/5/6/7/8/9/intro.wav", "4"); // nine: beyond the search
  // A folder whose name is not UTF-8: gone through, its files not nameable by any card.
  const QByteArray rawFolder = QFile::encodeName(top) + "/\xFF\xFE";
  ::mkdir(rawFolder.constData(), 0755);
  std::fclose(std::fopen((rawFolder + "/intro.wav").constData(), "w"));
  QFile::link(top, top + "/loop"); // a loop of links
  ::mkfifo(QFile::encodeName(top + "/intro.wav.fifo").constData(), 0644);
  ::mkfifo(QFile::encodeName(top + "/b/cafe.wav").constData(), 0644); // a FIFO of the very name
  QDir().mkpath(top + "/locked");
  ::chmod(QFile::encodeName(top + "/locked").constData(), 0);

  FolderSearch search(top, { "Intro.wav", QString::fromUtf8("Caf\xC3\xA9.wav") });
  int steps = 0;
  while (search.step(3))
    ASSERT_LT(++steps, 1000) << "the search does not end";
  ::chmod(QFile::encodeName(top + "/locked").constData(), 0755);
  EXPECT_EQ(search.filesNamed("intro.WAV"),
      (QStringList { top + "/1/2/3/4/5/6/7/8/intro.wav", top + "/a/INTRO.wav" }));
  EXPECT_EQ(search.filesNamed(QString::fromUtf8("CAF\xC3\x89.wav")),
      QStringList { top + "/b/" + QString::fromUtf8("Cafe\xCC\x81.wav") });
  EXPECT_FALSE(search.truncated());

  // A search folder that is a FIFO lists nothing, at once.
  FolderSearch fifo(top + "/intro.wav.fifo", { "intro.wav" });
  EXPECT_FALSE(fifo.step());
  EXPECT_TRUE(fifo.filesNamed("intro.wav").isEmpty());

  // The folder's own name guides the proposal: "Sons\Intro.wav" prefers a "Sons" folder.
  EXPECT_EQ(
      rankCandidates("C:\\Show\\Sons\\Intro.wav", { "/x/Old/Intro.wav", "/y/sons/intro.wav" }),
      (QStringList { "/y/sons/intro.wav", "/x/Old/Intro.wav" }));
}

// A Windows-made show: Windows-1252, CRLF, two different files named Intro.wav, one sound the
// same for two cards, one missing picture.
struct WindowsShow : ::testing::Test {
  QTemporaryDir root;
  QString show = root.filePath("Gala");
  QString cards = show + "/Cards.dat";
  QByteArray original;

  void SetUp() override {
    put(show + "/Acte1/Intro.wav", QByteArray(5 * 1024 * 1024, 'a'));
    put(show + "/Acte2/Intro.wav", "second act");
    put(show + "/Images/Logo.bmp", "not really a bitmap");
    original = "[CardsCount]\r\nCount=3\r\n"
               "[Card_001]\r\nName=Entr\xE9"
               "e\r\nAudioFileName=C:\\Gala\\Acte1\\INTRO.WAV\r\n"
               "LogoFileName=C:\\Gala\\Images\\logo.bmp\r\nUnknownKey=kept\r\n"
               "[Card_002]\r\nName=Deuxi\xE8me acte\r\nAudioFileName=C:\\Gala\\Acte2\\Intro.wav\r\n"
               "LogoFileName=C:\\Gala\\Images\\Absente.jpg\r\n"
               "[Card_003]\r\nName=Rappel\r\nAudioFileName=Acte1\\Intro.wav\r\nLogoFileName=\r\n";
    put(cards, original);
  }
};

TEST_F(WindowsShow, CollectsIntoOneFolderThatKeepsTheEncodingAndNamesFilesRelativeToItself) {
  CardSet set;
  Cards_LoadFromFile(set, cards);
  const QString target = root.filePath("Copie");
  ShowCollector collector(set, target);
  collector.plan();
  int steps = 0;
  while (collector.step())
    ++steps;
  EXPECT_GE(steps, 3) << "a large file is copied in slices";

  EXPECT_EQ(readBytes(cards), original) << "the original is only read";
  EXPECT_EQ(collector.missing(), QStringList { "C:\\Gala\\Images\\Absente.jpg" });
  EXPECT_EQ(readBytes(target + "/Sons/Intro.wav"), QByteArray(5 * 1024 * 1024, 'a'));
  EXPECT_EQ(readBytes(target + "/Sons/Intro (2).wav"), "second act");
  EXPECT_EQ(readBytes(target + "/Images/Logo.bmp"), "not really a bitmap");
  EXPECT_EQ(filesUnder(target + "/Sons"), (QStringList { "Intro (2).wav", "Intro.wav" }));
  const QByteArray copy = readBytes(target + "/Cards.dat");
  EXPECT_TRUE(copy.contains("Name=Entr\xE9"
                            "e\r\n"))
      << "Windows-1252 and CRLF kept";
  EXPECT_TRUE(copy.contains("AudioFileName=Sons\\Intro.wav\r\nLogoFileName=Images\\Logo.bmp\r\n"))
      << copy.constData();
  EXPECT_TRUE(copy.contains("AudioFileName=Sons\\Intro (2).wav\r\n"
                            "LogoFileName=C:\\Gala\\Images\\Absente.jpg\r\n"))
      << "a missing file keeps its stored name";
  EXPECT_TRUE(copy.contains("[Card_003]\r\nName=Rappel\r\nAudioFileName=Sons\\Intro.wav\r\n"));
  EXPECT_TRUE(copy.contains("UnknownKey=kept\r\n"));
  EXPECT_FALSE(copy.contains("\n\n")) << "no bare line feed";

  // The copy, moved elsewhere, finds every file it has.
  ASSERT_TRUE(QDir().rename(target, root.filePath("Ailleurs")));
  CardSet moved;
  Cards_LoadFromFile(moved, root.filePath("Ailleurs/Cards.dat"));
  EXPECT_EQ(moved.filePaths.fileToOpen("Sons\\Intro (2).wav"),
      root.filePath("Ailleurs/Sons/Intro (2).wav"));
  EXPECT_FALSE(moved.Card_SoundMissing(*moved.lstCards.cardAt(0)));
}

TEST_F(WindowsShow, ACancelledOrFailedCollectionLeavesNothingBehind) {
  CardSet set;
  Cards_LoadFromFile(set, cards);
  const QString target = root.filePath("Vide");
  QDir().mkpath(target);
  {
    ShowCollector collector(set, target);
    collector.plan();
    collector.step();
    collector.step();
    collector.cancel();
  }
  EXPECT_TRUE(filesUnder(target).isEmpty()) << filesUnder(target).join(", ").toStdString();

  // A disk that fills during the copy: writes beyond 1 MiB fail, as on a full disk.
  ChildLimits limits;
  limits.fileSizeLimit = 1024 * 1024;
  const int code = runInChild(
      [&] {
        ShowCollector collector(set, target);
        collector.plan();
        try {
          while (collector.step()) { }
        } catch (const EJinglerack& failure) {
          return failure.message().contains(QString::fromUtf8("Rassemblement arrêté")) ? 0 : 2;
        }
        return 1;
      },
      limits);
  EXPECT_EQ(code, 0) << "the copy must stop with its message";
  EXPECT_TRUE(filesUnder(target).isEmpty()) << filesUnder(target).join(", ").toStdString();
  EXPECT_EQ(readBytes(cards), original);

  put(target + "/notes.txt", "x");
  ShowCollector notEmpty(set, target);
  EXPECT_THROW(notEmpty.plan(), EJinglerack) << "only an empty folder is collected into";
}

// Sounds whose names the card file cannot hold as they are (a backslash would read as a folder, a
// line break would end the line) or a Windows disk would refuse, or Windows-1252 cannot write:
// each gets a distinct name that can, the copy's card file names it so, keeps its encoding,
// and opens with every file found; the renames are listed.
TEST_F(WindowsShow, NamesACardFileCannotHoldAreRenamedAndTheCopyStillFindsThem) {
  CardSet set;
  Cards_LoadFromFile(set, cards);
  struct Case {
    QString name, copied;
  };
  const Case cases[] = {
    { "a\\b.wav", "a_b.wav" },
    { "a_b.wav", "a_b (2).wav" }, // already taken by the one above: kept apart
    { "deux\nlignes.wav", "deux_lignes.wav" },
    { "Quoi?.wav", "Quoi_.wav" },
    { QString::fromUtf8("Cafe\xCC\x81.wav"), QString::fromUtf8("Caf\xC3\xA9.wav") }, // a Mac's
    { QString::fromUtf8("\xC5\x81\xC3\xB3"
                        "d\xC5\xBA.wav"),
        QString::fromUtf8("L\xC3\xB3"
                          "dz.wav") },
    { "fin.", "fin_" },
  };
  QStringList expected;
  for (const Case& c : cases) {
    const QString file = root.filePath("Divers/") + c.name;
    put(file, c.name.toUtf8());
    cardwall::Card* card = set.lstCards.append();
    card->setItemText(ctiAudioFileName, file); // as "Fichiers manquants..." relinks it
    if (!c.copied.endsWith(" (2).wav"))
      expected << c.name + QString::fromUtf8(" \xE2\x86\x92 Sons/") + c.copied;
  }
  const QString target = root.filePath("Copie");
  ShowCollector collector(set, target);
  collector.plan();
  while (collector.step()) { }
  EXPECT_EQ(collector.renamed().join('|').toStdString(), expected.join('|').toStdString());
  for (const Case& c : cases)
    EXPECT_EQ(readBytes(target + "/Sons/" + c.copied), c.name.toUtf8()) << c.copied.toStdString();
  const QByteArray copy = readBytes(target + "/Cards.dat");
  EXPECT_TRUE(copy.contains("AudioFileName=Sons\\Caf\xE9.wav\r\n")) << "still Windows-1252";
  EXPECT_TRUE(copy.contains("AudioFileName=Sons\\a_b (2).wav\r\n")) << copy.constData();

  CardSet collected;
  Cards_LoadFromFile(collected, target + "/Cards.dat");
  ASSERT_EQ(collected.lstCards.count(), set.lstCards.count());
  int p = 3; // after the show's own three cards
  for (const Case& c : cases) {
    const cardwall::Card& card = *collected.lstCards.cardAt(p++);
    EXPECT_EQ(collected.filePaths.fileToOpen(card.itemText(ctiAudioFileName)).toStdString(),
        (target + "/Sons/" + c.copied).toStdString());
  }
}

TEST_F(WindowsShow, RelinkingWritesTheChosenFilesIntoTheCardsOnly) {
  CardSet set;
  Cards_LoadFromFile(set, cards);
  put(root.filePath("Disque/Images/absente.JPG"), "x");
  put(root.filePath("Disque/Vieux/Absente.jpg"), "y");
  std::vector<MissingFile> files = Cards_ListMissingFiles(set);
  ASSERT_EQ(files.size(), 1u);
  FolderSearch search(root.filePath("Disque"), MissingFileNames(files));
  while (search.step()) { }
  ProposeCandidates(files, search);
  EXPECT_EQ(files[0].candidates,
      (QStringList {
          root.filePath("Disque/Images/absente.JPG"), root.filePath("Disque/Vieux/Absente.jpg") }));
  EXPECT_EQ(Cards_Relink(set, files), 1);
  EXPECT_EQ(set.lstCards.cardAt(1)->itemText(ctiLogoFileName),
      root.filePath("Disque/Images/absente.JPG"));
  EXPECT_TRUE(set.Cards.Modified);
  EXPECT_EQ(readBytes(cards), original) << "nothing saved until Sauver";
}

} // namespace
