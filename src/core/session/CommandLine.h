#pragma once
// The program's command line: `jinglerack [CARDFILE]`, `--help`, `--version`. It is read before
// the application object exists, so that the texts print without a display.
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

struct CommandLine {
  enum class Action { Run, ShowHelp, ShowVersion, Refuse };
  Action action = Action::Run;
  QString cardFile; // absolute; empty: the default card file
  QString error; // one sentence, for Refuse

  // arguments: without the program's name, each read from its bytes with
  // os::fileNameFromBytes so that a file name that is not UTF-8 keeps its bytes.
  static CommandLine parse(const QStringList& arguments);
};

// What `--help` and `--version` print, each ending with a line break.
QString ProgramUsageText();
QString ProgramVersionText(const QString& programName);

// Whether the window can be shown: a display server is named (X11 or Wayland), or Qt is told
// which platform to use.
bool DisplayNamed(const QProcessEnvironment& environment);
