// The settings file beside the executable: the write probe, the load with its defaults, the save
// with its failure rules, on real files.
#include "FileTestSupport.h"
#include "ScriptedDialogs.h"
#include "base/Failures.h"
#include "settings/AudioBackendSetting.h"
#include "settings/UserPrefsModule.h"
#include "settings/WindowGeometry.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace testfiles;

namespace {

// The whole file expected after a first run. The probe section comes first, then the geometry
// written at close, then each settings group with its default, in the order the save writes them.
const char kFirstRunFile[]
    = "[Test]\nWriteTest=1\n"
      "[fmMain]\nLeft=100\nTop=80\nRight=792\nBottom=626\nMaximized=0\n"
      "[AppLog]\nAskForSave=0\nInsertDT=1\nInsertComParams=1\nInsertTx=1\nInsertRx=1\n"
      "InsertParamVerify=0\nInsertExceptions=1\nInsertComWarning=1\nShowEventInMainStatusBar=1\n"
      "AcceptCommand=0\n"
      "[Cards]\nLogoStretch=0\n"
      "[Com]\nComMidiInDevName=\n"
      "[JACK]\nConnectOutputs=1\n"
      "[Audio]\nBackend=auto\n"
      "[Player]\nLoudnessTarget=\n"
      "[Debug]\nEnabled=0\nShowExceptions=0\n";

// Each test gets its own temporary folder and settings path. `dialogs` records the messages that
// the save shows.
struct UserPrefsTest : ::testing::Test {
  QTemporaryDir dir;
  QString iniPath = dir.filePath("jinglerack.ini");
  UserPrefsModule prefs;
  TCards cards;
  ScriptedDialogs dialogs;

