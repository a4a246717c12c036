// The as-run log of the real program killed with SIGKILL in the middle of a sound: the lines of
// the sounds that ended are whole in the day's file, and only the sound in progress is lost.
// The program runs as a copy of its own on a JACK server of the test's, fired over OSC.
#include "FileTestSupport.h"
#include "OscConsole.h"
#include "PrivateJackServer.h"
#include "SlowShare.h"
#include "WaitUntil.h"
#include "journal/JournalLine.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

using namespace testfiles;

namespace {

const QString kProgram = QStringLiteral(JR_BIN_DIR "/jinglerack");

QByteArray card(int number, const QByteArray& name, const QString& file) {
  return "[Card_00" + QByteArray::number(number) + "]\r\nName=" + name
      + "\r\nAudioFileName=" + file.toUtf8() + "\r\nTrigEventClick=1\r\n";
}

// The program copied into a folder of its own with two cards, "Court" (0.2 s) and "Long"
// (30 s), OSC on, its log in `folder`.
struct ProgramJournal : ::testing::Test {
  PrivateJackServer server;
  QTemporaryDir dir;
  QString program = dir.filePath("jinglerack");
  QString shortWav = dir.filePath("court.wav");
  QString longWav = dir.filePath("long.wav");
  int port = freeUdpPort();
  QProcess process;
  std::unique_ptr<OscConsole> console;

  void TearDown() override {
    if (process.state() != QProcess::NotRunning) {
      process.kill();
      process.waitForFinished();
    }
  }

  void start(const QString& folder, const QProcessEnvironment& extra = {}) {
    ASSERT_TRUE(QFile::copy(kProgram, program));
    for (const auto& [file, seconds] : { std::pair { shortWav, "0.2" }, { longWav, "30" } })
      ASSERT_EQ(QProcess::execute("sox",
                    { "-n", "-r", "48000", "-c", "2", file, "synth", seconds, "sine", "440" }),
          0);
    writeBytes(dir.filePath("Cards.dat"),
        "[CardsCount]\r\nCount=2\r\n" + card(1, "Court", shortWav) + card(2, "Long", longWav));
    writeBytes(dir.filePath("jinglerack.ini"),
        "[Audio]\nBackend=jack\n[OSC]\nPort=" + QByteArray::number(port)
            + "\n[Journal]\nFolder=" + folder.toUtf8() + "\n");
    QProcessEnvironment environment = extra;
    environment.insert("PATH", qEnvironmentVariable("PATH"));
    environment.insert("HOME", dir.path());
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    environment.insert("JACK_DEFAULT_SERVER", qEnvironmentVariable("JACK_DEFAULT_SERVER"));
    environment.insert("JACK_NO_START_SERVER", "1");
    process.setProcessEnvironment(environment);
    process.start(program, {});
    ASSERT_TRUE(process.waitForStarted());
    console = std::make_unique<OscConsole>(port);
    ASSERT_TRUE(playing("0", 20000))
        << "the program answers: " << process.readAllStandardError().toStdString();
  }

  // The card at that position (0: none) plays, within the limit.
  bool playing(const QString& position, int limitMs) {
    return waitUntil(
        [&] {
          console->clear();
          console->send("/jinglerack/state", "");
          OscConsole::Message state;
          return console->waitFor("/jinglerack/state", &state, 200) && !state.args.isEmpty()
              && state.args[0] == position;
        },
        limitMs);
  }
  void fire(int position) { console->send("/jinglerack/card/fire", "i", { position }); }
  static QString today(const QString& folder) {
    return QDir(folder).filePath(journalcsv::fileNameOf(QDate::currentDate()));
  }
};

TEST_F(ProgramJournal, AKillMidSoundLosesOnlyThatSoundAndLeavesEveryEarlierLineWhole) {
  const QString folder = dir.filePath("journal");
  start(folder);
  const auto lines = [&] { return journalcsv::parse(readBytes(today(folder))); };
  fire(2);
  ASSERT_TRUE(playing("2", 5000)) << process.readAllStandardError().toStdString();
  fire(1); // cuts "Long", ends by itself
  ASSERT_TRUE(waitUntil([&] { return lines().size() == 3; }, 10000));
  fire(2);
  ASSERT_TRUE(playing("2", 5000));
  ::kill(pid_t(process.processId()), SIGKILL);
  ASSERT_TRUE(process.waitForFinished(10000));

  const QByteArray bytes = readBytes(today(folder));
  EXPECT_TRUE(bytes.endsWith("\r\n")) << "no half line";
  const QList<QStringList> rows = lines();
  ASSERT_EQ(rows.size(), 3) << bytes.toStdString();
  EXPECT_EQ(rows[1].mid(3, 5),
      (QStringList { "Long", longWav, longWav, "OSC", "coupé par la cartouche suivante" }));
  EXPECT_EQ(
      rows[2].mid(3, 6), (QStringList { "Court", shortWav, shortWav, "OSC", "fin", "0,200" }));
}

// The log's folder on a share that takes 2.5 s to answer each lookup: every fire still plays at
// once, the lines arrive when the share answers, and a close is not held by it.
TEST_F(ProgramJournal, ADiskThatHangsDelaysNoFire) {
  const QString folder = dir.filePath("jr-slow-share/journal");
  QProcessEnvironment slow;
  preloadSlowShare(slow, JR_SLOWFS_SHIM);
  slow.insert("JR_SLOWFS_DELAY_MS", "2500");
  start(folder, slow);
  for (int round = 0; round < 2; ++round) {
    fire(2);
    EXPECT_TRUE(playing("2", 2000)) << "round " << round << ": a fire waits for nothing";
    fire(1);
    EXPECT_TRUE(playing("0", 2000)) << "round " << round;
  }
  EXPECT_TRUE(
      waitUntil([&] { return journalcsv::parse(readBytes(today(folder))).size() == 5; }, 60000))
      << "every line written once the share answers";
  process.terminate();
  EXPECT_TRUE(process.waitForFinished(15000));
}

} // namespace
