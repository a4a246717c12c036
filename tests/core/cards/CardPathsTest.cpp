// Where a card's stored path finds its file on this machine: a show made on Windows or moved
// from another machine, resolved against real files in a temporary folder; and a card file
// that goes back to disk exactly as it came.
#include "CardFileFixture.h"
#include "FileTestSupport.h"
#include "WaitUntil.h"
#include "cards/CardFile.h"
#include "cards/PathResolver.h"
#include "system/FileNames.h"
#include "system/RegularFile.h"

#include <QDir>
#include <QImage>
#include <cstdio>
#include <filesystem>
#include <sys/stat.h>

using namespace cardpaths;
using namespace testfiles;

namespace {

// Two byte spellings of one name: a card stores kCafeNfc and must find the file on disk named
// kCafeNfd.
const QString kCafeNfc = QString::fromUtf8("Caf\xC3\xA9.wav");
const QString kCafeNfd = QString::fromUtf8("Cafe\xCC\x81.wav");

struct ShowOnDisk {
  QTemporaryDir root;
  QString show, library;

  ShowOnDisk() : show(root.filePath("show")), library(root.filePath("library")) {
    for (const char* file :
        { "show/Cards.dat", "show/Sons/Intro.wav", "show/Intro.wav", "show/Sons/Applause.mp3",
            "show/Dup/a.wav", "show/Dup/A.wav", "library/Lib/Extra.wav", "abs/Here.wav" })
      touch(root.filePath(file));
    touch(show + "/Sons/" + kCafeNfd);
    QDir().mkpath(show + "/Images");
    QImage logo(8, 8, QImage::Format_RGB32);
    logo.fill(Qt::blue);
    // A real JPEG, so a card's logo path can load as a picture.
    logo.save(show + "/Images/Logo.jpg", "JPEG");
    // A name that is not UTF-8 in the same folder: listed over, never a crash.
    std::fclose(std::fopen((QFile::encodeName(show + "/Sons/") + "\xFF\xFE.wav").constData(), "w"));
    ::mkfifo(QFile::encodeName(root.filePath("abs/fifo.wav")).constData(), 0644);
  }
  // Copies are refused: the whole tree belongs to the one QTemporaryDir, which deletes it.
  ShowOnDisk(const ShowOnDisk&) = delete;
  // Creates missing parent folders and writes the path itself as the content, so each file is
  // non-empty.
  static void touch(const QString& path) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    writeBytes(path, path.toUtf8());
  }
};

TEST(PathResolver, FindsEachStoredPathByTheFirstRuleThatAnswers) {
  ShowOnDisk disk;
  const QString& show = disk.show;
  struct Case {
    QString stored, file;
    FoundBy how;
    QString folder; // TailUnderFolder only
    QStringList ambiguous = {};
  };
  const QString absHere = disk.root.filePath("abs/Here.wav");
  const QString extra = disk.library + "/Lib/Extra.wav";
  // Each row gives the expected file, the rule and the folder. Empty gives None. An existing
  // absolute path is AsStored. A relative path, with either kind of slash and even leading up with
  // "..", is RelativeToCardFile. A Windows, UNC or foreign Unix path falls to TailUnderFolder.
  // Example: "C:\Spectacle\SONS\applause.MP3" drops its drive and first folder until
  // "SONS/applause.MP3" matches show/Sons/Applause.mp3, ignoring case. "a.WAV" matches both Dup
  // files, picks A.wav and lists a.wav as ambiguous.
  const Case cases[] = {
    { "", "", FoundBy::None, "" },
    { absHere, absHere, FoundBy::AsStored, "" },
    { "Sons/Intro.wav", show + "/Sons/Intro.wav", FoundBy::RelativeToCardFile, "" },
    { "Sons\\Intro.wav", show + "/Sons/Intro.wav", FoundBy::RelativeToCardFile, "" },
    { "..\\library\\Lib\\Extra.wav", extra, FoundBy::RelativeToCardFile, "" },
    // The longest tail wins over the same name higher up.
    { "C:\\Spectacle\\Sons\\Intro.wav", show + "/Sons/Intro.wav", FoundBy::TailUnderFolder, show },
    { "c:/Spectacle/Sons/Intro.wav", show + "/Sons/Intro.wav", FoundBy::TailUnderFolder, show },
    { "\\Sons\\Intro.wav", show + "/Sons/Intro.wav", FoundBy::TailUnderFolder, show },
    { "C:\\Spectacle\\SONS\\applause.MP3", show + "/Sons/Applause.mp3", FoundBy::TailUnderFolder,
        show },
    { "\\\\serveur\\partage\\Images\\LOGO.JPG", show + "/Images/Logo.jpg", FoundBy::TailUnderFolder,
        show },
    { "D:\\Gala\\Sons\\" + kCafeNfc, show + "/Sons/" + kCafeNfd, FoundBy::TailUnderFolder, show },
    { "/home/alice/Gala/Sons/Intro.wav", show + "/Sons/Intro.wav", FoundBy::TailUnderFolder, show },
    { "C:\\Lib\\EXTRA.wav", extra, FoundBy::TailUnderFolder, disk.library },
    { "E:\\x\\Dup\\a.WAV", show + "/Dup/A.wav", FoundBy::TailUnderFolder, show,
        { show + "/Dup/a.wav" } },
    { "C:\\Sons\\Absent.wav", "", FoundBy::Missing, "" },
    { "Sons/Absent.wav", "", FoundBy::Missing, "" },
    // A FIFO is never a sound.
    { disk.root.filePath("abs/fifo.wav"), "", FoundBy::Missing, "" },
    { "C:\\" + QString(10000, QLatin1Char('x')) + "\\Intro.wav", show + "/Intro.wav",
        FoundBy::TailUnderFolder, show },
    { "/" + QString(10000, QLatin1Char('y')), "", FoundBy::Missing, "" },
  };
  for (const Case& c : cases) {
    // Search folders that list nothing come first: a FIFO, a loop of links, a missing folder.
    const QString fifo = disk.root.filePath("fifo");
    ::mkfifo(QFile::encodeName(fifo).constData(), 0644);
    const QString loop = disk.root.filePath("loop");
    // A link that points at itself, a folder that cannot be listed.
    QFile::link(loop, loop);
    // The three unusable search folders come before the library. Each must be passed over without
    // failing, and "C:\Lib\EXTRA.wav" is then found in the library with that folder reported.
    PathResolver resolver(show, { fifo, loop, disk.root.filePath("nowhere"), disk.library });
    const ResolvedPath r = resolver.resolve(c.stored);
    // Cut to 80 characters, since two cases store paths more than 10000 characters long.
    const std::string label = c.stored.left(80).toStdString();
    EXPECT_EQ(r.file, c.file) << label;
    EXPECT_EQ(int(r.how), int(c.how)) << label;
    EXPECT_EQ(r.folder, c.folder) << label;
    EXPECT_EQ(r.ambiguous, c.ambiguous) << label;
  }
}

