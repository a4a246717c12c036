// The window started from a command line or a session manager, and closed by the system: no
// question is asked, unsaved cards go to a recovery file, the card file stays as it was.
#include "FileTestSupport.h"
#include "ScriptedDialogs.h"
#include "mainwindow/TfmMain.h"
#include "system/CloseSignals.h"
#include "triggers/ComMidiInModule.h"

#include <QDialog>
#include <QDir>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTest>
#include <csignal>
#include <cstdio>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace testfiles;

namespace {

// A two-card show in the card-file format. Its bytes are compared after each close to show the
// file was not rewritten.
const QByteArray kTwoCards = "[CardsCount]\r\nCount=2\r\n[Card_001]\r\nName=Un\r\n"
                             "[Card_002]\r\nName=Deux\r\n";

// Each test builds a window through open(), optionally on a card file or a session folder. It
// closes the window by raising a real signal, which CloseSignals turns into closeRequested.
struct UnattendedWindow : ::testing::Test {
  QTemporaryDir dir;
  ScriptedDialogs dialogs;
  ComMidiInModule midi { TMidiInput::Backends::JackOnly };
  CloseSignals closeSignals;
  std::unique_ptr<TfmMain> window;

  // The connection is made after the window is built and before it is shown, so a signal raised
  // once the window is exposed reaches closeUnattended with the signal's name, such as "SIGTERM".
  void open(const QString& cardFile = QString(), const QString& sessionFolder = QString()) {
    MainWindowSetup setup;
    setup.executablePath = dir.filePath("jinglerack");
    setup.audio.connectOutputs = false;
    setup.dialogs = &dialogs;
    setup.cardFile = cardFile;
    setup.sessionFolder = sessionFolder;
    window = std::make_unique<TfmMain>(setup, midi);
    // As the program binds them.
    QObject::connect(
        &closeSignals, &CloseSignals::closeRequested, window.get(), [this](int signalNumber) {
          window->closeUnattended(CloseSignals::signalName(signalNumber));
        });
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  }
  // Raises the signal in this process, then waits up to 5 s for the window to hide. A false result
  // means something kept the window open.
  bool closedBy(int signalNumber) {
    ::raise(signalNumber);
    return QTest::qWaitFor([this] { return !window->isVisible(); }, 5000);
  }
};

TEST_F(UnattendedWindow, StartsOnTheCardFileGivenOnTheCommandLine) {
  // A Cards.dat with no cards sits beside the show. The title can then only show two cards if the
  // file given on the command line was the one opened.
  writeBytes(dir.filePath("Cards.dat"), "[CardsCount]\r\nCount=0\r\n");
  writeBytes(dir.filePath("Show.dat"), kTwoCards);
  open(dir.filePath("Show.dat"));
  EXPECT_EQ(window->windowTitle(), "Jinglerack - Show.dat - [2 cartouches]");
}

TEST_F(UnattendedWindow, ASignalKeepsUnsavedCardsInARecoveryFileWithoutAsking) {
  writeBytes(dir.filePath("Show.dat"), kTwoCards);
  open(dir.filePath("Show.dat"));
  // The added card is marked modified by hand, so the close has unsaved work to keep.
  window->cardSet().lstCards.append()->setCaption("Trois");
  window->cardSet().Cards.Modified = true;

  ASSERT_TRUE(closedBy(SIGTERM));
  EXPECT_TRUE(dialogs.confirmMessages.isEmpty()) << "nobody is there to answer";
  EXPECT_EQ(readBytes(dir.filePath("Show.dat")), kTwoCards) << "the card file is left alone";
  // Every file in the folder except the card file and the settings file counts as a recovery file.
  // There must be exactly one.
  const QStringList recovery = strayFiles(dir.path(), { "Show.dat", "jinglerack.ini" });
  ASSERT_EQ(recovery.size(), 1) << recovery.join(", ").toStdString();
  EXPECT_TRUE(recovery[0].startsWith("Show.recovery-")) << recovery[0].toStdString();
  EXPECT_TRUE(readBytes(dir.filePath(recovery[0])).contains("Name=Trois"));
  EXPECT_TRUE(readBytes(dir.filePath("jinglerack.ini")).contains("[fmMain]")) << "geometry kept";
  EXPECT_TRUE(window->AppClosing());
}

// Without a card file, nothing is unsaved, so the close must leave only the settings file behind.
// The modal dialog must be closed with the window rather than block it.
TEST_F(UnattendedWindow, AModalDialogDoesNotHoldTheClose) {
  open();
  QDialog dialog(window.get());
  dialog.setModal(true);
  dialog.show();
  ASSERT_TRUE(closedBy(SIGHUP));
  EXPECT_FALSE(dialog.isVisible());
  EXPECT_TRUE(QFile::exists(dir.filePath("jinglerack.ini")));
  EXPECT_EQ(strayFiles(dir.path(), { "jinglerack.ini" }), QStringList())
      << "nothing unsaved, no recovery file";
}

// The program's folder (its settings file and card file beside it) went away while it ran: a
// signal still closes it at once, and what could not be written is said on standard error.
TEST_F(UnattendedWindow, ASignalClosesWithoutABoxWhenTheSettingsCannotBeWritten) {
  open();
  QStringList boxes;
  // Failures that the window would show in a box are gathered here instead, so the test can check
  // that none were raised.
  window->setFailureReport([&](const QString& message) { boxes << message; });
  // Removing the folder makes writing the settings file fail during the close.
  ASSERT_TRUE(QDir(dir.path()).removeRecursively());

  QTemporaryFile errors;
  ASSERT_TRUE(errors.open());
  std::fflush(stderr);
  // Standard error is pointed at a temporary file for the duration of the close. The flushes
  // before and after make sure buffered output lands in the right place, and the saved descriptor
  // restores the terminal afterwards.
  const int savedStderr = ::dup(STDERR_FILENO);
  ::dup2(errors.handle(), STDERR_FILENO);
  const bool closed = closedBy(SIGTERM);
  std::fflush(stderr);
  ::dup2(savedStderr, STDERR_FILENO);
  ::close(savedStderr);

  EXPECT_TRUE(closed) << "a box held the close";
  EXPECT_TRUE(boxes.isEmpty()) << boxes.join('\n').toStdString();
  EXPECT_TRUE(dialogs.messages.isEmpty()) << dialogs.messages.join('\n').toStdString();
  const QString said = QString::fromLocal8Bit(readBytes(errors.fileName()));
  EXPECT_TRUE(said.contains("SIGTERM") && said.contains("Impossible d'écrire dans")
      && said.contains("jinglerack.ini"))
      << "standard error: " << said.toStdString();
}

TEST_F(UnattendedWindow, ASessionKeepsEveryFileInItsFolderAndSavesWithoutDialogs) {
  // The session folder does not exist beforehand. Every file the window writes must land inside
  // it.
  const QString session = dir.filePath("Show.nABCD");
  open(QString(), session);
  EXPECT_EQ(window->AppIniFileName(), session + "/jinglerack.ini");
  EXPECT_EQ(window->windowTitle(), "Jinglerack -  - [Aucune cartouche]") << "a new show is empty";
  window->cardSet().lstCards.append()->setCaption("Un");
  window->cardSet().Cards.Modified = true;

  // An empty string means the session save succeeded.
  EXPECT_EQ(window->SaveForSession(), QString());
  EXPECT_TRUE(readBytes(session + "/Cards.dat").contains("Name=Un"));
  EXPECT_FALSE(window->cardSet().Cards.Modified);
  EXPECT_TRUE(readBytes(session + "/jinglerack.ini").contains("[fmMain]"));
  EXPECT_TRUE(dialogs.confirmMessages.isEmpty() && dialogs.messages.isEmpty());

  // A session folder the program may not write: as an unprivileged user, for whom permissions
  // hold even when the tests run as root.
  openFolderToEveryone(dir.path());
  ::chmod(QFile::encodeName(session).constData(), 0555);
  // The save is tried in a child process as an unprivileged user, against a folder set to 0555
  // (read and search only). The lambda returns 1 when SaveForSession reports no error, so a status
  // of 0 means the failure was reported as a non-empty message.
  const int status = runInChild(
      [this] { return window->SaveForSession().isEmpty() ? 1 : 0; }, asUnprivilegedUser());
  EXPECT_EQ(status, 0) << "a failed save is told to the manager";
}

} // namespace
