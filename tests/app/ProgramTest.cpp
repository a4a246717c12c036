// The program as a desktop, a terminal, a session manager and the system start and stop it:
// the real binary in a child process.
#include "FileTestSupport.h"
#include "NsmManager.h"
#include "SlowShare.h"
#include "base/uRes.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace testfiles;

namespace {

const QString kProgram = QStringLiteral(JR_BIN_DIR "/jinglerack");

struct Finished {
  int exitCode = -1; // -1: crashed or still running after the time limit
  QString out, err;
};

// A desktop-less environment: no display named, no platform forced.
QProcessEnvironment bareEnvironment(const QString& home) {
  QProcessEnvironment environment;
  environment.insert("PATH", qEnvironmentVariable("PATH"));
  environment.insert("HOME", home);
  return environment;
}

Finished run(const QStringList& arguments, const QProcessEnvironment& environment,
    const QString& program = kProgram) {
  QProcess process;
  process.setProcessEnvironment(environment);
  process.start(program, arguments);
  Finished finished;
  if (!process.waitForFinished(30000)) {
    process.kill();
    process.waitForFinished();
    return finished;
  }
  if (process.exitStatus() == QProcess::NormalExit) finished.exitCode = process.exitCode();
  finished.out = QString::fromUtf8(process.readAllStandardOutput());
  finished.err = QString::fromUtf8(process.readAllStandardError());
  return finished;
}

struct Program : ::testing::Test {
  QTemporaryDir dir;
  QProcessEnvironment bare = bareEnvironment(dir.path());
};

TEST_F(Program, HelpAndVersionNeedNoDisplay) {
  const Finished help = run({ "--help" }, bare);
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_TRUE(help.out.startsWith("Usage : jinglerack [FICHIER]")) << help.out.toStdString();
  EXPECT_TRUE(help.err.isEmpty()) << help.err.toStdString();

  const Finished version = run({ "--version" }, bare);
  EXPECT_EQ(version.exitCode, 0);
  EXPECT_EQ(version.out, "jinglerack " JR_VERSION "\n");
  EXPECT_TRUE(version.err.isEmpty()) << version.err.toStdString();
}

struct RefusalCase {
  const char* name;
  QStringList arguments;
  const char* display; // DISPLAY, nullptr: none
  QString sentence;
};

void PrintTo(const RefusalCase& c, std::ostream* os) {
  *os << c.name;
}

class ProgramRefusal : public Program, public ::testing::WithParamInterface<RefusalCase> { };

// A refusal is one sentence on standard error and status 1, whatever Qt would have said.
TEST_P(ProgramRefusal, SaysWhyInOneSentenceAndEndsWithStatus1) {
  const RefusalCase& c = GetParam();
  QProcessEnvironment environment = bare;
  if (c.display) environment.insert("DISPLAY", c.display);
  const Finished finished = run(c.arguments, environment);
  EXPECT_EQ(finished.exitCode, 1) << c.name;
  EXPECT_EQ(finished.err, c.sentence + "\n") << c.name;
  EXPECT_TRUE(finished.out.isEmpty()) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Refusals, ProgramRefusal,
    ::testing::Values(RefusalCase { "no display at all", {}, nullptr, uRes::kCmdNoDisplay },
        RefusalCase { "a display that is not there", {}, ":4242", uRes::kCmdNoDisplay },
        RefusalCase { "an unknown option", { "--fullscreen" }, ":4242",
            uRes::kCmdUnknownOption.arg("--fullscreen") },
        RefusalCase { "a card file that is not there", { "/nowhere/Show.dat" }, ":4242",
            uRes::kCmdNoSuchCardFile.arg("/nowhere/Show.dat") }));

// A copy of the program in a folder of its own, so that its settings file and default card file
// are the test's, started on Qt's offscreen platform.
struct ProgramCopy : Program {
  QString program = dir.filePath("jinglerack");
  QProcess process;
  void SetUp() override {
    ASSERT_TRUE(QFile::copy(kProgram, program));
    bare.insert("QT_QPA_PLATFORM", "offscreen");
    // Sound and MIDI go wherever the tests' own JACK server is, if any.
    for (const char* name : { "JACK_DEFAULT_SERVER", "JACK_NO_START_SERVER" })
      if (qEnvironmentVariableIsSet(name)) bare.insert(name, qEnvironmentVariable(name));
  }
  void TearDown() override {
    if (process.state() != QProcess::NotRunning) {
      process.kill();
      process.waitForFinished();
    }
  }
  void start(const QStringList& arguments = {}) {
    process.setProcessEnvironment(bare);
    process.start(program, arguments);
    ASSERT_TRUE(process.waitForStarted());
  }
  // The program has probed its settings file: its start-up is under way and the close signals
  // are taken.
  bool waitForFile(const QString& path) {
    return QTest::qWaitFor([&] { return QFile::exists(path); }, 20000);
  }
  Finished terminate() {
    process.terminate();
    Finished finished;
    if (!process.waitForFinished(20000)) return finished;
    if (process.exitStatus() == QProcess::NormalExit) finished.exitCode = process.exitCode();
    finished.out = QString::fromUtf8(process.readAllStandardOutput());
    finished.err = QString::fromUtf8(process.readAllStandardError());
    return finished;
  }
};

TEST_F(ProgramCopy, SigtermClosesInOrderAndLeavesTheCardFileAlone) {
  const QByteArray cards = "[CardsCount]\r\nCount=1\r\n[Card_001]\r\nName=Un\r\n";
  writeBytes(dir.filePath("Cards.dat"), cards);
  start();
  ASSERT_TRUE(waitForFile(dir.filePath("jinglerack.ini")));
  const Finished finished = terminate();
  EXPECT_EQ(finished.exitCode, 0) << finished.err.toStdString();
  const QByteArray settings = readBytes(dir.filePath("jinglerack.ini"));
  EXPECT_TRUE(settings.contains("[fmMain]")) << "geometry saved:\n" << settings.toStdString();
  EXPECT_TRUE(settings.contains("[AppLog]")) << "settings saved:\n" << settings.toStdString();
  EXPECT_EQ(readBytes(dir.filePath("Cards.dat")), cards);
  EXPECT_EQ(strayFiles(dir.path(), { "jinglerack", "jinglerack.ini", "Cards.dat" }), QStringList())
      << "no recovery file without unsaved changes";
}

// A search folder on a share that stopped answering (every lookup there takes 30 s, the slow-share
// shim): the program gives up on it within its deadline, says so once, and a close signal still
// ends it within 2 s.
TEST_F(ProgramCopy, ASearchFolderThatDoesNotAnswerHoldsNeitherTheStartNorTheClose) {
  writeBytes(dir.filePath("Cards.dat"),
      "[CardsCount]\r\nCount=1\r\n[Card_001]\r\nName=Perdu\r\n"
      "AudioFileName=C:\\Gala\\Perdu.wav\r\n");
  writeBytes(dir.filePath("jinglerack.ini"), "[Paths]\nSearchFolders=/jr-slow-share/Sons\n");
  preloadSlowShare(bare, JR_SLOWFS_SHIM);
  start();
  QByteArray err;
  const bool said = QTest::qWaitFor(
      [&] {
        err += process.readAllStandardError();
        return err.contains("ne r\xc3\xa9pond pas");
      },
      20000);
  EXPECT_TRUE(said) << err.constData();
  QElapsedTimer clock;
  clock.start();
  process.terminate();
  EXPECT_TRUE(process.waitForFinished(2000)) << "the close waited for the share";
  EXPECT_LT(clock.elapsed(), 2000);
  EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
}

TEST_F(ProgramCopy, UnderASessionManagerKeepsItsFilesInTheSessionAndSavesWhenTold) {
  const QString session = dir.filePath("session/Jinglerack.nJRTEST");
  NsmManager manager(session);
  bare.insert("NSM_URL", manager.url());
  start();
  NsmManager::Message reply;
  ASSERT_TRUE(manager.waitFor("/reply", "/nsm/client/open", &reply, 20000))
      << process.readAllStandardError().toStdString();
  EXPECT_EQ(reply.args.value(1), "OK");
  EXPECT_FALSE(QFile::exists(session + "/Cards.dat")) << "a new session starts with no card";

  manager.sendSave();
  ASSERT_TRUE(manager.waitFor("/reply", "/nsm/client/save", nullptr, 20000));
  EXPECT_TRUE(readBytes(session + "/Cards.dat").contains("[CardsCount]"))
      << "the card file is written without any dialog";

  // The manager's quit is SIGTERM.
  const Finished finished = terminate();
  EXPECT_EQ(finished.exitCode, 0) << finished.err.toStdString();
  EXPECT_TRUE(readBytes(session + "/jinglerack.ini").contains("[fmMain]"));
  EXPECT_EQ(strayFiles(dir.path(), { "jinglerack" }), QStringList())
      << "nothing beside the program: the session holds every file";
}

// ---- Close signals at any moment of start-up ----

struct StartupSignal {
  int signalNumber;
  int delayMs; // after the program has taken the close signals
};

// Whether the process catches SIGTERM yet. Before its main function runs (the system is still
// loading its libraries) a signal can only end it the system's way.
bool catchesCloseSignals(qint64 pid) {
  QFile status(QStringLiteral("/proc/%1/status").arg(pid));
  if (!status.open(QIODevice::ReadOnly)) return false;
  for (const QByteArray& line : status.readAll().split('\n'))
    if (line.startsWith("SigCgt:"))
      return (line.mid(7).trimmed().toULongLong(nullptr, 16) >> (SIGTERM - 1)) & 1;
  return false;
}

void PrintTo(const StartupSignal& c, std::ostream* os) {
  *os << ::strsignal(c.signalNumber) << " at " << c.delayMs << " ms";
}

class ProgramSignalledAtStart : public ProgramCopy,
                                public ::testing::WithParamInterface<StartupSignal> { };

// A large card file keeps the window's construction busy for a while: the signal comes before
// the application object exists, while the window is built, or once the event loop runs. The
// program ends with status 0 every time, and never leaves a half-written file behind.
TEST_P(ProgramSignalledAtStart, ClosesInOrderWhateverItWasDoing) {
  QByteArray cards = "[CardsCount]\r\nCount=3000\r\n";
  for (int i = 1; i <= 3000; ++i)
    cards += QStringLiteral("[Card_%1]\r\nName=Carte %2\r\n")
                 .arg(i, 3, 10, QLatin1Char('0'))
                 .arg(i)
                 .toLatin1();
  writeBytes(dir.filePath("Cards.dat"), cards);
  start();
  ASSERT_TRUE(QTest::qWaitFor([&] { return catchesCloseSignals(process.processId()); }, 20000));
  if (GetParam().delayMs > 0) QTest::qWait(GetParam().delayMs);
  ASSERT_EQ(::kill(static_cast<pid_t>(process.processId()), GetParam().signalNumber), 0);
  ASSERT_TRUE(process.waitForFinished(20000)) << "the program must end after a close signal";
  EXPECT_EQ(process.exitStatus(), QProcess::NormalExit) << "closed, not killed by the signal";
  EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
  EXPECT_EQ(readBytes(dir.filePath("Cards.dat")), cards);
  // Before the window reads them there is nothing to save; once read, they are saved.
  if (QFile::exists(dir.filePath("jinglerack.ini"))) {
    EXPECT_TRUE(readBytes(dir.filePath("jinglerack.ini")).contains("[AppLog]"));
  }
  EXPECT_EQ(strayFiles(dir.path(), { "jinglerack", "jinglerack.ini", "Cards.dat" }), QStringList());
}

INSTANTIATE_TEST_SUITE_P(StartupMoments, ProgramSignalledAtStart,
    ::testing::Values(StartupSignal { SIGTERM, 0 }, StartupSignal { SIGINT, 20 },
        StartupSignal { SIGHUP, 60 }, StartupSignal { SIGTERM, 150 }, StartupSignal { SIGINT, 300 },
        StartupSignal { SIGHUP, 600 }, StartupSignal { SIGTERM, 1200 }));

struct BoxCase {
  const char* name;
  std::function<QStringList(const QString& folder)> prepare; // returns the arguments
};

void PrintTo(const BoxCase& c, std::ostream* os) {
  *os << c.name;
}

class ProgramWithAnErrorBox : public ProgramCopy, public ::testing::WithParamInterface<BoxCase> { };

// Start-up failures are shown in a box once the window is up; each close signal still closes.
TEST_P(ProgramWithAnErrorBox, AnyCloseSignalStillCloses) {
  const QStringList arguments = GetParam().prepare(dir.path());
  for (const int signalNumber : { SIGTERM, SIGINT, SIGHUP }) {
    start(arguments);
    ASSERT_TRUE(waitForFile(dir.filePath("jinglerack.ini")));
    QTest::qWait(700); // the window is up and its box open
    ASSERT_EQ(::kill(static_cast<pid_t>(process.processId()), signalNumber), 0);
    ASSERT_TRUE(process.waitForFinished(20000))
        << GetParam().name << ", " << ::strsignal(signalNumber);
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 0);
    EXPECT_TRUE(readBytes(dir.filePath("jinglerack.ini")).contains("[AppLog]"));
  }
}