  // Start-up step 3 of the main window.
  void startUp() {
    // The probe writes [Test] WriteTest=1 and sets UserPrefsWritable. The load then reads whatever
    // the file holds, using defaults for anything missing.
    prefs.UserPrefs_TestWrite(iniPath);
    prefs.UserPrefs_LoadFromFile(iniPath, cards);
  }
  // The close sequence after the prompt: geometry, then settings.
  void closeDown(const QRect& bounds = QRect(100, 80, 692, 546)) {
    // The geometry is written before the settings, matching the order of sections in
    // kFirstRunFile.
    GeometrySave(iniPath, bounds, false);
    prefs.UserPrefs_SaveToFile(iniPath, cards, dialogs);
  }
};

TEST_F(UserPrefsTest, FirstRunCreatesTheProbeThenTheCloseWritesEverySetting) {
  startUp();
  EXPECT_TRUE(prefs.UserPrefsWritable);
  // Start-up writes only the probe. Nothing else reaches the file before the close.
  EXPECT_EQ(readBytes(iniPath), "[Test]\nWriteTest=1\n") << "after start-up only the probe";
  EXPECT_TRUE(prefs.AppLog.InsertDT) << "defaults are taken from the table, not false";
  EXPECT_FALSE(prefs.AppLog.AskForSave);
  closeDown();
  EXPECT_EQ(readBytes(iniPath), QByteArray(kFirstRunFile));
  EXPECT_TRUE(dialogs.messages.isEmpty());
}

TEST_F(UserPrefsTest, ValuesOfTheWrongFormReadAsDefaultsAndGoBackAsOneOrZero) {
  // The file uses CRLF line ends, an unknown key (Mine), an unknown section (Other), a non-boolean
  // InsertDT, LogoStretch=2 and a device name with spaces around it.
  writeBytes(iniPath,
      "[AppLog]\r\nInsertDT=abc\r\nMine=kept\r\n[Cards]\r\nLogoStretch=2\r\n"
      "[Com]\r\nComMidiInDevName=  USB MIDI  \r\n[Other]\r\nX=1\r\n");
  startUp();
  // "abc" reads as InsertDT's default of true. LogoStretch=2 reads as on, and the device name is
  // trimmed.
  EXPECT_TRUE(prefs.AppLog.InsertDT);
  EXPECT_TRUE(cards.LogoStretch);
  EXPECT_EQ(prefs.UserPrefs.ComMidiInDevName, "USB MIDI");
  prefs.UserPrefs.ComMidiInDevName = "Port 2";
  prefs.UserPrefs_SaveToFile(iniPath, cards, dialogs);
  const QByteArray file = readBytes(iniPath);
  // Rewritten keys keep the file's CRLF line ends. The unknown key stays in place next to them.
  EXPECT_TRUE(file.contains("InsertDT=1\r\nMine=kept\r\n")) << file.constData();
  EXPECT_TRUE(file.contains("LogoStretch=1\r\n")) << file.constData();
  EXPECT_TRUE(file.contains("ComMidiInDevName=Port 2\r\n")) << file.constData();
  EXPECT_TRUE(file.contains("[Other]\r\nX=1\r\n")) << "unknown sections stay";
}

TEST_F(UserPrefsTest, TheJackOutputsConnectUnlessTheFileSaysNotAndTheChoiceIsSavedBack) {
  struct Case {
    const char* file;
    bool connect;
    const char* saved;
  };
  // An empty file and an unreadable value both read as "connect". Only an explicit 0 turns it off,
  // and the value saved back is always 0 or 1.
  const Case cases[] = {
    { "", true, "[JACK]\nConnectOutputs=1\n" },
    { "[JACK]\nConnectOutputs=0\n", false, "[JACK]\nConnectOutputs=0\n" },
    { "[JACK]\nConnectOutputs=1\n", true, "[JACK]\nConnectOutputs=1\n" },
    { "[JACK]\nConnectOutputs=maybe\n", true, "[JACK]\nConnectOutputs=1\n" },
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    writeBytes(iniPath, c.file);
    UserPrefsModule early;
    // loadOutputSettings reads only the output settings, as the program does before the player
    // starts. The full start-up that follows must agree with it.
    early.loadOutputSettings(iniPath);
    EXPECT_EQ(early.UserPrefs.JackConnectOutputs, c.connect) << "read before the player starts";
    // Each row starts from a fresh module, so no value carries over from the previous row.
    prefs = UserPrefsModule();
    startUp();
    EXPECT_EQ(prefs.UserPrefs.JackConnectOutputs, c.connect);
    closeDown();
    EXPECT_TRUE(readBytes(iniPath).contains(c.saved)) << readBytes(iniPath).constData();
  }
}

TEST_F(UserPrefsTest, TheAudioOutputIsReadBeforeThePlayerStartsAndSavedBackInItsOwnWords) {
  struct Case {
    const char* file;
    AudioOutputOptions::Backend backend;
    const char* saved;
  };
  using Backend = AudioOutputOptions::Backend;
  // The backend name is trimmed and read without regard to case, and it is saved back in lower
  // case. The unknown "oss" falls back to automatic and is saved as "auto".
  const Case cases[] = {
    { "", Backend::Automatic, "[Audio]\nBackend=auto\n" },
    { "[Audio]\nBackend=jack\n", Backend::Jack, "[Audio]\nBackend=jack\n" },
    { "[Audio]\nBackend= PipeWire \n", Backend::PipeWire, "[Audio]\nBackend=pipewire\n" },
    { "[Audio]\nBackend=pulseaudio\n", Backend::Pulse, "[Audio]\nBackend=pulseaudio\n" },
    { "[Audio]\nBackend=ALSA\n", Backend::Alsa, "[Audio]\nBackend=alsa\n" },
    { "[Audio]\nBackend=oss\n", Backend::Automatic, "[Audio]\nBackend=auto\n" },
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    writeBytes(iniPath, c.file);
    UserPrefsModule early;
    early.loadOutputSettings(iniPath);
    EXPECT_EQ(audiobackend::backend(early.UserPrefs.AudioBackend), c.backend);
    prefs = UserPrefsModule();
    startUp();
    closeDown();
    EXPECT_TRUE(readBytes(iniPath).contains(c.saved)) << readBytes(iniPath).constData();
  }
}

TEST_F(UserPrefsTest, TheLoudnessTargetIsOneOfTheOfferedOnesOrOffAndIsSavedBack) {
  struct Case {
    const char* file;
    std::optional<int> target;
    const char* saved;
  };
  // Only offered targets are kept: -16 and -23, trimmed. -17 and "loud" read as off and are saved
  // as an empty value.
  const Case cases[] = {
    { "", std::nullopt, "[Player]\nLoudnessTarget=\n" },
    { "[Player]\nLoudnessTarget=-16\n", -16, "[Player]\nLoudnessTarget=-16\n" },
    { "[Player]\nLoudnessTarget= -23 \n", -23, "[Player]\nLoudnessTarget=-23\n" },
    { "[Player]\nLoudnessTarget=-17\n", std::nullopt, "[Player]\nLoudnessTarget=\n" },
    { "[Player]\nLoudnessTarget=loud\n", std::nullopt, "[Player]\nLoudnessTarget=\n" },
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    writeBytes(iniPath, c.file);
    prefs = UserPrefsModule();
    startUp();
    EXPECT_EQ(prefs.UserPrefs.LoudnessTarget, c.target);
    closeDown();
    EXPECT_TRUE(readBytes(iniPath).contains(c.saved)) << readBytes(iniPath).constData();
  }
}

TEST_F(UserPrefsTest, AReadOnlyFileIsReadButNeverWritten) {
  // The folder is opened so the unprivileged child can reach the file, which is then made
  // read-only with mode 0444.
  openFolderToEveryone(dir.path());
  const QByteArray content = "[Cards]\nLogoStretch=1\n[Com]\nComMidiInDevName=Old\n";
  writeBytes(iniPath, content);
  ::chmod(QFile::encodeName(iniPath).constData(), 0444);
  // Code 11 means the probe claimed the file writable or the stretch option was not read. Code 12
  // means the close showed a message.
  const int status = runInChild(
      [&] {
        startUp();
        if (prefs.UserPrefsWritable || !cards.LogoStretch) return 11;
        prefs.UserPrefs.ComMidiInDevName = "New";
        closeDown(); // neither the geometry nor the settings may fail loudly
        return dialogs.messages.isEmpty() ? 10 : 12;
      },
      asUnprivilegedUser());
  EXPECT_EQ(status, 10) << "the probe must fail silently, the stretch option must be read, "
                           "and the close must show nothing";
  // The file keeps its bytes even though a setting changed before the close.
  EXPECT_EQ(readBytes(iniPath), content);
}

// A settings file that is a FIFO would block start-up before any window, one linked to
// /dev/zero would eat the memory: the program starts with the defaults and never writes it.
TEST_F(UserPrefsTest, ASettingsFileThatIsNoRegularFileGivesDefaultsAndIsNeverWritten) {
  // A FIFO would block the read and a link to /dev/zero would never end. The probe must reject
  // both without changing them.
  ASSERT_EQ(::mkfifo(QFile::encodeName(dir.filePath("fifo.ini")).constData(), 0644), 0);
  QFile::link("/dev/zero", dir.filePath("zero.ini"));
  for (const char* name : { "fifo.ini", "zero.ini" }) {
    iniPath = dir.filePath(name);
    UserPrefsModule fresh;
    // A freshly built module replaces the fixture's, so each name starts from defaults.
    prefs = fresh;
    startUp();
    EXPECT_FALSE(prefs.UserPrefsWritable) << name;
    EXPECT_TRUE(prefs.AppLog.InsertDT) << name << ": defaults";
    closeDown();
    EXPECT_TRUE(dialogs.messages.isEmpty()) << name;
  }
  EXPECT_TRUE(QFileInfo(dir.filePath("zero.ini")).isSymLink()) << "the link was not replaced";
  struct stat info { };
  ::stat(QFile::encodeName(dir.filePath("fifo.ini")).constData(), &info);
  EXPECT_TRUE(S_ISFIFO(info.st_mode)) << "the FIFO was not replaced";
}

// The file turns into something that cannot be written between start-up and close.
TEST_F(UserPrefsTest, SaveFailuresShowTheirMessageOnlyInDebugMode) {
  // The same failure runs once with debug on and once with it off. Only the shown messages may
  // differ.
  for (const bool debug : { true, false }) {
    SCOPED_TRACE(debug ? "Enabled=1" : "Enabled=0");
    UserPrefsModule module;
    ScriptedDialogs shown;
    const QString path = dir.filePath(debug ? "debug.ini" : "quiet.ini");
    writeBytes(path, debug ? "[Debug]\nEnabled=1\n" : "[Debug]\nEnabled=0\n");
    module.UserPrefs_TestWrite(path);
    module.UserPrefs_LoadFromFile(path, cards);
    // After a successful load, the file is replaced by a folder of the same name, so every write
    // at save time fails.
    QFile::remove(path);
    QDir(dir.path()).mkdir(QFileInfo(path).fileName());
    try {
      // The AppLog group's failure is only shown, and only in debug mode. The failed LogoStretch
      // write throws out of the save with the path in its message.
      module.UserPrefs_SaveToFile(path, cards, shown);
      ADD_FAILURE() << "a failed LogoStretch write must reach the failure report";
    } catch (const EJinglerack& e) {
      EXPECT_EQ(e.message(), QString::fromUtf8("Impossible d'écrire dans ") + path);
    }
    EXPECT_EQ(shown.messages,
        debug ? QStringList { "[Error] UserPrefs.SaveToFile - AppLog options" } : QStringList());
  }
}

TEST_F(UserPrefsTest, AFailureInTheDebugGroupAloneIsShownInDebugMode) {
  writeBytes(iniPath, "[Debug]\nEnabled=1\n");
  startUp();
  // Learn the size of the complete file on a copy; the limit then lets every group but the
  // last one through.
  const QString copy = dir.filePath("copy.ini");
  QFile::copy(iniPath, copy);
  // The dry run works on a copy of the module, so the real save in the child starts from the same
  // state.
  UserPrefsModule dryRun = prefs;
  dryRun.UserPrefs_SaveToFile(copy, cards, dialogs);
  ChildLimits limits;
  // The limit is one byte short of the complete file. Every group but the last (Debug) fits, and
  // Debug's write fails.
  limits.fileSizeLimit = QFileInfo(copy).size() - 1;
  // Code 11 means the save threw. Code 12 means the messages differ from the single Debug one.
  const int status = runInChild(
      [&] {
        try {
          prefs.UserPrefs_SaveToFile(iniPath, cards, dialogs);
        } catch (const EJinglerack&) {
          return 11;
        }
        return dialogs.messages == QStringList { "[Error] UserPrefs.SaveToFile - Debug options" }
            ? 10
            : 12;
      },
      limits);
  EXPECT_EQ(status, 10) << "only the Debug message is shown, and the save ends normally";
  // The earlier groups reached the file, including the Cards group with LogoStretch at its default
  // of 0.
  EXPECT_TRUE(readBytes(iniPath).contains("[Cards]\nLogoStretch=0\n"));
}

} // namespace