// The current folder holds abs/Here.wav but the resolver's base folder does not. Finding it would
// mean the relative path had been resolved against the process's current folder.
TEST(PathResolver, ARelativePathNeverComesFromTheCurrentFolder) {
  ShowOnDisk disk;
  const QString before = QDir::currentPath();
  QDir::setCurrent(disk.root.path());
  PathResolver resolver(disk.library, {});
  const ResolvedPath r = resolver.resolve("abs/Here.wav");
  // Restored before the check, so a failure cannot leave the process in the temporary folder.
  QDir::setCurrent(before);
  EXPECT_TRUE(r.missing()) << r.file.toStdString();
}

// A card file made on Windows: Windows-1252, CRLF, accents, paths of that machine.
const QByteArray kWindowsCardFile
    = "[CardsCount]\r\nCount=2\r\n"
      "[Card_001]\r\nName=G\xE9n\xE9rique\r\nRem1=-\r\nRem2=Entr\xE9"
      "e\r\n"
      "AudioFileName=C:\\Spectacle\\SONS\\applause.MP3\r\n"
      "LogoFileName=C:\\Spectacle\\Images\\LOGO.JPG\r\nCardTrigEventKeyboard=1\r\n"
      "CardTrigEventKeyboardShortcut=F1\r\nTrigEventClick=1\r\nTrigEventDblClickNeeded=0\r\n"
      "TrigEventMidiIn=1\r\nTrigEventMidiInChannel=1\r\nTrigEventMidiInNote=60\r\n"
      "[Card_002]\r\nName=Caf\xE9\r\nRem1=-\r\nRem2=-\r\n"
      "AudioFileName=Sons\\Caf\xE9.wav\r\nLogoFileName=\r\nCardTrigEventKeyboard=0\r\n"
      "CardTrigEventKeyboardShortcut=\r\nTrigEventClick=1\r\nTrigEventDblClickNeeded=0\r\n"
      "TrigEventMidiIn=0\r\nTrigEventMidiInChannel=1\r\nTrigEventMidiInNote=63\r\n";

