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
#include "BenchPhotos.h"
#include "SampleStats.h"
#include "cards/CardFile.h"
#include "cards/CardSet.h"
#include "cards/CardTemplate.h"
#include "picture/PictureCache.h"
#include "picture/PictureLoader.h"
#include "wallview/CardWallView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QScrollBar>
#include <QTimer>
#include <QWheelEvent>
#include <cstdio>
#include <vector>

namespace {

using benchphotos::kBigShow;
using benchphotos::kDistinct;
using benchphotos::kPhoto;
constexpr int kOldWaySample = 40; // cards of the large show decoded today's way
constexpr int kScreensPaged = 10; // screens paged through, each shown whole before the next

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

// Counts the paints of a widget as the event loop delivers them.
class PaintWatch : public QObject {
 public:
  explicit PaintWatch(QWidget* widget) { widget->installEventFilter(this); }
  int paints = 0;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++paints;
    return false;
  }
};

// One notch of the mouse wheel over the wall, and the paint it causes, into the window's own
// backing store as the event loop would paint it.
void wheelNotch(cardwall::CardWallView& view, bool down) {
  QWidget* viewport = view.viewport();
  const QPointF at(viewport->width() / 2.0, viewport->height() / 2.0);
  QWheelEvent wheel(at, viewport->mapToGlobal(at), QPoint(), QPoint(0, down ? -120 : 120),
      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
  QCoreApplication::sendEvent(viewport, &wheel);
  viewport->repaint();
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
  const double started = nowMs();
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
  PaintWatch watch(view.viewport());
  view.resize(1024, 768);
  view.show();
  while (watch.paints == 0)
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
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

  // Serves events until every picture of the screen is shown, waiting in the event loop as the
  // program does (a loop polling for events would take a processor from the decoders).
  const auto waitForScreen = [&] {
    for (;;) {
      while (view.picturesPending() > 0)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
      QCoreApplication::processEvents();
      view.viewport()->repaint();
      if (view.picturesMissingInLastPaint() == 0) return;
    }
  };
  std::vector<double> wheelSteps;
  std::vector<double> loadingSteps; // taken while pictures were being decoded
  const auto notch = [&](bool down) {
    const bool loading = view.picturesPending() > 0;
    QElapsedTimer step;
    step.start();
    wheelNotch(view, down);
    const double ms = step.nsecsElapsed() / 1e6;
    wheelSteps.push_back(ms);
    if (loading) loadingSteps.push_back(ms);
  };

  // Wheel notches while the first screen's pictures are still decoding, then back to the top.
  QScrollBar* bar = view.verticalScrollBar();
  for (int i = 0; i < 20; ++i) {
    notch(i < 10);
    QCoreApplication::processEvents();
  }
  bar->setValue(0);
  waitForScreen();
  const double screenShown = nowMs();

  // Notch by notch through the next screens, each screen's pictures all shown before the next.
  const int lastValue = std::min(bar->maximum(), kScreensPaged * bar->pageStep());
  int nextScreen = bar->pageStep();
  while (bar->value() < lastValue) {
    notch(true);
    QCoreApplication::processEvents();
    if (bar->value() >= nextScreen || bar->value() >= lastValue) {
      waitForScreen();
      nextScreen += bar->pageStep();
    }
  }
  waitForScreen();
  const double allShown = nowMs();
  probe.stop();

  const SampleStats wheel = statsOf(wheelSteps);
  const SampleStats loading = statsOf(loadingSteps);
  const SampleStats delay = statsOf(timerDelays);
  std::printf("decoded %d\n", picture::PictureCache::shared().count());
  std::printf("read %.1f\n", loaded - started);
  std::printf("cards %d\nloaded %.1f\nfirst %.1f\nscreen %.1f\nall %.1f\nrss %lld\n"
              "wheel_median %.2f\nwheel_p99 %.2f\nwheel_max %.2f\nloading_steps %zu\n"
              "loading_p99 %.2f\ndelay_median %.2f\ndelay_p99 %.2f\ndelay_max %.2f\n",
      set.lstCards.count(), loaded, firstPaint, screenShown, allShown, peakRssKiB() / 1024,
      wheel.median, wheel.p99, wheel.max, loadingSteps.size(), loading.p99, delay.median, delay.p99,
      delay.max);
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
  QString self;
  benchphotos::Shows shows;
  {
    QApplication app(argc, argv);
    self = QCoreApplication::applicationFilePath();
    shows = benchphotos::makeShows();
  }
  const QString& big = shows.big;
  const QString& small = shows.small;

  std::printf("## Pictures at scale\n\n"
              "Cards with %dx%d JPEG photos, window 1024x768 (9 cards a screen), decoding on %d "
              "threads. Large show: %d cards, %d photos of their own and %d sharing one; small "
              "show: %d cards sharing one photo. %s\n\n"
              "Times in ms from the start of the process, except the card file's read (the "
              "card file's load: each picture's header read, and today also its whole decode); "
              "each run is a process of its own. A "
              "wheel step is one notch of the wheel sent to the wall and the paint it causes; "
              "the steps are taken while the first screen's pictures decode and while paging "
              "through %d screens, each shown whole before the next. \"Today\" decodes every "
              "card's picture whole on the user-interface thread while the file loads; on the "
              "large show it runs on the first %d cards and its times and memory are scaled to "
              "%d cards.\n\n",
      kPhoto.width(), kPhoto.height(), 2, kBigShow, kDistinct, kDistinct, benchphotos::kSmallShow,
      qPrintable(benchphotos::howPhotosDiffer()), kScreensPaged, kOldWaySample, kBigShow);
  std::printf(
      "| Show | Way | Card file read | First paint | First screen shown | Every picture of %d "
      "screens shown | "
      "Peak RSS (MB) | Wheel step median / p99 / max | Steps while decoding: n, p99 | 10 ms "
      "timer late, median / p99 / max |\n|---|---|---|---|---|---|---|---|---|---|\n",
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
    const auto print = [&](const char* way, const QHash<QString, double>& v, double read,
                           double first, double screen, double all, double rss) {
      std::printf(
          "| %s | %s | %.0f | %.0f | %.0f | %.0f | %.0f | %.1f / %.1f / %.1f | %.0f, %.1f | "
          "%.1f / %.1f / %.1f |\n",
          row.name, way, read, first, screen, all, rss, v.value("wheel_median"),
          v.value("wheel_p99"), v.value("wheel_max"), v.value("loading_steps"),
          v.value("loading_p99"), v.value("delay_median"), v.value("delay_p99"),
          v.value("delay_max"));
    };
    print("Jinglerack", now, now.value("read"), now.value("first"), now.value("screen"),
        now.value("all"), now.value("rss"));
    print(large ? "today (scaled)" : "today", old, large ? scaled("read") : old.value("read"),
        oldFirst, large ? oldFirst : old.value("screen"), oldAll, oldRss);
    std::printf("| %s | today / Jinglerack | | %.1fx | %.1fx | %.1fx | %.1fx | | | |\n", row.name,
        oldFirst / std::max(1.0, now.value("first")),
        (large ? oldFirst : old.value("screen")) / std::max(1.0, now.value("screen")),
        oldAll / std::max(1.0, now.value("all")), oldRss / std::max(1.0, now.value("rss")));
    std::fflush(stdout);
  }
  std::printf("\nTargets: first paint under 500 ms; every picture shown under 10 s (large show) "
              "and 1 s (small show); peak RSS under 300 MB; wheel step under 16 ms.\n");
  return 0;
}
