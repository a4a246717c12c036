// Card files of 1,000 and 10,000 cards without pictures: how long a load (file to card wall,
// what start-up and "Ouvrir..." cost) and a save (card wall to a safely replaced file, what
// "Sauver" costs) take. Target: each under 200 ms.
// Then a damaged or hostile file: one card section of 300,000 keys, which must still load in
// about the time its size takes to read (no window for half a minute is a lost show).
#include "SampleStats.h"
#include "cards/CardFile.h"
#include "cards/CardSet.h"
#include "cards/CardTemplate.h"

#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr int kRuns = 15;
constexpr double kTargetMs = 200;
constexpr int kHugeSectionKeys = 300000;
constexpr int kHugeRuns = 5;
constexpr double kHugeTargetMs = 1000;

// A show as operators build them: names, remarks, full paths, a key for the first 24 cards.
void fillWall(CardSet& set, int count) {
  set.lstCards.beginUpdate();
  for (int i = 0; i < count; ++i) {
    cardwall::Card* card = set.lstCards.append();
    card->setCaption(QStringLiteral("Jingle générique %1").arg(i + 1));
    card->setItemText(ctiRem1, QStringLiteral("Acte %1").arg(i / 50 + 1));
    card->setItemText(ctiRem2, QStringLiteral("-"));
    card->setItemText(ctiAudioFileName, QStringLiteral("/home/regie/sons/piste_%1.wav").arg(i));
    card->setItemText(ctiLogoFileName, QString());
    card->setItemBool(ctiTrigEventKeyboard, i < 24);
    card->setItemText(ctiTrigEventKeyboardShortcut,
        i < 12       ? QStringLiteral("F%1").arg(i + 1)
            : i < 24 ? QStringLiteral("CTRL+F%1").arg(i - 11)
                     : QString());
    card->setItemBool(ctiTrigEventClick, true);
    card->setItemBool(ctiTrigEventDblClickNeeded, i % 3 == 0);
    card->setItemBool(ctiTrigEventMidiIn, true);
    card->setItemInt(ctiTrigEventMidiChannel, i % 16 + 1);
    card->setItemInt(ctiTrigEventMidiNote, i % 128);
  }
  set.lstCards.endUpdate();
}

} // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  QTemporaryDir dir;

  std::printf("Card files without pictures, %d runs each\n\n", kRuns);
  std::printf("| Measure | Median (ms) | p99 (ms) | Max (ms) | Target (ms) |\n");
  std::printf("|---|---|---|---|---|\n");
  for (const int count : { 1000, 10000 }) {
    CardSet source;
    fillWall(source, count);
    const QString path = dir.filePath(QStringLiteral("show%1.dat").arg(count));

    const std::vector<double> saves = timedRuns(kRuns, [&] { Cards_SaveToFile(source, path); });
    CardSet target;
    const std::vector<double> loads = timedRuns(kRuns, [&] { Cards_LoadFromFile(target, path); });
    if (target.lstCards.count() != count) {
      std::fprintf(stderr, "bench_cardfile: loaded %d cards instead of %d\n",
          target.lstCards.count(), count);
      return 1;
    }
    std::fprintf(stderr, "bench_cardfile: %d cards done\n", count);
    const SampleStats load = statsOf(loads);
    const SampleStats save = statsOf(saves);
    std::printf("| Load, %d cards | %.1f | %.1f | %.1f | %.0f |\n", count, load.median, load.p99,
        load.max, kTargetMs);
    std::printf("| Save, %d cards | %.1f | %.1f | %.1f | %.0f |\n", count, save.median, save.p99,
        save.max, kTargetMs);
  }

  const QString hugePath = dir.filePath(QStringLiteral("huge-section.dat"));
  {
    QFile huge(hugePath);
    if (!huge.open(QIODevice::WriteOnly)) return 1;
    huge.write("[CardsCount]\nCount=1\n[Card_001]\nName=Huge\n");
    for (int i = 0; i < kHugeSectionKeys; ++i)
      huge.write(QByteArrayLiteral("Unknown") + QByteArray::number(i) + "=x\n");
  }
  CardSet hugeTarget;
  const std::vector<double> hugeLoads
      = timedRuns(kHugeRuns, [&] { Cards_LoadFromFile(hugeTarget, hugePath); });
  const SampleStats huge = statsOf(hugeLoads);
  std::printf("| Load, one section of %d keys | %.1f | %.1f | %.1f | %.0f |\n", kHugeSectionKeys,
      huge.median, huge.p99, huge.max, kHugeTargetMs);
  return 0;
}
