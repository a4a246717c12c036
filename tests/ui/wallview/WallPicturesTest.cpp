// Pictures held as files appear on the wall once decoded off the user-interface thread, at the
// size of their box; the wall paints at once meanwhile, and a card whose picture changes shows
// the new one.
#include "PictureFixtures.h"
#include "cards/CardSet.h"
#include "cards/CardTemplate.h"
#include "cardwall/CardWall.h"
#include "picture/PictureCache.h"
#include "wallview/CardWallView.h"

#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace {

using cardwall::PictureSizing;

// Checks that a picture given to a card as a file path shows on the wall only once it is decoded,
// at the sizing chosen for its box, and that the wall still paints while it waits. Each test
// starts from a cleared shared picture cache and a wall of two captioned cards shown at 900 by
// 700. Photos are written as JPEGs into a temporary folder that lives as long as the fixture.
// settled() repeats grabs until the view reports nothing pending or missing. Pixels are then
// sampled at offsets inside a card's picture box and compared with a tolerance.
class WallPictures : public ::testing::Test {
 protected:
  void SetUp() override {
    // Emptied so that no picture decoded by an earlier test is already in the shared cache.
    picture::PictureCache::shared().clear();
    wall.setTemplate(CardTemplateItems());
    for (int i = 0; i < 2; ++i) {
      cardwall::Card* card = wall.append();
      card->setCaption(QStringLiteral("Carte %1").arg(i));
    }
    view = std::make_unique<cardwall::CardWallView>(&wall);
    view->resize(900, 700);
    view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
  }
  // Writes a JPEG of the given size with the quadrants pattern and returns its path. It uses
  // EXPECT rather than ASSERT because gtest's fatal assertions only work in functions that return
  // void.
  QString photo(const char* name, QSize size) {
    const QString path = dir.filePath(QString::fromLatin1(name));
    EXPECT_TRUE(writeJpeg(path, size, quadrants(size), 95));
    return path;
  }
  // Paints until no picture of the screen waits for its decoding.
  QImage settled() {
    // Up to 500 tries, 10 ms apart, so about five seconds of waiting before it fails. The grab
    // comes before the check because painting is what asks for the pictures, and the counters then
    // describe that very paint, so the shot returned is one where nothing was missing.
    for (int i = 0; i < 500; ++i) {
      const QImage shot = view->viewport()->grab().toImage();
      if (view->picturesPending() == 0 && view->picturesMissingInLastPaint() == 0) return shot;
      QTest::qWait(10);
    }
    ADD_FAILURE() << "the pictures never showed";
    return {};
  }
  // Reads the pixel at an offset from the top left corner of a card's picture box.
  QColor at(const QImage& shot, int card, QPoint inBox) const {
    return shot.pixelColor(view->itemRect(card, ctiLogoPicture).topLeft() + inBox);
  }
  // Each channel may differ by less than 40, because JPEG compression does not keep colours exact.
  // For example, a red of 255 read back as 230 still counts.
  static bool near(QColor a, QColor b) {
    return std::abs(a.red() - b.red()) < 40 && std::abs(a.green() - b.green()) < 40
        && std::abs(a.blue() - b.blue()) < 40;
  }

  QTemporaryDir dir;
  cardwall::CardWall wall;
  std::unique_ptr<cardwall::CardWallView> view;
};

TEST_F(WallPictures, APhotoShowsAtItsBoxSizeOnceDecoded) {
  const QString large = photo("large.jpg", { 2400, 1800 });
  // The photo is 2400 by 1800, far larger than the box. At natural size the box shows only the
  // photo's top left, so even a point near the box's bottom right is red. Stretched, the box's
  // bottom right corner maps to the photo's white quarter. With proportions kept, a point 20
  // pixels right of the box's middle, near its top, lies in the green quarter.
  const QRect box = view->itemRect(0, ctiLogoPicture);
  struct Case {
    const char* what;
    PictureSizing sizing;
    QPoint point;
    QColor colour;
  };
  // The photo's top left quarter is red, its top right green, its bottom right white.
  const Case cases[] = {
    { "natural: the top left part", PictureSizing::Natural, { box.width() - 2, box.height() - 2 },
        Qt::red },
    { "stretched: the whole photo in the box", PictureSizing::Stretch,
        { box.width() - 4, box.height() - 4 }, Qt::white },
    { "proportions kept: the whole photo, centred across", PictureSizing::StretchKeepRatio,
        { box.width() / 2 + 20, 10 }, Qt::green },
  };
  for (const Case& c : cases) {
    wall.setPictureSizing(ctiLogoPicture, c.sizing);
    wall.cardAt(0)->setItemPictureFile(ctiLogoPicture, large);
    // Grabbed right after the path is set, before any decoding can finish, so the paint must not
    // wait for the decoder.
    const QImage first = view->viewport()->grab().toImage();
    EXPECT_FALSE(first.isNull()) << c.what << ": the wall paints before the photo is decoded";
    const QImage shot = settled();
    EXPECT_TRUE(near(at(shot, 0, c.point), c.colour))
        << c.what << ": found " << at(shot, 0, c.point).name().toStdString();
  }
}

TEST_F(WallPictures, ANewPictureReplacesTheOneBeingDecoded) {
  const QString first = photo("first.jpg", { 3000, 2000 });
  const QString second = dir.filePath("second.jpg");
  // The row callback fills each row's 300 pixels with pure blue, so the whole picture is blue.
  ASSERT_TRUE(writeJpeg(second, { 300, 200 }, [](int, unsigned char* rgb) {
    for (int x = 0; x < 300; ++x, rgb += 3)
      rgb[0] = 0, rgb[1] = 0, rgb[2] = 255;
  }));
  wall.setPictureSizing(ctiLogoPicture, PictureSizing::Stretch);
  wall.cardAt(1)->setItemPictureFile(ctiLogoPicture, first);
  // This grab makes the wall ask for the 3000 by 2000 photo, so the second path is set while the
  // first is still being decoded.
  view->viewport()->grab(); // asks for the first picture
  wall.cardAt(1)->setItemPictureFile(ctiLogoPicture, second);
  const QImage shot = settled();
  EXPECT_TRUE(near(at(shot, 1, { 5, 5 }), Qt::blue)) << "the card shows its new picture";
  // An empty path removes the picture, so the sampled pixel must no longer be blue.
  wall.cardAt(1)->setItemPictureFile(ctiLogoPicture, QString());
  const QImage cleared = settled();
  EXPECT_FALSE(near(at(cleared, 1, { 5, 5 }), Qt::blue)) << "a cleared picture leaves the box";
}

TEST_F(WallPictures, ADamagedPhotoShowsNothing) {
  const QString damaged = photo("damaged.jpg", { 1600, 1200 });
  QFile file(damaged);
  ASSERT_TRUE(file.open(QIODevice::ReadWrite));
  // Cutting the file to half its length leaves a JPEG that cannot be decoded whole.
  file.resize(file.size() / 2);
  file.close();
  wall.setPictureSizing(ctiLogoPicture, PictureSizing::Natural);
  // Settled once before any picture is set, to serve as the reference for an empty box.
  const QImage empty = settled();
  wall.cardAt(0)->setItemPictureFile(ctiLogoPicture, damaged);
  const QImage shot = settled();
  EXPECT_EQ(at(shot, 0, { 5, 5 }), at(empty, 0, { 5, 5 })) << "the box stays empty";
}

} // namespace
