// What following a show's files costs, and what a huge search folder costs the window.
// 1. A show of 1,200 cards in 300 folders, its files watched while it is open: how many inotify
//    watches it takes (one per folder), and how long a deleted file takes to show as missing.
// 2. A search folder of 1,000,000 entries (or the count given as the first argument) and a show
//    whose missing files are looked for there: how long the window's thread is held by the
//    card file's load (what stands between the start and the window), how long until the
//    background pass has answered, and how long the window's thread is held by a fire of a
//    missing card.
#include "SampleStats.h"
#include "cards/CardFile.h"
#include "cards/CardSet.h"
#include "cards/CardTemplate.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace {

void writeFile(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  if (file.open(QIODevice::WriteOnly)) file.write(bytes);
}

QByteArray cardSection(int number, const QString& audio) {
  return "[Card_" + QByteArray::number(number).rightJustified(3, '0') + "]\r\nName=Son "
      + QByteArray::number(number) + "\r\nAudioFileName=" + audio.toUtf8() + "\r\n";
}

double elapsedMs(const QElapsedTimer& clock) {
  return double(clock.nsecsElapsed()) / 1e6;
}

void watchCost() {
  constexpr int kCards = 1200, kFolders = 300;
  QTemporaryDir dir;
  QByteArray cards = "[CardsCount]\r\nCount=" + QByteArray::number(kCards) + "\r\n";
  for (int i = 0; i < kCards; ++i) {
    const QString relative = QStringLiteral("Dossier%1/son%2.wav").arg(i % kFolders).arg(i);
    QDir(dir.path()).mkpath(QStringLiteral("Dossier%1").arg(i % kFolders));
    writeFile(dir.filePath(relative), "RIFF");
    cards += cardSection(i + 1, relative);
  }
  writeFile(dir.filePath("Cards.dat"), cards);
  CardSet set;
  set.Cards_ResolveInBackground();
  Cards_LoadFromFile(set, dir.filePath("Cards.dat"));
  set.Cards_WaitForPaths(60000);
  const int watchesAllFound = set.watchedFolderCount();

  const cardwall::Card& card = *set.lstCards.cardAt(0);
  QElapsedTimer clock;
  clock.start();
  QFile::remove(dir.filePath("Dossier0/son0.wav"));
  while (!set.Card_SoundMissing(card) && clock.elapsed() < 10000)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  const double seenMs = elapsedMs(clock);
  QCoreApplication::processEvents();
  set.Cards_WaitForPaths(60000);
  const int watchesOneMissing = set.watchedFolderCount();

  std::printf("## Following a show's files\n\n");
  std::printf("| Show | Watches (inotify) | File deleted to card missing (ms) |\n|---|---|---|\n");
  std::printf(
      "| %d cards in %d folders, all found | %d | - |\n", kCards, kFolders, watchesAllFound);
  std::printf("| the same, one file deleted | %d | %.0f |\n\n", watchesOneMissing, seenMs);
}

void hugeSearchFolder(int entries) {
  constexpr int kCards = 20;
  QTemporaryDir dir;
  const QString huge = dir.filePath("Enorme");
  QDir().mkpath(huge);
  const QByteArray prefix = QFile::encodeName(huge) + "/f";
  for (int i = 0; i < entries; ++i) {
    const QByteArray name = prefix + QByteArray::number(i);
    const int fd = ::open(name.constData(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
    if (fd >= 0) ::close(fd);
  }
  QDir(dir.path()).mkpath("show/Sons");
  QByteArray cards = "[CardsCount]\r\nCount=" + QByteArray::number(kCards) + "\r\n";
  for (int i = 0; i < kCards; ++i) {
    // Half found beside the card file, half missing: those are looked for in the huge folder.
    const bool found = i % 2 == 0;
    if (found) writeFile(dir.filePath(QStringLiteral("show/Sons/son%1.wav").arg(i)), "RIFF");
    cards += cardSection(i + 1, QStringLiteral("C:\\Gala\\Sons\\son%1.wav").arg(i));
  }
  writeFile(dir.filePath("show/Cards.dat"), cards);

  std::vector<double> loads, answers, fires;
  for (int run = 0; run < 5; ++run) {
    CardSet set;
    set.Cards_ResolveInBackground();
    set.filePaths.setSearchFolders({ huge });
    QElapsedTimer clock;
    clock.start();
    Cards_LoadFromFile(set, dir.filePath("show/Cards.dat"));
    loads.push_back(elapsedMs(clock));
    set.Cards_WaitForPaths(120000);
    answers.push_back(elapsedMs(clock));
    const QString missing = set.lstCards.cardAt(1)->itemText(ctiAudioFileName);
    for (int fire = 0; fire < 20; ++fire) {
      clock.restart();
      const QString file = set.Card_SoundFile(missing);
      fires.push_back(elapsedMs(clock));
      if (file.isEmpty()) std::printf("?");
    }
  }
  const SampleStats load = statsOf(loads), answer = statsOf(answers), fire = statsOf(fires);
  std::printf("## A search folder of %d entries\n\n", entries);
  std::printf("%d cards, half of them missing and looked for in that folder; 5 runs\n\n", kCards);
  std::printf("| Measure | Median (ms) | p99 (ms) | Max (ms) |\n|---|---|---|---|\n");
  std::printf("| Window's thread held by the load (start to window) | %.2f | %.2f | %.2f |\n",
      load.median, load.p99, load.max);
  std::printf("| Load to every answer (background) | %.0f | %.0f | %.0f |\n", answer.median,
      answer.p99, answer.max);
  std::printf("| Window's thread held by a fire of a missing card | %.4f | %.4f | %.4f |\n",
      fire.median, fire.p99, fire.max);
}

} // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  watchCost();
  hugeSearchFolder(argc > 1 ? std::atoi(argv[1]) : 1000000);
  return 0;
}
