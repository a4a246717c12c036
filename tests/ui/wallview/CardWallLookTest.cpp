// The wall's look where it carries meaning: the background, the selected and being-edited
// caption bars, the picture sizing, and cards laid out in columns with scrolling.
#include "WallFixture.h"
#include "base/uRes.h"
#include "cards/TrigEventSummary.h"
#include "dialogs/AppFonts.h"
#include "wallview/CardWallLayout.h"

#include <QApplication>
#include <QFontInfo>
#include <QFontMetrics>
#include <QScrollBar>
#include <algorithm>

using cardwall::PictureSizing;

namespace {

// Compares red, green and blue separately and ignores alpha. For example, (0x8A,0xF5,0xFF) is near
// (0x80,0xFF,0xFF), since the differences are 10, 10 and 0.
bool near(QColor actual, QColor expected) {
  constexpr int tolerance = 12; // gradients and smoothing move a colour a little
  return std::abs(actual.red() - expected.red()) <= tolerance
      && std::abs(actual.green() - expected.green()) <= tolerance
      && std::abs(actual.blue() - expected.blue()) <= tolerance;
}

class WallLook : public WallFixture { };

// The top and bottom rows are sampled at that column to read both ends of the gradient.
TEST_F(WallLook, BackgroundRunsFromAquaAtTheTopToBlueAtTheBottom) {
  const QImage image = screenshot();
  const int x = view->cardRect(2).right() + 300; // beside the cards, before the column line
  EXPECT_PRED2(near, image.pixelColor(x, 0), QColor(0x80, 0xFF, 0xFF));
  EXPECT_PRED2(near, image.pixelColor(x, image.height() - 1), QColor(0x80, 0x80, 0xFF));
}

TEST_F(WallLook, SelectedAndEditedCardsHaveTheirCaptionBars) {
  // Points 4 pixels in and one row inside the top and bottom edges read the gradient's ends rather
  // than the border. The exact corner is checked separately as the dark red border.
  const QPoint barTop = view->captionRect(1).topLeft() + QPoint(4, 1);
  const QPoint barBottom = view->captionRect(1).bottomLeft() + QPoint(4, -1);
  const QColor normal = screenshot().pixelColor(barTop);
  EXPECT_PRED2(near, normal, QGuiApplication::palette().button().color());

  // Selection turns the bar orange to red; editing, set afterwards, turns it magenta to purple and
  // paints the card's margin in the palette's tool-tip colour.
  wall.selectOnly(1);
  QImage image = screenshot();
  EXPECT_PRED2(near, image.pixelColor(barTop), QColor(0xFF, 0x80, 0x40));
  EXPECT_PRED2(near, image.pixelColor(barBottom), QColor(0xFF, 0x00, 0x00));
  EXPECT_EQ(image.pixelColor(view->captionRect(1).topLeft()), QColor(0x80, 0x00, 0x00))
      << "the selected caption bar has a dark red border";

  wall.setEditingIndex(1);
  image = screenshot();
  EXPECT_PRED2(near, image.pixelColor(barTop), QColor(0xFF, 0x00, 0xFF));
  EXPECT_PRED2(near, image.pixelColor(barBottom), QColor(0xFF, 0x00, 0x80));
  EXPECT_EQ(image.pixelColor(view->cardRect(1).bottomLeft() + QPoint(3, -3)),
      QGuiApplication::palette().toolTipBase().color())
      << "the card being edited has the tool-tip background";
}

// A desktop's dark theme: light text on dark buttons and windows.
QPalette darkPalette() {
  QPalette dark;
  dark.setColor(QPalette::Window, QColor(0x35, 0x35, 0x35));
  dark.setColor(QPalette::WindowText, QColor(0xEE, 0xEE, 0xEE));
  dark.setColor(QPalette::Base, QColor(0x20, 0x20, 0x20));
  dark.setColor(QPalette::Text, QColor(0xEE, 0xEE, 0xEE));
  dark.setColor(QPalette::Button, QColor(0x30, 0x30, 0x30));
  dark.setColor(QPalette::ButtonText, QColor(0xEE, 0xEE, 0xEE));
  dark.setColor(QPalette::ToolTipBase, QColor(0x40, 0x40, 0x20));
  dark.setColor(QPalette::ToolTipText, QColor(0xEE, 0xEE, 0xEE));
  return dark;
}

// Returns the lowest grey level over the rectangle, edges included; an empty rectangle gives 255.
int darkestGrey(const QImage& image, const QRect& area) {
  int darkest = 255;
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x)
      darkest = std::min(darkest, qGray(image.pixel(x, y)));
  return darkest;
}

TEST_F(WallLook, CaptionIsBlackOnALightBar) {
  const QImage image = screenshot();
  const QRect caption = view->captionRect(0);
  EXPECT_GT(qGray(image.pixel(caption.topLeft() + QPoint(2, 1))), 200) << "a light caption bar";
  // Trimming one pixel on each side keeps the border out of the search for dark letter pixels.
  EXPECT_LT(darkestGrey(image, caption.adjusted(1, 1, -1, -1)), 64) << "with dark letters";
}

