// Pictures at scale: a show of 2,000 cards, 1,000 with 12-megapixel photos of their own and
// 1,000 sharing one, at natural size and stretched, and a show of 30 cards sharing one photo.
// Each run is a process of its own (so that its peak memory is its own), from the start of
// main to the first paint of the wall, to every picture of the first screen shown, and to
// every picture of the wall shown while paging through it; meanwhile the wheel scroll steps
// and the delay of a 10 ms timer on the user-interface thread are measured. The program's way
// (pictures decoded at the box's size, off the user-interface thread, shared through the
// cache) runs beside today's way (each card's picture decoded whole on the user-interface
// thread while the file loads); today's way on the large show would need tens of gigabytes,
// so it runs on the show's first cards and is scaled to 2,000 cards.
#include "PictureFixtures.h"
#include "SampleStats.h"
#include "cards/CardFile.h"
#include "cards/CardSet.h"
#include "cards/CardTemplate.h"
#include "picture/PictureLoader.h"
#include "wallview/CardWallView.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QScrollBar>
#include <QTimer>
#include <cmath>
#include <cstdio>
#include <thread>
#include <vector>

namespace {

constexpr int kDistinct = 1000;
constexpr int kBigShow = 2000;
constexpr int kOldWaySample = 40; // cards of the large show decoded today's way
constexpr int kScreensPaged = 10; // screens paged through, each shown whole before the next
const QSize kPhoto(4000, 3000);

QElapsedTimer g_sinceStart;

double nowMs() {
  return g_sinceStart.nsecsElapsed() / 1e6;
}

qint64 peakRssKiB() {
  QFile status(QStringLiteral("/proc/self/status"));
  if (!status.open(QIODevice::ReadOnly)) return 0;
  for (const QByteArray& line : status.readAll().split('\n'))
    if (line.startsWith("VmHWM:")) return line.mid(6).trimmed().split(' ').first().toLongLong();
  return 0;
}

// A photograph-like 12-megapixel picture: gradients, waves and fine grain, different for each.
RowFiller photo(int seed) {
  return [seed](int y, unsigned char* rgb) {
    quint32 noise = 2654435761u * quint32(y + 1) ^ quint32(seed) * 40503u;
    for (int x = 0; x < kPhoto.width(); ++x, rgb += 3) {
      noise = noise * 1664525u + 1013904223u;
      const int grain = int(noise >> 28) - 8;
      const double wave = std::sin(x / 37.0 + y / 53.0 + seed) * 90;
      rgb[0] = static_cast<unsigned char>(
          std::clamp((x * 255 / kPhoto.width() + seed * 37) % 256 + grain, 0, 255));
      rgb[1] = static_cast<unsigned char>(std::clamp(128 + int(wave) + grain, 0, 255));
      rgb[2] = static_cast<unsigned char>(
          std::clamp(((y * 255 / kPhoto.height()) ^ ((x >> 4) & 0x1F)) + grain, 0, 255));
    }
  };
}

// Photos are made once, in the build folder, and kept for the next runs. A few are encoded;
// the others are copies of those, each with a comment of its own after the start marker, so
// that they are files of their own (each decoded on its own) without hours of encoding.
constexpr int kEncoded = 16;

QString photoName(const QString& dir, int i) {
  return dir + QStringLiteral("/photo%1.jpg").arg(i, 4, 10, QLatin1Char('0'));
}

QString photoFolder() {
  const QString dir = QCoreApplication::applicationDirPath() + QStringLiteral("/../bench-pictures");
  QDir().mkpath(dir);
  const QString done = dir + QStringLiteral("/complete");
  if (QFile::exists(done)) return dir;
  std::fprintf(stderr, "bench_pictures: writing %d photos of %dx%d into %s (once)\n", kDistinct + 1,
      kPhoto.width(), kPhoto.height(), qPrintable(dir));
  std::vector<std::thread> writers;
  for (int t = 0; t < 2; ++t)
    writers.emplace_back([dir, t] {
      for (int i = t; i < kEncoded; i += 2)
        if (!QFile::exists(photoName(dir, i))) writeJpeg(photoName(dir, i), kPhoto, photo(i), 90);
    });
  for (std::thread& w : writers)
    w.join();
  for (int i = kEncoded; i <= kDistinct; ++i) {
    QFile base(photoName(dir, i % kEncoded));
    if (!base.open(QIODevice::ReadOnly)) return dir;
    const QByteArray bytes = base.readAll();
    const QByteArray text = QByteArray("Jinglerack bench photo ") + QByteArray::number(i);
    QByteArray comment("\xFF\xFE", 2);
    comment.append(char((text.size() + 2) >> 8))
        .append(char((text.size() + 2) & 0xFF))
        .append(text);
    QFile out(photoName(dir, i));
    if (!out.open(QIODevice::WriteOnly)) return dir;
    out.write(bytes.left(2) + comment + bytes.mid(2));
  }
  QFile(done).open(QIODevice::WriteOnly);
  return dir;
}

// The card file, written by the program's own save: cards alternate between a photo of their
// own and the shared one.
QString writeShow(const QString& photos, const QString& name, int cards, bool allShared) {
  const QString path = photos + QLatin1Char('/') + name;
  if (QFile::exists(path)) return path;
  CardSet set;
  for (int i = 0; i < cards; ++i) {
    cardwall::Card* card = set.lstCards.append();
    const bool shared = allShared || i % 2 == 1;
    card->setCaption(QStringLiteral("Cartouche %1").arg(i + 1));
    card->setItemText(ctiAudioFileName, photos + QStringLiteral("/tone.wav"));
    card->setItemText(ctiLogoFileName,
        photos
            + QStringLiteral("/photo%1.jpg")
                  .arg(shared ? kDistinct : i / 2, 4, 10, QLatin1Char('0')));
    card->setItemInt(ctiTrigEventMidiChannel, 1);
    card->setItemInt(ctiTrigEventMidiNote, i % 128);
  }
  Cards_SaveToFile(set, path);
  return path;
}

struct Run {
  QString show;
  bool stretch = false;
  bool oldWay = false;
  int oldWayCards = 0; // today's way: only the first cards (0: all)
};

// One run, in this process: prints "key value" lines for the parent.
int runOne(const Run& run, int argc, char** argv) {
  QApplication app(argc, argv);
  CardSet set;
  set.Cards.LogoStretch = run.stretch;
  Cards_LoadFromFile(set, run.show);
  if (run.oldWay) {
    // Today's way: every card's picture decoded whole, on this thread, before the window shows.
    const int count
        = run.oldWayCards ? std::min(run.oldWayCards, set.lstCards.count()) : set.lstCards.count();
    while (set.lstCards.count() > count)
      set.lstCards.deleteAt(set.lstCards.count() - 1);
    for (int i = 0; i < count; ++i) {
      cardwall::Card* card = set.lstCards.cardAt(i);
      const QImage whole = picture::loadJpeg(card->itemText(ctiLogoFileName));
      card->setItemPicture(ctiLogoPicture, &whole);
    }
  }
  const double loaded = nowMs();
  cardwall::CardWallView view(&set.lstCards);
  view.resize(1024, 768);
  view.show();
  view.viewport()->grab();
  const double firstPaint = nowMs();

  // The user-interface thread's delay: how late a 10 ms timer fires while pictures load.
  std::vector<double> timerDelays;
  QElapsedTimer tick;
  tick.start();
  QTimer probe;
  probe.setTimerType(Qt::PreciseTimer);
  QObject::connect(&probe, &QTimer::timeout, [&] {
    timerDelays.push_back(std::max(0.0, tick.nsecsElapsed() / 1e6 - 10.0));
    tick.restart();
  });
  probe.start(10);

  const auto waitForScreen = [&] {
    for (;;) {
      while (view.picturesPending() > 0)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
      QCoreApplication::processEvents();
      view.viewport()->grab();
      if (view.picturesMissingInLastPaint() == 0) return;
    }
  };

  // Wheel steps while the first screen's pictures are still decoding, then back to the top.
  std::vector<double> wheelSteps;
  QScrollBar* bar = view.verticalScrollBar();
  for (int i = 0; i < 20; ++i) {
    QElapsedTimer step;
    step.start();
    bar->setValue(bar->value() + (i < 10 ? 3 : -3) * bar->singleStep());
    view.viewport()->grab();
    wheelSteps.push_back(step.nsecsElapsed() / 1e6);
    QCoreApplication::processEvents();
  }
  bar->setValue(0);
  waitForScreen();
  const double screenShown = nowMs();

  // Page by page through the next screens, each page's pictures all shown before the next.
  const int lastValue = std::min(bar->maximum(), kScreensPaged * bar->pageStep());
  while (bar->value() < lastValue) {
    QElapsedTimer step;
    step.start();
    bar->setValue(bar->value() + 3 * bar->singleStep());
    view.viewport()->grab();
    wheelSteps.push_back(step.nsecsElapsed() / 1e6);
    if (bar->value() % bar->pageStep() < 3 * bar->singleStep() || bar->value() >= lastValue)
      waitForScreen();
  }
  waitForScreen();
  const double allShown = nowMs();
  probe.stop();

  const SampleStats wheel = statsOf(wheelSteps);
  const SampleStats delay = statsOf(timerDelays);
  std::printf("cards %d\nloaded %.1f\nfirst %.1f\nscreen %.1f\nall %.1f\nrss %lld\n"
              "wheel_median %.2f\nwheel_p99 %.2f\nwheel_max %.2f\ndelay_median %.2f\n"
              "delay_p99 %.2f\ndelay_max %.2f\n",
      set.lstCards.count(), loaded, firstPaint, screenShown, allShown, peakRssKiB() / 1024,
      wheel.median, wheel.p99, wheel.max, delay.median, delay.p99, delay.max);
  return 0;
}

QHash<QString, double> runChild(const QString& self, const Run& run) {
  QProcess child;
  QStringList args { QStringLiteral("--run"), run.show, run.stretch ? "stretch" : "natural",
    run.oldWay ? "old" : "new", QString::number(run.oldWayCards) };
  child.start(self, args);
  child.waitForFinished(-1);
  QHash<QString, double> values;
  for (const QByteArray& line : child.readAllStandardOutput().split('\n')) {
    const QList<QByteArray> parts = line.split(' ');
    if (parts.size() == 2) values.insert(QString::fromLatin1(parts[0]), parts[1].toDouble());
  }
  if (child.exitCode() != 0 || values.isEmpty())
    std::fprintf(stderr, "bench_pictures: run failed: %s\n%s", qPrintable(args.join(' ')),
        child.readAllStandardError().constData());
  return values;
}

} // namespace

