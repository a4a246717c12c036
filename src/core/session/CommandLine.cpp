#include "session/CommandLine.h"

#include "base/uRes.h"
#include "system/RegularFile.h"

#include <QDir>

CommandLine CommandLine::parse(const QStringList& arguments) {
  CommandLine line;
  auto refuse = [&line](const QString& error) {
    line.action = Action::Refuse;
    line.error = error;
    line.cardFile.clear();
    return line;
  };
  bool optionsEnded = false;
  QString file;
  for (const QString& argument : arguments) {
    if (!optionsEnded && argument == QLatin1String("--")) {
      optionsEnded = true;
    } else if (!optionsEnded
        && (argument == QLatin1String("--help") || argument == QLatin1String("-h"))) {
      line.action = Action::ShowHelp;
    } else if (!optionsEnded && argument == QLatin1String("--version")) {
      if (line.action != Action::ShowHelp) line.action = Action::ShowVersion;
    } else if (!optionsEnded && argument.startsWith(QLatin1Char('-')) && argument.size() > 1) {
      return refuse(uRes::kCmdUnknownOption.arg(argument));
    } else if (!file.isNull()) {
      return refuse(uRes::kCmdOneCardFile);
    } else {
      file = argument;
    }
  }
  if (line.action != Action::Run || file.isNull()) return line;
  // A card file given by name must be there: starting on an empty wall under that name would
  // look like a lost show.
  // Asked of the system by the name's bytes: a name that is not UTF-8 names a file too.
  const os::FileKind kind = file.isEmpty() ? os::FileKind::Missing : os::fileKind(file);
  if (kind == os::FileKind::Missing) return refuse(uRes::kCmdNoSuchCardFile.arg(file));
  if (kind != os::FileKind::Regular || !os::isReadable(file))
    return refuse(uRes::kCmdCannotReadCardFile.arg(file));
  line.cardFile = QDir::cleanPath(QDir::current().absoluteFilePath(file));
  return line;
}

QString ProgramUsageText() {
  return uRes::kCmdUsage + QLatin1Char('\n');
}

QString ProgramVersionText(const QString& programName) {
  return QStringLiteral("%1 %2\n").arg(programName, QStringLiteral(JR_VERSION));
}

bool DisplayNamed(const QProcessEnvironment& environment) {
  for (const char* name : { "DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM" })
    if (!environment.value(QLatin1String(name)).isEmpty()) return true;
  return false;
}
