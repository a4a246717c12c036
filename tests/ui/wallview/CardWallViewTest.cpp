// The wall's events with real mouse and key events: which handlers run, in which order, and
// that a handler deleting cards does not bring the wall down.
#include "WallFixture.h"

#include <QMenu>
#include <QTimer>

using cardwall::Card;
using cardwall::CardWallView;

namespace {

enum class Gesture { Click, DoubleClick, RightPress };
enum class Spot { Caption, AudioItem, Picture, CardMargin, Empty };

struct EventCase {
  const char* name;
  Gesture gesture;
  Spot spot;
  QStringList expected;
};

// Lets gtest print a case by its name rather than by its bytes.
void PrintTo(const EventCase& c, std::ostream* os) {
  *os << c.name;
}

class WallEvents : public WallFixture, public ::testing::WithParamInterface<EventCase> {
 protected:
  // Each signal adds a line of its kind and the card's current index, so the log shows order as
  // well as target. The menu logs "popup" and closes itself on the next turn of the loop, so a
  // right press does not leave the test waiting inside the menu.
  void SetUp() override {
    WallFixture::SetUp();
    const auto logCard = [this](const char* what) {
      return [this, what](
                 Card* card) { log << QStringLiteral("%1 %2").arg(what).arg(wall.indexOf(card)); };
    };
    connect(view.get(), &CardWallView::onCardClick, logCard("click"));
    connect(view.get(), &CardWallView::onCardCaptionClick, logCard("captionClick"));
    connect(view.get(), &CardWallView::onCardDblClick, logCard("dblClick"));
    connect(view.get(), &CardWallView::onCardCaptionDblClick, logCard("captionDblClick"));
    connect(view.get(), &CardWallView::onCardRightClick, logCard("rightClick"));
    connect(view.get(), &CardWallView::onCardItemRightClick, [this](int position, int item) {
      log << QStringLiteral("itemRightClick %1 %2").arg(position).arg(item);
    });
    connect(view.get(), &CardWallView::onKeyDown, [this](int key, Qt::KeyboardModifiers mods) {
      log << QStringLiteral("key %1 %2").arg(key).arg(mods.toInt());
    });
    menu.addAction(QStringLiteral("Créer nouvelle cartouche"));
    view->setPopupMenu(&menu);
    QObject::connect(&menu, &QMenu::aboutToShow, [this] {
      log << QStringLiteral("popup");
      QTimer::singleShot(0, &menu, &QMenu::close);
    });
  }

  // Passing the view as context ties each connection to the view's lifetime.
  template <typename Signal, typename Slot>
  void connect(CardWallView* sender, Signal signal, Slot slot) {
    QObject::connect(sender, signal, sender, slot);
  }

  // CardMargin is 3 pixels inside the bottom-left corner. Empty is 600 pixels below the
  // bottom-right corner, which the test confirms hits no card. The return after the switch is
  // reached only by a value outside the enum.
  QPoint pointOn(Spot spot, int position) const {
    switch (spot) {
    case Spot::Caption:
      return view->captionRect(position).center();
    case Spot::AudioItem:
      return view->itemRect(position, ctiAudioFileName).center();
    case Spot::Picture:
      return view->itemRect(position, ctiLogoPicture).center();
    case Spot::CardMargin:
      return view->cardRect(position).bottomLeft() + QPoint(3, -3);
    case Spot::Empty:
      return view->cardRect(position).bottomRight() + QPoint(0, 600);
    }
    return {};
  }

  // The right press sends press and release as two events, so handlers acting on either one are
  // exercised.
  void perform(Gesture gesture, QPoint point) {
    switch (gesture) {
    case Gesture::Click:
      QTest::mouseClick(viewport(), Qt::LeftButton, {}, point);
      break;
    case Gesture::DoubleClick:
      // What Qt delivers for a double click: press, release, double click, release.
      QTest::mouseClick(viewport(), Qt::LeftButton, {}, point);
      QTest::mouseDClick(viewport(), Qt::LeftButton, {}, point);
      break;
    case Gesture::RightPress:
      QTest::mousePress(viewport(), Qt::RightButton, {}, point);
      QTest::mouseRelease(viewport(), Qt::RightButton, {}, point);
      break;
    }
  }

