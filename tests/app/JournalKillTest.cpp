// The as-run log of the real program killed with SIGKILL in the middle of a sound: the lines of
// the sounds that ended are whole in the day's file, and only the sound in progress is lost.
// The program runs as a copy of its own on a JACK server of the test's, fired over OSC.
#include "FileTestSupport.h"
#include "OscConsole.h"
#include "PrivateJackServer.h"
#include "WaitUntil.h"
#include "journal/JournalLine.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

using namespace testfiles;

namespace {

const QString kProgram = QStringLiteral(JR_BIN_DIR "/jinglerack");

QByteArray card(int number, const QByteArray& name, const QString& file) {
  return "[Card_00" + QByteArray::number(number) + "]\r\nName=" + name
      + "\r\nAudioFileName=" + file.toUtf8() + "\r\nTrigEventClick=1\r\n";
}

TEST(ProgramJournal, AKillMidSoundLosesOnlyThatSoundAndLeavesEveryEarlierLineWhole) {
  PrivateJackServer server;
  QTemporaryDir dir;
  const QString program = dir.filePath("jinglerack");
  ASSERT_TRUE(QFile::copy(kProgram, program));
  const QString shortWav = dir.filePath("court.wav");
  const QString longWav = dir.filePath("long.wav");
  ASSERT_EQ(QProcess::execute(
                "sox", { "-n", "-r", "48000", "-c", "2", shortWav, "synth", "0.2", "sine", "440" }),
      0);
  ASSERT_EQ(QProcess::execute(
                "sox", { "-n", "-r", "48000", "-c", "2", longWav, "synth", "30", "sine", "440" }),
      0);
  writeBytes(dir.filePath("Cards.dat"),
      "[CardsCount]\r\nCount=2\r\n" + card(1, "Court", shortWav) + card(2, "Long", longWav));
  const int port = freeUdpPort();
  const QString folder = dir.filePath("journal");
  writeBytes(dir.filePath("jinglerack.ini"),
      "[Audio]\nBackend=jack\n[OSC]\nPort=" + QByteArray::number(port)
          + "\n[Journal]\nFolder=" + folder.toUtf8() + "\n");

  QProcess process;
  QProcessEnvironment environment;
  environment.insert("PATH", qEnvironmentVariable("PATH"));
  environment.insert("HOME", dir.path());
  environment.insert("QT_QPA_PLATFORM", "offscreen");
  environment.insert("JACK_DEFAULT_SERVER", qEnvironmentVariable("JACK_DEFAULT_SERVER"));
  environment.insert("JACK_NO_START_SERVER", "1");
  process.setProcessEnvironment(environment);
  process.start(program, {});
  ASSERT_TRUE(process.waitForStarted());

  OscConsole console(port);
  const auto playing = [&](const QString& position) {
    return waitUntil(
        [&] {
          console.clear();
          console.send("/jinglerack/state", "");
          OscConsole::Message state;
          return console.waitFor("/jinglerack/state", &state, 200) && !state.args.isEmpty()
              && state.args[0] == position;
        },
        20000);
  };
  ASSERT_TRUE(playing("0")) << "the program answers: "
                            << process.readAllStandardError().toStdString();
  const auto lines = [&] {
    return journalcsv::parse(
        readBytes(QDir(folder).filePath(journalcsv::fileNameOf(QDate::currentDate()))));
  };
  console.send("/jinglerack/card/fire", "i", { 2 });
  ASSERT_TRUE(playing("2")) << process.readAllStandardError().toStdString();
  console.send("/jinglerack/card/fire", "i", { 1 }); // cuts "Long", ends by itself
  ASSERT_TRUE(waitUntil([&] { return lines().size() == 3; }, 10000));
  console.send("/jinglerack/card/fire", "i", { 2 });
  ASSERT_TRUE(playing("2"));
  ::kill(pid_t(process.processId()), SIGKILL);
  ASSERT_TRUE(process.waitForFinished(10000));

  const QByteArray bytes
      = readBytes(QDir(folder).filePath(journalcsv::fileNameOf(QDate::currentDate())));
  EXPECT_TRUE(bytes.endsWith("\r\n")) << "no half line";
  const QList<QStringList> rows = lines();
  ASSERT_EQ(rows.size(), 3) << bytes.toStdString();
  EXPECT_EQ(rows[1].mid(3, 5),
      (QStringList { "Long", longWav, longWav, "OSC", "coupé par la cartouche suivante" }));
  EXPECT_EQ(
      rows[2].mid(3, 6), (QStringList { "Court", shortWav, shortWav, "OSC", "fin", "0,200" }));
}

} // namespace
