// The program as a desktop, a terminal, a session manager and the system start and stop it:
// the real binary in a child process.
#include "FileTestSupport.h"
#include "NsmManager.h"
#include "base/uRes.h"

#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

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

} // namespace