int main(int argc, char** argv) {
  g_sinceStart.start();
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  if (argc == 6 && QByteArray(argv[1]) == "--run") {
    Run run { QString::fromLocal8Bit(argv[2]), QByteArray(argv[3]) == "stretch",
      QByteArray(argv[4]) == "old", QByteArray(argv[5]).toInt() };
    return runOne(run, 1, argv);
  }
  QString self, photos, big, small;
  {
    QApplication app(argc, argv);
    self = QCoreApplication::applicationFilePath();
    photos = photoFolder();
    big = writeShow(photos, QStringLiteral("big.dat"), kBigShow, false);
    small = writeShow(photos, QStringLiteral("thirty.dat"), 30, true);
  }

  std::printf("## Pictures at scale\n\n"
              "Cards with %dx%d JPEG photos, window 1024x768 (9 cards a screen), decoding on %d "
              "threads. Large show: %d cards, %d photos of their own and %d sharing one; small "
              "show: 30 cards sharing one photo. Times in ms from the start of the process; each "
              "run is a process of its own. \"Today\" decodes every card's picture whole on the "
              "user-interface thread while the file loads; on the large show it runs on the first "
              "%d cards and its times and memory are scaled to %d cards.\n\n",
      kPhoto.width(), kPhoto.height(), 2, kBigShow, kDistinct, kDistinct, kOldWaySample, kBigShow);
  std::printf(
      "| Show | Way | First paint | First screen shown | Every picture of %d screens shown | "
      "Peak RSS (MB) | Wheel step median / p99 / max | 10 ms timer late, median / p99 / "
      "max |\n|---|---|---|---|---|---|---|---|\n",
      kScreensPaged);
  struct Row {
    const char* name;
    QString show;
    bool stretch;
  };
  const Row rows[] = { { "2,000 cards, natural", big, false },
    { "2,000 cards, stretched", big, true }, { "30 cards, one photo, natural", small, false },
    { "30 cards, one photo, stretched", small, true } };
  for (const Row& row : rows) {
    const bool large = row.show == big;
    const QHash<QString, double> now = runChild(self, { row.show, row.stretch, false, 0 });
    const QHash<QString, double> old
        = runChild(self, { row.show, row.stretch, true, large ? kOldWaySample : 0 });
    // Today's way, scaled from its sample: its times and its memory grow with the cards (each
    // card holds its own whole photo); the first screen shows at the first paint.
    const double scale = large ? double(kBigShow) / std::max(1.0, old.value("cards")) : 1.0;
    const auto scaled = [&](const QString& key) { return old.value(key) * scale; };
    const double oldFirst = large ? scaled("first") : old.value("first");
    const double oldAll = large ? scaled("all") : old.value("all");
    const double oldRss = large ? scaled("rss") : old.value("rss");
    const auto print = [&](const char* way, const QHash<QString, double>& v, double first,
                           double screen, double all, double rss) {
      std::printf("| %s | %s | %.0f | %.0f | %.0f | %.0f | %.1f / %.1f / %.1f | %.1f / %.1f / "
                  "%.1f |\n",
          row.name, way, first, screen, all, rss, v.value("wheel_median"), v.value("wheel_p99"),
          v.value("wheel_max"), v.value("delay_median"), v.value("delay_p99"),
          v.value("delay_max"));
    };
    print("Jinglerack", now, now.value("first"), now.value("screen"), now.value("all"),
        now.value("rss"));
    print(large ? "today (scaled)" : "today", old, oldFirst, large ? oldFirst : old.value("screen"),
        oldAll, oldRss);
    std::printf("| %s | today / Jinglerack | %.1fx | %.1fx | %.1fx | %.1fx | | |\n", row.name,
        oldFirst / std::max(1.0, now.value("first")),
        (large ? oldFirst : old.value("screen")) / std::max(1.0, now.value("screen")),
        oldAll / std::max(1.0, now.value("all")), oldRss / std::max(1.0, now.value("rss")));
    std::fflush(stdout);
  }
  std::printf("\nTargets: first paint under 500 ms; every picture shown under 10 s (large show) "
              "and 1 s (small show); peak RSS under 300 MB; wheel step under 16 ms.\n");
  return 0;
}
