// The as-run log of a show playing on a JACK server of the test's own: one exact line per sound
// after fires, cuts, stops and ends, in the file of the day the sound started, and a log that
// cannot be written costs one message in the status line while the show goes on.
#include "AudioFixtures.h"
#include "FileTestSupport.h"
#include "PrivateJackServer.h"
#include "WaitUntil.h"
#include "base/uRes.h"
#include "cards/CardTemplate.h"
#include "journal/JournalLine.h"
#include "show/Show.h"

#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace AudioFixtures;
using namespace testfiles;

namespace {

const QDateTime kShowTime(QDate(2026, 12, 13), QTime(20, 30, 0, 125));

// Three cards: "Intro; \"live\"" (8 s, a click), "Court" (0.3 s, F2, Ctrl+F3 on "Outro") and
// "Outro" (8 s, a double click, Ctrl+F3). The log's clock stands still unless a test moves it.
struct JournalShow : ::testing::Test {
  PrivateJackServer server;
  QTemporaryDir dir;
  QString folder = dir.filePath("journal");
  QDateTime clock = kShowTime;
  std::unique_ptr<Show> show;

  void SetUp() override { open("[Journal]\nFolder=" + folder.toUtf8() + "\n"); }

  void open(const QByteArray& settings) {
    show.reset();
    writeBytes(dir.filePath("jinglerack.ini"), settings);
    ShowSetup setup;
    setup.executablePath = dir.filePath(QStringLiteral("jinglerack"));
    setup.audio = jackOutput(QStringLiteral("journal"));
    setup.resolvePathsInBackground = false;
    show = std::make_unique<Show>(setup);
    show->cardSet().filePaths.setCardFile(dir.filePath("Cards.dat"));
    show->LoadSettings();
    show->SetupPlayer();
    show->journal().setClock([this] { return clock; });
    addCard("Intro; \"live\"", "8", "intro.wav");
    addCard("Court", "0.3", "court.wav", "F2");
    addCard("Outro", "8", "outro.wav", "CTRL+F3", true);
  }

  void addCard(const QString& name, const QString& seconds, const QString& file,
      const QString& key = {}, bool dblClick = false) {
    synth(dir.path(), file, 48000, 2, { seconds, "sine", "440", "vol", "0.3" });
    cardwall::Card* card = show->cardSet().lstCards.append();
    card->setCaption(name);
    card->setItemText(ctiAudioFileName, file); // relative to the card file's folder
    card->setItemBool(ctiTrigEventClick, true);
    card->setItemBool(ctiTrigEventDblClickNeeded, dblClick);
    card->setItemBool(ctiTrigEventKeyboard, !key.isEmpty());
    card->setItemText(ctiTrigEventKeyboardShortcut, key);
    show->cardSet().filePaths.resolve(file);
  }

  cardwall::Card* card(int position) { return show->cardSet().lstCards.cardAt(position); }
  QString resolved(const QString& file) { return dir.filePath(file); }

