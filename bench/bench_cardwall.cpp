// The card wall with 1,000 cards with pictures: how long until it first shows, and how long
// each scroll step (a wheel notch: three lines) takes to paint. Targets: first paint under
// 100 ms, a scroll step under 16 ms (one frame at 60 Hz).
#include "SampleStats.h"
#include "cards/CardSet.h"
#include "cards/CardTemplate.h"
#include "cardwall/CardWall.h"
#include "picture/PictureLoader.h"
#include "wallview/CardWallView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QScrollBar>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr int kCards = 1000;

// A few 400 × 300 photographs-like pictures, written as JPEG and BMP and read back through the
// program's decoders, as a card file load would.
std::vector<QImage> makePictures(const QString& dir) {
  std::vector<QImage> pictures;
  for (int i = 0; i < 4; ++i) {
    QImage image(400, 300, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x)
        image.setPixel(x, y, qRgb((x + i * 60) % 256, (y * 2) % 256, (x * y / 64 + i * 40) % 256));
    const bool jpeg = i % 2 == 0;
    const QString path = dir + QStringLiteral("/picture%1.%2").arg(i).arg(jpeg ? "jpg" : "bmp");
    image.save(path, jpeg ? "JPEG" : "BMP");
    pictures.push_back(jpeg ? picture::loadJpeg(path) : picture::loadBmp(path));
  }
  return pictures;
}

double msSince(const QElapsedTimer& timer) {
  return timer.nsecsElapsed() / 1e6;
}

} // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  QTemporaryDir dir;
  const std::vector<QImage> pictures = makePictures(dir.path());

  cardwall::CardWall wall;
  wall.setTemplate(CardTemplateItems());
  wall.beginUpdate();
  for (int i = 0; i < kCards; ++i) {
    cardwall::Card* card = wall.append();
    card->setCaption(QStringLiteral("Cartouche %1").arg(i + 1));
    card->setItemText(
        ctiAudioFileName, QStringLiteral("/home/regie/sons/spectacle/jingle-%1.wav").arg(i));
    card->setItemText(ctiTrigEventTypeStr, QStringLiteral("Click, Midi: Canal 1, Note 60 (Do 3)"));
    // Each card gets a picture of its own, as if loaded from its own file.
    const QImage own = pictures[i % pictures.size()].copy();
    card->setItemPicture(ctiLogoPicture, &own);
  }
  wall.endUpdate();
  wall.selectOnly(0);

  std::printf("## Card wall\n\n%d cards with 400x300 pictures, viewport 1024x768.\n\n", kCards);
  std::printf("| Measure | Median (ms) | p99 (ms) | Max (ms) | Target (ms) |\n");
  std::printf("|---|---|---|---|---|\n");

  // First paint: from creating the widget to the first frame of its viewport.
  std::vector<double> firstPaints;
  for (int run = 0; run < 5; ++run) {
    QElapsedTimer timer;
    timer.start();
    cardwall::CardWallView view(&wall);
    view.resize(1024, 768);
    view.show();
    view.viewport()->grab();
    firstPaints.push_back(msSince(timer));
  }
  const SampleStats first = statsOf(firstPaints);
  std::printf("| First paint | %.2f | %.2f | %.2f | 100 |\n", first.median, first.p99, first.max);

  // Scroll steps, top to bottom: each reveals cards whose pictures are not scaled yet.
  for (const int linesPerStep : { 3, 0 }) {
    cardwall::CardWallView view(&wall);
    view.resize(1024, 768);
    view.show();
    view.viewport()->grab();
    QScrollBar* bar = view.verticalScrollBar();
    const int step = linesPerStep > 0 ? linesPerStep * bar->singleStep() : bar->pageStep();
    std::vector<double> steps;
    while (bar->value() < bar->maximum()) {
      QElapsedTimer timer;
      timer.start();
      bar->setValue(bar->value() + step);
      view.viewport()->grab();
      steps.push_back(msSince(timer));
    }
    const SampleStats s = statsOf(steps);
    std::printf("| Scroll step, %s (%zu steps) | %.2f | %.2f | %.2f | 16 |\n",
        linesPerStep > 0 ? "wheel notch" : "page", steps.size(), s.median, s.p99, s.max);
  }
  return 0;
}
