// A show made on Windows opened here: how long finding its files takes. 1,000 stored Windows
// paths ("C:\Spectacle\Sons\son_00042.wav"), a third written as on disk, a third in another
// case, a third naming files that are not there (every tail tried, the slowest answer),
// resolved against the card file's folder holding a "Sons" folder of 10,000 files. Measured:
// the resolution pass a card file's load runs (a fresh pass each run: every folder listed
// again, as at each "Ouvrir..."), and the whole load of that 1,000-card file. Target: the pass
// under 200 ms.
#include "SampleStats.h"
#include "cards/CardFile.h"
#include "cards/CardFilePaths.h"
#include "cards/CardSet.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <cstdio>
#include <vector>

namespace {

constexpr int kRuns = 15;
constexpr int kPaths = 1000;
constexpr int kFilesInFolder = 10000;
constexpr double kTargetMs = 200;

QString storedPath(int i) {
  const int file = i * (kFilesInFolder / kPaths);
  switch (i % 3) {
  case 0:
    return QStringLiteral("C:\\Spectacle\\Sons\\son_%1.wav").arg(file, 5, 10, QLatin1Char('0'));
  case 1:
    return QStringLiteral("C:\\SPECTACLE\\SONS\\SON_%1.WAV").arg(file, 5, 10, QLatin1Char('0'));
  default:
    return QStringLiteral("C:\\Spectacle\\Sons\\absent_%1.wav").arg(file, 5, 10, QLatin1Char('0'));
  }
}

} // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  QTemporaryDir dir;
  QDir(dir.path()).mkpath(QStringLiteral("Sons"));
  for (int i = 0; i < kFilesInFolder; ++i) {
    QFile file(dir.filePath(QStringLiteral("Sons/son_%1.wav").arg(i, 5, 10, QLatin1Char('0'))));
    if (!file.open(QIODevice::WriteOnly)) return 1;
  }
  QStringList stored;
  QByteArray cardFile = "[CardsCount]\r\nCount=" + QByteArray::number(kPaths) + "\r\n";
  for (int i = 0; i < kPaths; ++i) {
    stored << storedPath(i);
    cardFile += "[Card_" + QByteArray::number(i + 1).rightJustified(3, '0') + "]\r\nName=Son "
        + QByteArray::number(i) + "\r\nAudioFileName=" + stored.back().toLatin1() + "\r\n";
  }
  const QString cardFileName = dir.filePath(QStringLiteral("Cards.dat"));
  {
    QFile file(cardFileName);
    if (!file.open(QIODevice::WriteOnly)) return 1;
    file.write(cardFile);
  }

  cardpaths::CardFilePaths paths;
  paths.setCardFile(cardFileName);
  const std::vector<double> passes = timedRuns(kRuns, [&] { paths.resolveAll(stored); });
  const int missing = int(paths.missingPaths().size());
  if (missing != kPaths / 3) {
    std::fprintf(stderr, "bench_paths: %d missing instead of %d\n", missing, kPaths / 3);
    return 1;
  }
  CardSet set;
  const std::vector<double> loads
      = timedRuns(kRuns, [&] { Cards_LoadFromFile(set, cardFileName); });

  std::printf("## Finding a Windows show's files\n\n");
  std::printf("%d stored Windows paths (a third as on disk, a third in another case, a third "
              "missing) against a folder of %d files, %d runs each\n\n",
      kPaths, kFilesInFolder, kRuns);
  std::printf("| Measure | Median (ms) | p99 (ms) | Max (ms) | Target (ms) |\n");
  std::printf("|---|---|---|---|---|\n");
  const SampleStats pass = statsOf(passes);
  const SampleStats load = statsOf(loads);
  std::printf("| Resolution pass, %d paths | %.1f | %.1f | %.1f | %.0f |\n", kPaths, pass.median,
      pass.p99, pass.max, kTargetMs);
  std::printf("| Load of the %d-card file, resolution included | %.1f | %.1f | %.1f | - |\n",
      kPaths, load.median, load.p99, load.max);
  return 0;
}