TEST(CardFilePaths, AWindowsShowFindsItsFilesAndSavesBackByteForByte) {
  ShowOnDisk disk;
  const QString cards = disk.show + "/Cards.dat";
  writeBytes(cards, kWindowsCardFile);
  CardSet set;
  Cards_LoadFromFile(set, cards);
  ASSERT_EQ(set.lstCards.count(), 2);
  const cardwall::Card& first = *set.lstCards.cardAt(0);
  // The card keeps the stored text as written; only fileToOpen gives the path found on this
  // machine.
  EXPECT_EQ(first.itemText(ctiAudioFileName), "C:\\Spectacle\\SONS\\applause.MP3");
  EXPECT_EQ(
      set.filePaths.fileToOpen(first.itemText(ctiAudioFileName)), disk.show + "/Sons/Applause.mp3");
  // The logo picture is loaded from the resolved file, while the logo text stays the stored
  // Windows path.
  EXPECT_EQ(first.itemPictureFile(ctiLogoPicture), disk.show + "/Images/Logo.jpg");
  EXPECT_EQ(first.itemText(ctiLogoFileName), "C:\\Spectacle\\Images\\LOGO.JPG");
  EXPECT_FALSE(set.Card_SoundMissing(first));
  EXPECT_EQ(set.filePaths.fileToOpen(set.lstCards.cardAt(1)->itemText(ctiAudioFileName)),
      disk.show + "/Sons/" + kCafeNfd);

  Cards_SaveToFile(set, cards);
  // The save writes back the same bytes: encoding, CRLF and the stored paths are all unchanged by
  // resolving.
  EXPECT_EQ(readBytes(cards), kWindowsCardFile);
}

TEST(CardFilePaths, AMissingSoundIsFoundOnceItIsCopiedInAndAFireNeverLooksForIt) {
  ShowOnDisk disk;
  CardSet set;
  // Background resolving is turned on before the card file is set and the card is added.
  set.Cards_ResolveInBackground();
  set.filePaths.setCardFile(disk.show + "/Cards.dat");
  cardwall::Card* card = set.lstCards.append();
  card->setItemText(ctiAudioFileName, "C:\\Show\\Sons\\Late.wav");
  ASSERT_TRUE(waitUntil([&] { return set.Card_SoundMissing(*card); }));
  // Copied in with a different case from the stored name, so only a case-blind tail match can find
  // it.
  ShowOnDisk::touch(disk.show + "/Sons/late.WAV");
  EXPECT_EQ(set.Card_SoundFile("C:\\Show\\Sons\\Late.wav"), "C:\\Show\\Sons\\Late.wav")
      << "a fire takes the answer known, and looks nowhere";
  // waitUntil polls until the watch on the show folder marks the sound as present.
  ASSERT_TRUE(waitUntil([&] { return !set.Card_SoundMissing(*card); }))
      << "the watch must find the file copied in";
  EXPECT_EQ(set.Card_SoundFile("C:\\Show\\Sons\\Late.wav"), disk.show + "/Sons/late.WAV");
}

// A show kept in a folder whose name is not UTF-8 (a Latin-1 disk): its card file names its
// files relative to itself, or by their Latin-1 names, and they are found.
TEST(CardFilePaths, NamesThatAreNotUtf8AreFoundAsBytes) {
  QTemporaryDir root;
  // The folder name holds a byte that is not valid UTF-8, so the path is kept as raw bytes
  // throughout.
  const QByteArray show = QFile::encodeName(root.path()) + "/Spect\xe9";
  ASSERT_EQ(::mkdir(show.constData(), 0755), 0);
  ASSERT_EQ(::mkdir(show + "/Sons", 0755), 0);
  // Qt's own file classes would lose these names: the fixture writes them as bytes.
  const auto write = [](const QByteArray& path, const QByteArray& bytes) {
    FILE* file = std::fopen(path.constData(), "w");
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), file);
    std::fclose(file);
  };
  write(show + "/Sons/Intro.wav", "RIFF");
  write(show + "/Sons/F\xeate.wav", "RIFF");
  write(show + "/Cards.dat",
      "[CardsCount]\r\nCount=2\r\n[Card_001]\r\nName=Intro\r\nAudioFileName=Sons\\Intro.wav\r\n"
      "[Card_002]\r\nName=F\xeate\r\nAudioFileName=C:\\Spect\xe9\\Sons\\F\xeate.wav\r\n");
  CardSet set;
  // fileNameFromBytes turns the raw path into the QString that the load takes.
  Cards_LoadFromFile(set, os::fileNameFromBytes(show + "/Cards.dat"));
  ASSERT_EQ(set.lstCards.count(), 2);
  for (int p = 0; p < 2; ++p) {
    const cardwall::Card& card = *set.lstCards.cardAt(p);
    EXPECT_FALSE(set.Card_SoundMissing(card)) << card.caption().toStdString();
    // Regular means the path returned really opens the file, not just a name that looks right.
    EXPECT_EQ(os::fileKind(set.filePaths.fileToOpen(card.itemText(ctiAudioFileName))),
        os::FileKind::Regular)
        << card.caption().toStdString();
  }
  std::filesystem::remove_all(show.constData()); // Qt's clean-up would miss these names
}

} // namespace
