// Card files: what a save writes, what a load gives back, and that a failed save loses nothing.
#include "cards/CardFile.h"

#include "CardFileFixture.h"
#include "base/Failures.h"
#include "ini/IniFile.h"

#include <QImage>

using namespace testfiles;

namespace {

// Cards in the order the file lists each card's values. The second card's empty logo and empty
// shortcut show that empty values are written as empty keys, not left out.
const std::vector<CardValues> kTwoCards = {
  { QString::fromUtf8("Générique"), "-", "-", "D:\\Sons\\generique.mp3", "D:\\Sons\\logo.jpg", true,
      "F1", true, false, true, 1, 60 },
  { "Pub", "r1", "r2", "D:\\Sons\\pub.wav", "", false, "", true, true, false, 16, 127 },
};

// The exact bytes a save must produce for kTwoCards: LF line ends, UTF-8 text, booleans as 0 or 1,
// and sections numbered with three digits starting at Card_001.
const char kTwoCardsFile[]
    = "[CardsCount]\nCount=2\n"
      "[Card_001]\nName=Générique\nRem1=-\nRem2=-\nAudioFileName=D:\\Sons\\generique.mp3\n"
      "LogoFileName=D:\\Sons\\logo.jpg\nCardTrigEventKeyboard=1\nCardTrigEventKeyboardShortcut=F1\n"
      "TrigEventClick=1\nTrigEventDblClickNeeded=0\nTrigEventMidiIn=1\nTrigEventMidiInChannel=1\n"
      "TrigEventMidiInNote=60\n"
      "[Card_002]\nName=Pub\nRem1=r1\nRem2=r2\nAudioFileName=D:\\Sons\\pub.wav\nLogoFileName=\n"
      "CardTrigEventKeyboard=0\nCardTrigEventKeyboardShortcut=\nTrigEventClick=1\n"
      "TrigEventDblClickNeeded=1\nTrigEventMidiIn=0\nTrigEventMidiInChannel=16\n"
      "TrigEventMidiInNote=127\n";

using CardFile = CardFileFixture;

TEST_F(CardFile, ANewFileReadsAsTheDocumentedLayout) {
  addCards(kTwoCards);
  set.Cards.Modified = true;
  Cards_SaveToFile(set, path("Cards.dat"));
  EXPECT_EQ(readBytes(path("Cards.dat")), QByteArray(kTwoCardsFile));
  EXPECT_EQ(set.Cards.FileName, path("Cards.dat"));
  EXPECT_FALSE(set.Cards.Modified);
  EXPECT_EQ(set.TitleText(), "Jinglerack - Cards.dat - [2 cartouches]");
  // A save notifies the title exactly once.
  EXPECT_EQ(titleChanges.count(), 1);
}

TEST_F(CardFile, SaveThenLoadGivesBackEveryStoredValueAndReloadsPictures) {
  const QString picture = path("logo.bmp");
  QImage image(8, 6, QImage::Format_RGB32);
  image.fill(Qt::red);
  ASSERT_TRUE(image.save(picture, "BMP"));
  std::vector<CardValues> cards = kTwoCards;
  // A real BMP file, so the load has a picture to reload from this path.
  cards[1].logo = picture;
  // A third card with an empty name, leading and trailing blanks, quotes, and a two-key shortcut.
  // All of these must come back unchanged.
  cards.push_back({ "", "  blanks kept  ", "\"quoted\"", "/x/y.mp3", "", true, "CTRL+F12", false,
      true, true, 3, 0 });
  addCards(cards);
  // Selected before saving: the checks below show that the selection does not travel with the
  // file.
  set.Card_Select(set.lstCards.cardAt(0));
  Cards_SaveToFile(set, path("show.dat"));

  CardSet loaded;
  AppActions otherActions { loaded };
  // Set so the load is seen to clear the flag.
  loaded.Cards.Modified = true;
  Cards_LoadFromFile(loaded, path("show.dat"));
  std::vector<CardValues> back;
  for (int i = 0; i < loaded.lstCards.count(); ++i)
    back.push_back(CardValues::of(*loaded.lstCards.cardAt(i)));
  EXPECT_EQ(back, cards);
  EXPECT_TRUE(loaded.lstCards.cardAt(1)->hasItemPicture(ctiLogoPicture))
      << "the picture must be reloaded from its path";
  // Summaries join the active triggers with " + " in the order Click, Midi, then the key. Card 1
  // has double-click needed and MIDI off, so it reads "DblClk". Card 2 has click off, so
  // double-click adds nothing and the summary is "Midi + CTRL+F12".
  EXPECT_EQ(loaded.lstCards.cardAt(0)->itemText(ctiTrigEventTypeStr), "Click + Midi + F1");
  EXPECT_EQ(loaded.lstCards.cardAt(1)->itemText(ctiTrigEventTypeStr), "DblClk");
  EXPECT_EQ(loaded.lstCards.cardAt(2)->itemText(ctiTrigEventTypeStr), "Midi + CTRL+F12");
  EXPECT_EQ(loaded.CurrentCard, nullptr);
  EXPECT_EQ(loaded.CurrentCardIndex, -1);
  EXPECT_EQ(loaded.lstCards.selectedIndex(), -1);
  EXPECT_FALSE(otherActions.ActCardEdit->isEnabled()) << "no card is current after a load";
  EXPECT_FALSE(loaded.Cards.Modified);
  EXPECT_EQ(loaded.TitleText(), "Jinglerack - show.dat - [3 cartouches]");
}

TEST_F(CardFile, AWindowsFileOpensWithItsNamesAndTriggers) {
  // CRLF line ends, and the UTF-8 spelling of the name replaced by the single-byte form given. The
  // load must still produce the same cards.
  QByteArray windows = QByteArray(kTwoCardsFile).replace("\n", "\r\n");
  windows.replace(QString::fromUtf8("Générique").toUtf8(), "G\xE9n\xE9rique");
  writeBytes(path("Cards.dat"), windows);
  Cards_LoadFromFile(set, path("Cards.dat"));
  EXPECT_EQ(wallCards(), kTwoCards);
  EXPECT_EQ(summaryOf(0), "Click + Midi + F1");
}

// One load scenario: the file bytes and a check run on the harness after the load.
struct LoadCase {
  const char* what;
  QByteArray file;
  std::function<void(const CardFileHarness&)> check;
};

TEST_F(CardFile, LoadingEdgeCases) {
  const CardValues defaults;
  const LoadCase cases[] = {
    { "Count=5 with three sections gives two more cards with the defaults",
        "[CardsCount]\nCount=5\n[Card_001]\nName=a\n[Card_002]\nName=b\n[Card_003]\nName=c\n",
        [&](const CardFileHarness& f) {
          // Count is trusted over the sections present, so cards 4 and 5 take the defaults. The
          // defaults summarise as "Click + Midi", meaning click and MIDI are on by default.
          ASSERT_EQ(f.wallCards().size(), 5u);
          EXPECT_EQ(f.wallCards()[4], defaults);
          EXPECT_EQ(f.summaryOf(4), "Click + Midi");
        } },
    { "Count=abc gives an empty wall", "[CardsCount]\nCount=abc\n[Card_001]\nName=a\n",
        [](const CardFileHarness& f) { EXPECT_EQ(f.set.lstCards.count(), 0); } },
    { "no CardsCount section gives an empty wall", "[Card_001]\nName=a\n",
        [](const CardFileHarness& f) { EXPECT_EQ(f.set.lstCards.count(), 0); } },
    { "a file without sections gives an empty wall", "just some text\n",
        [](const CardFileHarness& f) { EXPECT_EQ(f.set.lstCards.count(), 0); } },
    { "Name= is empty, only a missing Name is '-'",
        "[CardsCount]\nCount=2\n[Card_001]\nName=\n[Card_002]\nRem1=x\n",
        [](const CardFileHarness& f) {
          EXPECT_EQ(f.wallCards()[0].name, "");
          EXPECT_EQ(f.wallCards()[1].name, "-");
        } },
    { "True is the default, 2 is true, 0x3C is 60",
        "[CardsCount]\nCount=2\n[Card_001]\nTrigEventClick=True\nTrigEventMidiInNote=0x3C\n"
        "[Card_002]\nTrigEventClick=2\nTrigEventDblClickNeeded=2\n",
        [](const CardFileHarness& f) {
          // "True" is no number, so the click default, true, applies. Any nonzero number counts as
          // true, and the 0x prefix is read as hexadecimal.
          EXPECT_TRUE(f.wallCards()[0].click);
          EXPECT_EQ(f.wallCards()[0].note, 60);
          EXPECT_TRUE(f.wallCards()[1].click);
          EXPECT_TRUE(f.wallCards()[1].dblClick);
        } },
    { "a missing picture leaves no picture but keeps its path",
        "[CardsCount]\nCount=1\n[Card_001]\nLogoFileName=/nowhere/logo.jpg\n",
        [](const CardFileHarness& f) {
          EXPECT_EQ(f.wallCards()[0].logo, "/nowhere/logo.jpg");
          EXPECT_FALSE(f.set.lstCards.cardAt(0)->hasItemPicture(ctiLogoPicture));
        } },
  };
  for (const LoadCase& c : cases) {
    SCOPED_TRACE(c.what);
    // An old card is added each round. The zero counts in the empty-wall cases prove that a load
    // replaces the wall rather than adding to it.
    addCards({ named("old card") });
    set.Cards.Modified = true;
    writeBytes(path("edge.dat"), c.file);
    Cards_LoadFromFile(set, path("edge.dat"));
    c.check(*this);
    // Even a file that yields an empty wall becomes the open file, and leaves it unmodified.
    EXPECT_EQ(set.Cards.FileName, path("edge.dat")) << "the file becomes the open file";
    EXPECT_FALSE(set.Cards.Modified);
  }
}

TEST_F(CardFile, LoadingAMissingFileChangesNothing) {
  addCards(kTwoCards);
  set.Cards.FileName = path("old.dat");
  set.Cards.Modified = true;
  // A missing file raises nothing; a folder raises EJinglerack. Neither changes the wall, the
  // name, the flag or the title.
  Cards_LoadFromFile(set, path("missing.dat"));
  // A folder is no card file either; it is reported, and changes nothing just the same.
  EXPECT_THROW(Cards_LoadFromFile(set, dir.path()), EJinglerack);
  EXPECT_EQ(wallCards(), kTwoCards);
  EXPECT_EQ(set.Cards.FileName, path("old.dat"));
  EXPECT_TRUE(set.Cards.Modified);
  // No title notification at all, from either call.
  EXPECT_EQ(titleChanges.count(), 0);
}

TEST_F(CardFile, SavingFewerCardsKeepsTheSurplusSectionsWhichReadingIgnores) {
  addCards({ named("1"), named("2"), named("3"), named("4"), named("5") });
  Cards_SaveToFile(set, path("Cards.dat"));
  set.lstCards.clear();
  addCards({ named("a"), named("b"), named("c") });
  Cards_SaveToFile(set, path("Cards.dat"));
  // Read with IniFile directly, because a card load would not show the sections beyond Count.
  const ini::IniFile ini(path("Cards.dat"));
  // Card_004 and Card_005 survive from the five-card save. The three-card save leaves them on
  // disk, and Count=3 makes the load ignore them.
  EXPECT_EQ(ini.ReadString("Card_005", "Name", "<none>"), "5");
  Cards_LoadFromFile(set, path("Cards.dat"));
  EXPECT_EQ(wallCards(), (std::vector<CardValues> { named("a"), named("b"), named("c") }));
}

// The section number has at least three digits: 7 becomes Card_007, and 1000 widens to Card_1000.
TEST_F(CardFile, TheThousandthCardGoesToSectionCard_1000) {
  for (int i = 1; i <= 1000; ++i)
    addCards({ named(QString::number(i)) });
  Cards_SaveToFile(set, path("big.dat"));
  const ini::IniFile ini(path("big.dat"));
  EXPECT_EQ(ini.ReadString("Card_1000", "Name", "<none>"), "1000");
  EXPECT_EQ(ini.ReadString("Card_007", "Name", "<none>"), "7");
}

// In the child: saves and reports 10 when the save failed as the operator must see it and
// changed nothing of the open file's state.
int saveExpectingFailure(CardFileHarness& f, const QString& target) {
  // Known state set before the save, so the catch can tell whether the failure changed any of it.
  f.set.Cards.FileName = f.path("old.dat");
  f.set.Cards.Modified = true;
  f.titleChanges.clear();
  try {
    Cards_SaveToFile(f.set, target);
  } catch (const EJinglerack& e) {
    const bool stateKept = f.set.Cards.FileName == f.path("old.dat") && f.set.Cards.Modified
        && f.titleChanges.isEmpty();
    // 10 is a proper failure with the state kept, 11 is a failure with the wrong message or a
    // changed state, and 12 is a save that reported no failure.
    return e.message() == QString::fromUtf8("Impossible d'écrire dans ") + target && stateKept ? 10
                                                                                               : 11;
  }
  return 12;
}

TEST_F(CardFile, AFailedSaveReportsItAndLosesNothing) {
  addCards(kTwoCards);
  // 300 extra cards push the file well past the 1000-byte limit used below, so that save fails
  // part-way through writing.
  for (int i = 0; i < 300; ++i)
    addCards({ named("more") });
  // CRLF content unlike anything a save writes, so any overwrite would show.
  const QByteArray old = "[CardsCount]\r\nCount=1\r\n[Card_001]\r\nName=Old\r\n";
  writeBytes(path("old.dat"), old);
  // "plain" is a file, so "plain/Cards.dat" runs through a file rather than a folder.
  writeBytes(path("plain"), "x");
  QDir(dir.path()).mkdir("folder.dat");
  // Lets the unprivileged child reach readonly.dat, whose 0444 mode it cannot override the way
  // root can.
  openFolderToEveryone(dir.path());
  writeBytes(path("readonly.dat"), old);
  ::chmod(QFile::encodeName(path("readonly.dat")).constData(), 0444);

  EXPECT_EQ(saveExpectingFailure(*this, path("missing/Cards.dat")), 10) << "missing folder";
  EXPECT_EQ(saveExpectingFailure(*this, path("folder.dat")), 10) << "a path naming a folder";
  EXPECT_EQ(saveExpectingFailure(*this, path("plain/Cards.dat")), 10) << "a path through a file";
  EXPECT_EQ(runInChild([&] { return saveExpectingFailure(*this, path("readonly.dat")); },
                asUnprivilegedUser()),
      10)
      << "read-only file";
  ChildLimits diskFull;
  diskFull.fileSizeLimit = 1000;
  EXPECT_EQ(runInChild([&] { return saveExpectingFailure(*this, path("old.dat")); }, diskFull), 10)
      << "a save that fails part-way";

  EXPECT_EQ(readBytes(path("old.dat")), old);
  EXPECT_EQ(readBytes(path("readonly.dat")), old);
  EXPECT_TRUE(QFileInfo(path("folder.dat")).isDir());
  EXPECT_FALSE(QFileInfo::exists(path("missing")));
  // Only the three files created here remain. No failed save leaves a temporary or partial file
  // behind.
  EXPECT_EQ(strayFiles(dir.path(), { "old.dat", "plain", "readonly.dat" }), QStringList());
}

} // namespace