INSTANTIATE_TEST_SUITE_P(StartupFailures, ProgramWithAnErrorBox,
    ::testing::Values(BoxCase { "a card file the system refuses to read",
                          [](const QString&) { return QStringList { "/proc/self/mem" }; } },
        BoxCase { "a FIFO as the default card file",
            [](const QString& folder) {
              ::mkfifo(QFile::encodeName(folder + "/Cards.dat").constData(), 0644);
              return QStringList();
            } },
        BoxCase { "an oversized default card file", [](const QString& folder) {
                   writeBytes(folder + "/Cards.dat", "[CardsCount]\r\nCount=0\r\n");
                   QFile(folder + "/Cards.dat").resize(65LL * 1024 * 1024); // sparse
                   return QStringList();
                 } }));

TEST_F(ProgramCopy, UnderASessionManagerAStartUpBoxDoesNotHoldTheOpenReply) {
  const QString session = dir.filePath("session/Jinglerack.nJRTEST");
  ASSERT_TRUE(QDir().mkpath(session + "/Cards.dat")) << "a folder where the card file should be";
  NsmManager manager(session);
  bare.insert("NSM_URL", manager.url());
  start();
  NsmManager::Message reply;
  ASSERT_TRUE(manager.waitFor("/reply", "/nsm/client/open", &reply, 20000));
  EXPECT_EQ(reply.args.value(1), "OK");
  QTest::qWait(500);
  const Finished finished = terminate();
  EXPECT_EQ(finished.exitCode, 0) << finished.err.toStdString();
}