// Card 1 is selected and card 2 edited, so all three looks are compared. qWait(0) lets the palette
// change reach the view before the second screenshot. The palette is restored before any check, so
// a failure cannot leave the dark theme for later tests.
TEST_F(WallLook, ADarkDesktopThemeLeavesEveryCardAsItIs) {
  wall.selectOnly(1);
  wall.setEditingIndex(2);
  const QImage lightTheme = screenshot();
  const QPalette before = QApplication::palette();
  QApplication::setPalette(darkPalette());
  QTest::qWait(0);
  const QImage darkTheme = screenshot();
  QApplication::setPalette(before);
  for (int position = 0; position < 3; ++position) {
    const QRect card = view->cardRect(position);
    EXPECT_EQ(darkTheme.copy(card), lightTheme.copy(card))
        << "card " << position << " looks different with a dark theme";
  }
}

struct SizingCase {
  const char* name;
  PictureSizing sizing;
  QPoint inside; // offset in the picture box, from its top left
  bool picture; // whether the picture covers that point
};

class PictureSizingLook : public WallFixture, public ::testing::WithParamInterface<SizingCase> { };

// The fixture's picture is 60 × 40 in a box 222 pixels wide.
TEST_P(PictureSizingLook, PictureCoversWhatItsSizingSays) {
  wall.setPictureSizing(ctiLogoPicture, GetParam().sizing);
  const QRect box = view->itemRect(0, ctiLogoPicture);
  const QColor seen = screenshot().pixelColor(box.topLeft() + GetParam().inside);
  EXPECT_EQ(near(seen, QColor(Qt::darkGreen)), GetParam().picture) << GetParam().name;
}

// The 60 × 40 picture in a 222-wide box: natural size centred leaves it from x 81 to 141 and y 0
// to 39, so (111,35) is covered and (5,5) is not. Keeping proportions scales it to 222 × 222·40/60
// = 148 rows (0 to 147), so y 140 is covered and y 149 is not.
INSTANTIATE_TEST_SUITE_P(Sizings, PictureSizingLook,
    ::testing::Values(SizingCase { "natural size keeps 60 x 40, centred at the top",
                          PictureSizing::Natural, QPoint(111, 35), true },
        SizingCase { "natural size leaves the box's corner empty", PictureSizing::Natural,
            QPoint(5, 5), false },
        SizingCase {
            "stretched fills the whole box", PictureSizing::Stretch, QPoint(3, 145), true },
        SizingCase { "stretched keeping proportions is 222 x 148", PictureSizing::StretchKeepRatio,
            QPoint(3, 140), true },
        SizingCase { "stretched keeping proportions is 222 x 148, not taller",
            PictureSizing::StretchKeepRatio, QPoint(3, 149), false }));

// The fixture holds three cards and 97 are added, making 100. At 34 cards a column they take three
// columns of 34, 34 and 32, so card 34 heads the second column.
TEST_F(WallLook, CardsFlowTopToBottomInColumnsAndScroll) {
  EXPECT_EQ(view->cardRect(1).left(), view->cardRect(0).left());
  EXPECT_GT(view->cardRect(1).top(), view->cardRect(0).bottom()) << "card 1 goes under card 0";
  EXPECT_EQ(view->cardRect(0).width(), 240);

  for (int i = 0; i < 97; ++i)
    wall.append()->setCaption(QStringLiteral("Carte"));
  EXPECT_GT(view->verticalScrollBar()->maximum(), 0) << "100 cards do not fit: the wall scrolls";
  EXPECT_EQ(view->cardRect(34).left() - view->cardRect(0).left(), 282)
      << "three columns of 34 cards, 280 pixels wide with 2-pixel lines between them";
  // Hit-testing after the scroll must still find card 99, so cardAtPoint takes the scroll offset
  // into account.
  view->ensureVisible(99);
  EXPECT_TRUE(viewport()->rect().contains(view->cardRect(99))) << "the last card can be shown";
  EXPECT_EQ(view->cardAtPoint(view->cardRect(99).center()), 99);
}

} // namespace

namespace {

// The card's trigger line must show its key: every summary the editor can produce fits the
// value box whole in the program's font, which is Liberation Sans, as narrow as the layout's.
TEST(WallText, EveryTriggerSummaryFitsItsBoxWhole) {
  const QFont font = appfonts::sans(11);
  EXPECT_EQ(QFontInfo(font).family(), "Liberation Sans") << "fonts-liberation is missing";
  const QFontMetrics metrics(font);
  using Layout = cardwall::CardWallLayout;
  // The value box is the card width minus the margins on both sides, minus the label column and
  // one pixel more.
  const int valueWidth = Layout::kCardWidth - 2 * Layout::kCardMargin - Layout::kLabelWidth - 1;
  EXPECT_LE(metrics.horizontalAdvance(QString::fromUtf8("Déclenchement")), Layout::kLabelWidth);
  // Every combination of the three flags is tried with every keyboard shortcut, eight summaries
  // for each key.
  for (const bool click : { false, true })
    for (const bool dbl : { false, true })
      for (const bool midi : { false, true })
        for (const QString& key : uRes::kKeyboardShortcuts) {
          const QString summary = CardTrigEventGetTypeStr(true, key, click, dbl, midi);
          EXPECT_LE(metrics.horizontalAdvance(summary), valueWidth) << summary.toStdString();
        }
}

} // namespace
