// Jinglerack: reads the command line, builds the application, the MIDI module and the main
// window (inside a session when a session manager started it), runs the event loop.
#include "base/uRes.h"
#include "mainwindow/Application.h"
#include "mainwindow/TfmMain.h"
#include "session/CommandLine.h"
#include "session/NsmSession.h"
#include "system/CloseSignals.h"
#include "system/FileNames.h"
#include "system/NoDisplayGuard.h"
#include "triggers/ComMidiInModule.h"

#include <QApplication>
#include <QFileInfo>
#include <cstdio>
#include <memory>

namespace {

int printed(FILE* stream, const QString& text, int status) {
  std::fputs(text.toLocal8Bit().constData(), stream);
  return status;
}

} // namespace

int main(int argc, char** argv) {
  // Taken first: a close signal at any moment of start-up closes the program in order, as
  // soon as it can, instead of ending it on the spot or being lost.
  CloseSignals closeSignals;

  QStringList arguments;
  for (int i = 1; i < argc; ++i)
    arguments << os::fileNameFromBytes(QByteArray(argv[i]));
  const CommandLine line = CommandLine::parse(arguments);
  const QString programName = QFileInfo(os::fileNameFromBytes(QByteArray(argv[0]))).fileName();
  switch (line.action) {
  case CommandLine::Action::ShowHelp:
    return printed(stdout, ProgramUsageText(), 0);
  case CommandLine::Action::ShowVersion:
    return printed(stdout, ProgramVersionText(programName), 0);
  case CommandLine::Action::Refuse:
    return printed(stderr, line.error + QLatin1Char('\n'), 1);
  case CommandLine::Action::Run:
    break;
  }
  if (!DisplayNamed(QProcessEnvironment::systemEnvironment()))
    return printed(stderr, uRes::kCmdNoDisplay + QLatin1Char('\n'), 1);

  std::unique_ptr<Application> app;
  {
    const NoDisplayGuard guard(uRes::kCmdNoDisplay);
    app = std::make_unique<Application>(argc, argv);
  }
  // Until the window exists a close request is only noted, and any box that start-up opened is
  // dismissed; the window closes itself in order once it is built.
  TfmMain* window = nullptr;
  QString closeReason;
  closeSignals.startWatching();
  QObject::connect(&closeSignals, &CloseSignals::closeRequested, [&](int signalNumber) {
    closeReason = CloseSignals::signalName(signalNumber);
    if (window) {
      window->closeUnattended(closeReason);
    } else if (QWidget* modal = QApplication::activeModalWidget()) {
      modal->close();
    }
  });
  const auto closeAsked = [] { return CloseSignals::received() != 0; };

  MainWindowSetup setup;
  setup.executablePath = QCoreApplication::applicationFilePath();
  setup.cardFile = line.cardFile;
  // Under a session manager the session decides which files the program uses, before the
  // window reads any.
  const auto printLine = [](const QString& text) { printed(stderr, text + QLatin1Char('\n'), 0); };
  NsmStart session = StartNsmSession(qgetenv("NSM_URL"), programName, 5000, closeAsked, printLine);
  if (!session.notice.isEmpty()) printLine(session.notice);
  // Nothing was read yet: there is nothing to keep.
  if (session.interrupted || closeAsked()) return 0;
  if (session.client) {
    setup.sessionFolder = session.folder;
    setup.cardFile.clear();
  }

  // The MIDI module lives before and after the window: it closes the port at the very end.
  ComMidiInModule midi;
  TfmMain fmMain(setup, midi);
  app->setMainWindow(&fmMain);
  window = &fmMain;
  if (session.client) {
    session.client->replyOpen();
    session.client->listen([&fmMain] { return fmMain.SaveForSession(); });
  }
  // A signal taken while the window was built: the event loop may not even have run yet.
  if (closeAsked()) {
    if (closeReason.isEmpty()) closeReason = CloseSignals::signalName(CloseSignals::received());
    fmMain.closeUnattended(closeReason);
    if (fmMain.AppClosing()) {
      app->setMainWindow(nullptr);
      return 0;
    }
  }
  fmMain.show();
  const int result = app->exec();
  app->setMainWindow(nullptr);
  return result;
}