// ---- Values from outside ----

TEST_F(ProgramCopy, AnNsmUrlThatIsNoUdpOrTcpAddressIsRefusedAndTheProgramRunsWithoutASession) {
  const QByteArray hostile[] = {
    "osc.unix:///tmp/x", // crashed liblo
    "not an address at all",
    "osc.udp://" + QByteArray(10000, 'a') + ":1234/",
  };
  for (const QByteArray& value : hostile) {
    bare.insert("NSM_URL", QString::fromLatin1(value));
    start();
    ASSERT_TRUE(waitForFile(dir.filePath("jinglerack.ini"))) << "the program runs";
    const Finished finished = terminate();
    EXPECT_EQ(finished.exitCode, 0) << value.left(30).constData();
    EXPECT_TRUE(
        finished.err.contains(QStringLiteral("session NSM ignorée (") + uRes::kNsmBadUrl.left(30)))
        << finished.err.toStdString();
    EXPECT_LT(finished.err.size(), 400) << "the value is not copied out whole";
    QFile::remove(dir.filePath("jinglerack.ini"));
  }
}

// Names that are not UTF-8 reach the program through a shell, as a terminal passes them.
TEST_F(ProgramCopy, ACardFileWhoseNameIsNotUtf8OpensAndANonUtf8NsmUrlIsRefused) {
  const QByteArray name = QFile::encodeName(dir.path()) + "/Caf\xe9.dat";
  const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  ::close(fd);
  process.setProcessEnvironment(bare);
  process.start("/bin/sh",
      { "-c",
          "export NSM_URL=\"$(printf 'osc.udp://\\377\\376:1/')\"; exec \"$0\" \"$1$(printf "
          "'/Caf\\351.dat')\"",
          program, dir.path() });
  ASSERT_TRUE(process.waitForStarted());
  ASSERT_TRUE(waitForFile(dir.filePath("jinglerack.ini")))
      << "started, not refused: " << process.readAllStandardError().toStdString();
  const Finished finished = terminate();
  EXPECT_EQ(finished.exitCode, 0);
  EXPECT_FALSE(finished.err.contains("introuvable")) << finished.err.toStdString();
  EXPECT_TRUE(finished.err.contains(uRes::kNsmUnreadableValue.arg(15)))
      << finished.err.toStdString();
  ::unlink(name.constData()); // QTemporaryDir cannot remove it: it lists names through Qt
}