  QMenu menu;
  QStringList log;
};

// Checking the point first makes a layout change fail as a bad aim rather than as a wrong log.
TEST_P(WallEvents, RaisesTheWallEventsInOrder) {
  const EventCase& c = GetParam();
  const QPoint point = pointOn(c.spot, 1);
  ASSERT_EQ(view->cardAtPoint(point), c.spot == Spot::Empty ? -1 : 1) << "the test aims badly";
  perform(c.gesture, point);
  EXPECT_EQ(joined(log), joined(c.expected)) << c.name;
}

// A click gives the card event and then the caption event; a double click repeats that pair with
// the double-click events after it. A right press gives the card event, then the item event on a
// picture or audio file, then the popup; beside the cards only the popup opens.
INSTANTIATE_TEST_SUITE_P(Gestures, WallEvents,
    ::testing::Values(EventCase { "click on the caption", Gesture::Click, Spot::Caption,
                          { "click 1", "captionClick 1" } },
        EventCase { "click on the picture", Gesture::Click, Spot::Picture, { "click 1" } },
        EventCase { "click beside the cards", Gesture::Click, Spot::Empty, {} },
        EventCase { "double click on the caption", Gesture::DoubleClick, Spot::Caption,
            { "click 1", "captionClick 1", "dblClick 1", "captionDblClick 1" } },
        EventCase { "double click on the picture", Gesture::DoubleClick, Spot::Picture,
            { "click 1", "dblClick 1" } },
        EventCase { "right press on the caption", Gesture::RightPress, Spot::Caption,
            { "rightClick 1", "popup" } },
        EventCase { "right press on the picture", Gesture::RightPress, Spot::Picture,
            { "rightClick 1", QStringLiteral("itemRightClick 1 %1").arg(ctiLogoPicture),
                "popup" } },
        EventCase { "right press on the audio file", Gesture::RightPress, Spot::AudioItem,
            { "rightClick 1", QStringLiteral("itemRightClick 1 %1").arg(ctiAudioFileName),
                "popup" } },
        EventCase { "right press on the card's margin", Gesture::RightPress, Spot::CardMargin,
            { "rightClick 1", "popup" } },
        EventCase {
            "right press beside the cards", Gesture::RightPress, Spot::Empty, { "popup" } }),
    [](const ::testing::TestParamInfo<EventCase>& info) {
      // gtest accepts only letters, digits and underscores in parameter names, so every other
      // character becomes '_'.
      std::string name = info.param.name;
      for (char& ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return name;
    });

TEST_F(WallEvents, KeyPressesReachTheKeyHandlerWithTheirModifiers) {
  view->setFocus();
  QTest::keyClick(view.get(), Qt::Key_F5, Qt::ControlModifier);
  QTest::keyClick(view.get(), Qt::Key_Space);
  // Holding Ctrl is a key press of its own, as on any keyboard.
  const QString ctrl = QString::number(Qt::ControlModifier);
  // The modifiers are logged as their integer value: pressing Ctrl itself arrives with Ctrl set,
  // and Space arrives with 0.
  EXPECT_EQ(joined(log),
      joined({ QStringLiteral("key %1 %2").arg(Qt::Key_Control).arg(ctrl),
          QStringLiteral("key %1 %2").arg(Qt::Key_F5).arg(ctrl),
          QStringLiteral("key %1 0").arg(Qt::Key_Space) }));
  EXPECT_EQ(view->focusPolicy(), Qt::StrongFocus) << "the wall must take the keyboard focus";
}

// The handler deletes card 1 while its click is being handled: only the click is logged, 3 cards
// become 2, and painting still works.
TEST_F(WallEvents, HandlerDeletingTheClickedCardStopsTheCaptionClick) {
  QObject::connect(view.get(), &CardWallView::onCardClick, view.get(),
      [this](Card* card) { wall.deleteAt(wall.indexOf(card)); });
  QTest::mouseClick(viewport(), Qt::LeftButton, {}, view->captionRect(1).center());
  EXPECT_EQ(joined(log), "click 1") << "no event may name a card that is gone";
  EXPECT_EQ(wall.count(), 2);
  screenshot(); // and the wall still paints
}

TEST_F(WallEvents, HandlerClearingTheWallOnRightClickStillOpensTheMenu) {
  QObject::connect(
      view.get(), &CardWallView::onCardRightClick, view.get(), [this] { wall.clear(); });
  // A press alone suffices because the popup follows the card event on the press. It still opens
  // after the handler has emptied the wall.
  QTest::mousePress(viewport(), Qt::RightButton, {}, view->itemRect(2, ctiLogoPicture).center());
  EXPECT_EQ(joined(log), "rightClick 2 | popup");
  EXPECT_EQ(wall.count(), 0);
  screenshot();
}

} // namespace
