// Jinglerack: reads the command line, builds the application, the MIDI module and the main
// window (inside a session when a session manager started it), runs the event loop.
#include "base/uRes.h"
#include "mainwindow/Application.h"
#include "mainwindow/TfmMain.h"
#include "session/CloseSignals.h"
#include "session/CommandLine.h"
#include "session/NoDisplayGuard.h"
#include "session/NsmClient.h"
#include "triggers/ComMidiInModule.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <cstdio>
#include <memory>
#include <optional>

namespace {

int printed(FILE* stream, const QString& text, int status) {
  std::fputs(text.toLocal8Bit().constData(), stream);
  return status;
}

} // namespace

int main(int argc, char** argv) {
  QStringList arguments;
  for (int i = 1; i < argc; ++i)
    arguments << QString::fromLocal8Bit(argv[i]);
  const CommandLine line = CommandLine::parse(arguments);
  const QString programName = QFileInfo(QString::fromLocal8Bit(argv[0])).fileName();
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
  // Taken before the window exists: a signal during start-up closes the program in order as
  // soon as the event loop runs.
  CloseSignals closeSignals;

  MainWindowSetup setup;
  setup.executablePath = QCoreApplication::applicationFilePath();
  setup.cardFile = line.cardFile;
  // Under a session manager the session decides which files the program uses, before the
  // window reads any.
  std::unique_ptr<NsmClient> session = NsmClient::fromEnvironment();
  std::optional<NsmClient::OpenRequest> open;
  if (session) {
    open = session->announceAndWaitForOpen(programName, 5000);
    if (open && !QDir().mkpath(open->path)) {
      session->replyOpen(uRes::kNsmCannotCreate.arg(open->path));
      open.reset();
    }
    if (open) {
      setup.sessionFolder = open->path;
      setup.cardFile.clear();
    } else {
      printed(stderr, uRes::kNsmIgnored.arg(session->error()) + QLatin1Char('\n'), 0);
      session.reset();
    }
  }

  // The MIDI module lives before and after the window: it closes the port at the very end.
  ComMidiInModule midi;
  TfmMain fmMain(setup, midi);
  app->setMainWindow(&fmMain);
  QObject::connect(
      &closeSignals, &CloseSignals::closeRequested, &fmMain, [&fmMain](int signalNumber) {
        fmMain.closeUnattended(CloseSignals::signalName(signalNumber));
      });
  if (session) {
    session->replyOpen();
    session->listen([&fmMain] { return fmMain.SaveForSession(); });
  }
  fmMain.show();
  const int result = app->exec();
  app->setMainWindow(nullptr);
  return result;
}