// "[Audio] Backend=alsa" takes ALSA even while a JACK server runs; an unknown name says so and
// takes the first output that works. The test's ALSA configuration makes the default device a
// file plugin over a null device, so that ALSA plays on a machine without a sound card.
TEST_F(ProgramCopy, TheSettingsFileChoosesTheAudioOutput) {
  writeBytes(dir.filePath("asound.conf"),
      "pcm.default {\n  type file\n  slave.pcm { type null }\n  file \"/dev/null\"\n"
      "  format \"raw\"\n}\n");
  bare.insert("ALSA_CONFIG_PATH", dir.filePath("asound.conf"));
  struct Case {
    const char* setting;
    const char* told; // on stderr
    const char* saved;
  };
  const Case cases[] = {
    { "[Audio]\nBackend=ALSA\n", "audio output: ALSA default", "Backend=alsa" },
    { "[Audio]\nBackend=oss\n", "[Audio] Backend=oss n'est pas une sortie connue", "Backend=auto" },
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setting);
    writeBytes(dir.filePath("jinglerack.ini"), c.setting);
    start();
    process.setReadChannel(QProcess::StandardError);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return QString::fromUtf8(process.peek(1 << 16)).contains("audio output"); }, 20000))
        << "no output was opened";
    // The settings file probed: the close signals are taken, so the end below is an orderly one.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return readBytes(dir.filePath("jinglerack.ini")).contains("WriteTest=1"); }, 20000));
    const Finished finished = terminate();
    EXPECT_EQ(finished.exitCode, 0) << finished.err.toStdString();
    EXPECT_TRUE(finished.err.contains(c.told)) << finished.err.toStdString();
    EXPECT_TRUE(readBytes(dir.filePath("jinglerack.ini")).contains(c.saved));
  }
}

} // namespace