TEST_F(UserPrefsTest, TheMidiOutputAndOscSettingsAreReadAndOnlyTheChosenOnesWrittenBack) {
  writeBytes(iniPath, "[OSC]\nPort=9000\nListen=*\n[Com]\nMidiFeedback=APC mini\n");
  startUp();
  EXPECT_EQ(prefs.UserPrefs.OscPort, 9000);
  EXPECT_EQ(prefs.UserPrefs.OscListen, "*");
  EXPECT_EQ(prefs.UserPrefs.MidiFeedback, "APC mini");
  EXPECT_EQ(prefs.UserPrefs.ComMidiOutDevName, "");
  prefs.UserPrefs.ComMidiOutDevName = "pads:in";
  prefs.UserPrefs.MidiFeedback.clear(); // a choice cleared is written as cleared
  closeDown();
  const QByteArray saved = readBytes(iniPath);
  EXPECT_TRUE(saved.contains("ComMidiOutDevName=pads:in\n")) << saved.toStdString();
  EXPECT_TRUE(saved.contains("MidiFeedback=\n")) << saved.toStdString();
  // The close does not change the OSC settings, but they stay in the file exactly as edited.
  EXPECT_TRUE(saved.contains("[OSC]\nPort=9000\nListen=*\n")) << "edited in the file only, kept";

  UserPrefsModule defaults;
  TCards cards;
  // A file that does not exist leaves every setting at its default.
  defaults.UserPrefs_LoadFromFile(dir.filePath("none.ini"), cards);
  EXPECT_EQ(defaults.UserPrefs.OscPort, 0) << "OSC control is off by default";
  EXPECT_EQ(defaults.UserPrefs.OscListen, "127.0.0.1") << "and listens on the loopback";
}
