// jinglerack-check [--json] [FILE] (or --help, --version): reads a card file with the program's
// own loader and tells, in French, what each card does and what will go wrong during the show.
// Exit status: 0 when nothing is wrong, 1 when problems were found, 2 when the file cannot be read.
#include "AudioProbe.h"
#include "CardCheck.h"
#include "CheckOutput.h"
#include "LoudnessCheck.h"
#include "base/AppPaths.h"
#include "base/Failures.h"
#include "base/uRes.h"
#include "cards/CardFile.h"
#include "cards/CardTemplate.h"
#include "ini/IniFile.h"
#include "session/CommandLine.h"
#include "show/Show.h"
#include "system/FileNames.h"
#include "system/RegularFile.h"
#include "triggers/Levelling.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <cstdio>

namespace {

enum ExitStatus { kAllGood = 0, kProblemsFound = 1, kCannotRead = 2 };

void print(FILE* stream, const QByteArray& bytes) {
  std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stream);
  std::fflush(stream);
}

int fail(bool json, const QString& fileName, const QString& error) {
  if (json)
    print(stdout, CheckErrorJson(fileName, error));
  else
    print(stderr, (error + QLatin1Char('\n')).toUtf8());
  return kCannotRead;
}

// Qt's own warnings (no runtime folder, fonts...) say nothing about the card file: keep the
// operator's screen for the report.
void dropQtChatter(QtMsgType type, const QMessageLogContext&, const QString& message) {
  if (type == QtFatalMsg) print(stderr, (message + QLatin1Char('\n')).toUtf8());
}

} // namespace

int main(int argc, char** argv) {
  qInstallMessageHandler(dropQtChatter);
  QCoreApplication app(argc, argv);

  bool json = false;
  QString fileName;
  // Arguments as bytes: a card file whose name (or folder's name) is not UTF-8 still opens.
  QStringList args;
  for (int i = 1; i < argc; ++i)
    args << os::fileNameFromBytes(QByteArray(argv[i]));
  for (const QString& arg : args) {
    if (arg == QLatin1String("--json")) {
      json = true;
    } else if (arg == QLatin1String("--version")) {
      print(stdout, ProgramVersionText(QStringLiteral("jinglerack-check")).toUtf8());
      return kAllGood;
    } else if (arg == QLatin1String("-h") || arg == QLatin1String("--help")) {
      print(stdout, (uRes::kCheckUsage + QLatin1Char('\n')).toUtf8());
      return kAllGood;
    } else if (arg.startsWith(QLatin1Char('-')) || !fileName.isEmpty()) {
      print(stderr, (uRes::kCheckUsage + QLatin1Char('\n')).toUtf8());
      return kCannotRead;
    } else {
      fileName = arg;
    }
  }
  if (fileName.isEmpty())
    // The program's own default card file: beside it, or in the user's data folder for an
    // installed copy.
    fileName
        = AppPaths::fromExecutable(QCoreApplication::applicationFilePath()).DefaultCardsFileName;
  if (!fileName.startsWith(QLatin1Char('/')))
    fileName = QDir::cleanPath(QDir::currentPath() + QLatin1Char('/') + fileName);

  if (os::fileKind(fileName) != os::FileKind::Regular || !os::isReadable(fileName))
    return fail(json, fileName, uRes::kCheckCannotRead.arg(fileName));
  const ini::IniFile file(fileName);
  if (file.unreadable()) return fail(json, fileName, uRes::kCheckCannotRead.arg(fileName));

  // The program's own show, loading the file as the program does, with no sound output.
  ShowSetup setup;
  setup.executablePath = QCoreApplication::applicationFilePath();
  setup.audio.backend = AudioOutputOptions::Backend::None;
  setup.audio.preparedFiles = 0;
  setup.resolvePathsInBackground = false;
  Show show(setup);
  // The program's search folders, from its own settings file beside this tool.
  const QString programIni
      = AppPaths::fromExecutable(QFileInfo(QCoreApplication::applicationFilePath()).absolutePath()
          + QStringLiteral("/jinglerack"))
            .AppIniFileName;
  show.cardSet().filePaths.setSearchFolders(cardpaths::parseSearchFolders(
      ini::IniFile(programIni).ReadString(uRes::kSecPaths, uRes::kKeySearchFolders, QString())));
  try {
    Cards_LoadFromFile(show.cardSet(), fileName);
  } catch (const EJinglerack& error) {
    return fail(json, fileName, error.message());
  }
  // Every distinct sound decoded once, in parallel, before the cards are looked at one by one.
  QStringList audioFiles;
  for (int p = 0; p < show.cardSet().lstCards.count(); ++p)
    audioFiles << show.cardSet().filePaths.fileToOpen(
        show.cardSet().lstCards.cardAt(p)->itemText(ctiAudioFileName));
  ProbeAudioFiles(audioFiles);
  CheckReport report = CheckCards(show, file, &AudioFileProblem);
  // The program's own cache: what the tool measures, the show opens measured.
  LoudnessService loudnessService(Levelling::defaultCacheFile(), false);
  const ShowLoudness loudness = CheckLoudness(report, loudnessService);
  if (json)
    print(stdout, CheckReportJson(fileName, report, loudness));
  else
    print(stdout, CheckReportText(fileName, report, loudness).toUtf8());
  return report.problems.empty() ? kAllGood : kProblemsFound;
}