  // The log's lines, the header first, with "Secondes jouées" checked against [min, max] and
  // replaced by "s" (the time a cut sound played depends on the machine's pace).
  QList<QStringList> lines(const QString& file, const QList<std::pair<double, double>>& played) {
    QList<QStringList> rows = journalcsv::parse(readBytes(file));
    for (qsizetype i = 1; i < rows.size() && i - 1 < played.size(); ++i) {
      bool ok = false;
      const double seconds = QString(rows[i][8]).replace(',', '.').toDouble(&ok);
      EXPECT_TRUE(ok && seconds >= played[i - 1].first && seconds <= played[i - 1].second)
          << "line " << i << " played " << rows[i][8].toStdString();
      rows[i][8] = "s";
    }
    return rows;
  }
  QString dayFile(const QDate& day) { return QDir(folder).filePath(journalcsv::fileNameOf(day)); }
  bool playing() { return show->playState().playing; }
};

TEST_F(JournalShow, EverySoundIsOneLineWrittenWhenItEnds) {
  QSignalSpy written(&show->journal(), &AsRunLog::written);
  TriggerDispatch& dispatch = show->dispatch();
  dispatch.lstCardsCardClick(card(0)); // Intro
  ASSERT_TRUE(playing());
  clock = clock.addSecs(1);
  dispatch.lstCardsKeyDown(Qt::Key_F2, Qt::NoModifier); // Court cuts Intro, then ends
  ASSERT_TRUE(waitUntil([&] { return written.count() == 2; })) << "Intro cut, Court ended";
  clock = clock.addSecs(1);
  dispatch.lstCardsCardDblClick(card(2)); // Outro
  show->ActCardStopExecute();
  clock = clock.addSecs(1);
  dispatch.lstCardsKeyDown(Qt::Key_F3, Qt::ControlModifier); // Outro again
  clock = clock.addSecs(1);
  dispatch.Remote_FireCard(1); // Court by OSC cuts it
  ASSERT_TRUE(waitUntil([&] { return written.count() == 5; }));
  clock = clock.addSecs(1);
  show->cardSet().Card_Select(card(0));
  show->ActCardPlayExecute(); // "Jouer"
  dispatch.lstCardsKeyDown(Qt::Key_Space, Qt::NoModifier);
  ASSERT_TRUE(waitUntil([&] { return written.count() == 6; }));

  const QString intro = resolved("intro.wav");
  const QString court = resolved("court.wav");
  const QString outro = resolved("outro.wav");
  const QList<QStringList> expected = {
    uRes::kJournalColumns,
    { "2026-12-13", "20:30:00.125", "1", "Intro; \"live\"", "intro.wav", intro, "clic",
        "coupé par la cartouche suivante", "s", "0,00" },
    { "2026-12-13", "20:30:01.125", "2", "Court", "court.wav", court, "touche F2", "fin", "s",
        "0,00" },
    { "2026-12-13", "20:30:02.125", "3", "Outro", "outro.wav", outro, "double clic", "arrêté", "s",
        "0,00" },
    { "2026-12-13", "20:30:03.125", "3", "Outro", "outro.wav", outro, "touche Ctrl+F3",
        "coupé par la cartouche suivante", "s", "0,00" },
    { "2026-12-13", "20:30:04.125", "2", "Court", "court.wav", court, "OSC", "fin", "s", "0,00" },
    { "2026-12-13", "20:30:05.125", "1", "Intro; \"live\"", "intro.wav", intro, "Jouer", "arrêté",
        "s", "0,00" },
  };
  const QString file = dayFile(kShowTime.date());
  EXPECT_EQ(lines(file, { { 0, 8 }, { 0.3, 0.3 }, { 0, 8 }, { 0, 8 }, { 0.3, 0.3 }, { 0, 8 } }),
      expected);
  const QByteArray bytes = readBytes(file);
  EXPECT_TRUE(bytes.startsWith("\xEF\xBB\xBF"
                               "Date;Heure;Position;Cartouche;"))
      << bytes.left(60).toStdString();
  EXPECT_TRUE(bytes.contains("\r\n2026-12-13;20:30:00.125;1;\"Intro; \"\"live\"\"\";intro.wav;"));
  EXPECT_TRUE(bytes.endsWith(
      "Jouer;arrêté;" + bytes.split(';').at(bytes.split(';').size() - 2) + ";0,00\r\n"));
}

TEST_F(JournalShow, ALineGoesInTheFileOfTheDayItsSoundStartedWhateverTheClockDoesNext) {
  QSignalSpy written(&show->journal(), &AsRunLog::written);
  QSignalSpy problems(&show->journal(), &AsRunLog::problem);
  clock = QDateTime(QDate(2026, 12, 13), QTime(23, 59, 59, 900));
  show->dispatch().lstCardsCardClick(card(0));
  clock = QDateTime(QDate(2026, 12, 14), QTime(0, 0, 0, 400)); // midnight while it plays
  show->ActCardStopExecute();
  clock = QDateTime(QDate(2026, 12, 13), QTime(23, 0, 0, 0)); // set back an hour
  show->dispatch().lstCardsCardClick(card(0));
  show->ActCardStopExecute();
  ASSERT_TRUE(waitUntil([&] { return written.count() == 2; }));

  EXPECT_FALSE(QFile::exists(dayFile(QDate(2026, 12, 14)))) << "nothing started on the 14th";
  const QList<QStringList> rows = lines(dayFile(QDate(2026, 12, 13)), { { 0, 8 }, { 0, 8 } });
  ASSERT_EQ(rows.size(), 3) << "both lines kept";
  EXPECT_EQ(rows[1][1], "23:59:59.900");
  EXPECT_EQ(rows[2][1], "23:00:00.000");
  ASSERT_EQ(problems.count(), 1);
  EXPECT_EQ(problems[0][0].toString(),
      uRes::kJournalClockBack.arg("2026-12-13T23:00:00.000", "2026-12-13T23:59:59.900"));
}

TEST_F(JournalShow, OffInTheSettingsWritesNothing) {
  open("[Journal]\nEnabled=0\nFolder=" + folder.toUtf8() + "\n");
  show->dispatch().lstCardsCardClick(card(0));
  ASSERT_TRUE(playing());
  show->ActCardStopExecute();
  show.reset(); // a line in progress would be written as the show closes
  EXPECT_FALSE(QFileInfo::exists(folder));
}

// A folder the log cannot write: one message in the status line, whatever the number of
// sounds, and every card still plays.
struct UnwritableFolder {
  const char* what;
  std::function<void(const QString& folder)> make;
  QString reason;
};

struct JournalShowUnwritable : JournalShow, ::testing::WithParamInterface<UnwritableFolder> { };

TEST_P(JournalShowUnwritable, CostsOneMessageInTheStatusLineAndTheShowGoesOn) {
  GetParam().make(folder);
  QSignalSpy problems(&show->journal(), &AsRunLog::problem);
  for (int i = 0; i < 3; ++i) {
    show->dispatch().lstCardsCardClick(card(0));
    EXPECT_TRUE(waitUntil([&] { return playing(); })) << "fire " << i << " plays";
    show->ActCardStopExecute();
    EXPECT_FALSE(playing());
  }
  show->dispatch().lstCardsCardClick(card(0));
  show->ActCardStopExecute();
  ASSERT_TRUE(waitUntil([&] { return problems.count() >= 1; }));
  QTest::qWait(200); // the other lines' failures come back meanwhile
  EXPECT_EQ(problems.count(), 1);
  EXPECT_EQ(show->lblMidiInNoteText.text(), problems[0][0].toString());
  EXPECT_TRUE(problems[0][0].toString().contains(GetParam().reason))
      << problems[0][0].toString().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Folders, JournalShowUnwritable,
    ::testing::Values(UnwritableFolder { "a file",
                          [](const QString& folder) { writeBytes(folder, "not a folder"); },
                          uRes::kJournalNotAFolder },
        UnwritableFolder { "a FIFO",
            [](const QString& folder) { ::mkfifo(QFile::encodeName(folder).constData(), 0644); },
            uRes::kJournalNotAFolder },
        UnwritableFolder { "a day file that is a FIFO, no reader",
            [](const QString& folder) {
              QDir().mkpath(folder);
              ::mkfifo(
                  QFile::encodeName(QDir(folder).filePath(journalcsv::fileNameOf(kShowTime.date())))
                      .constData(),
                  0644);
            },
            journalcsv::fileNameOf(kShowTime.date()) },
        UnwritableFolder { "a day file that is a folder",
            [](const QString& folder) {
              QDir().mkpath(QDir(folder).filePath(journalcsv::fileNameOf(kShowTime.date())));
            },
            journalcsv::fileNameOf(kShowTime.date()) }),
    [](const auto& info) {
      QString name = QString::fromUtf8(info.param.what);
      name.replace(QRegularExpression("[^A-Za-z0-9]"), "_");
      return name.toStdString();
    });

} // namespace
