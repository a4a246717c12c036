// What the program relies on from the wall's model: items read back as written, deleting moves
// the later cards up without losing the selection, selecting outside the wall is harmless.
#include "cards/CardSet.h"
#include "cards/CardTemplate.h"
#include "cardwall/CardWall.h"

#include <gtest/gtest.h>

using cardwall::Card;
using cardwall::CardWall;

namespace {

class CardWallModel : public ::testing::Test {
 protected:
  void SetUp() override {
    // The template goes in before any card is appended, so every test starts from the same four
    // cards captioned A, B, C and D at indexes 0 to 3.
    wall.setTemplate(CardTemplateItems());
    for (const char* name : { "A", "B", "C", "D" })
      wall.append()->setCaption(name);
  }
  // Collects the captions in wall order, so a single comparison checks both which cards remain
  // after a delete and their order.
  QStringList captions() const {
    QStringList list;
    for (int i = 0; i < wall.count(); ++i)
      list << wall.cardAt(i)->caption();
    return list;
  }
  CardWall wall;
};

TEST_F(CardWallModel, ItemsReadBackInTheFormWritten) {
  Card* card = wall.cardAt(0);
  card->setItemBool(ctiTrigEventMidiIn, true); // declared as text
  card->setItemInt(ctiTrigEventMidiChannel, 16);
  card->setItemText(ctiAudioFileName, QStringLiteral("/sons/générique.wav"));
  card->setItemBool(ctiTrigEventClick, false);
  EXPECT_TRUE(card->itemBool(ctiTrigEventMidiIn)) << "MIDI trigger switched on should read back on";
  EXPECT_EQ(card->itemInt(ctiTrigEventMidiChannel), 16);
  EXPECT_EQ(card->itemText(ctiAudioFileName), QStringLiteral("/sons/générique.wav"));
  EXPECT_FALSE(card->itemBool(ctiTrigEventClick));
  // Writing false after true checks that this item follows each write and does not stay on once it
  // has been switched on.
  card->setItemBool(ctiTrigEventMidiIn, false);
  EXPECT_FALSE(card->itemBool(ctiTrigEventMidiIn))
      << "MIDI trigger switched off should read back off";
}

TEST_F(CardWallModel, PictureItemHoldsACopyAndNoneClearsIt) {
  QImage picture(8, 8, QImage::Format_RGB32);
  picture.fill(Qt::red);
  // The card gets only a pointer; filling the original blue afterwards shows whether the card kept
  // its own pixels.
  wall.cardAt(0)->setItemPicture(ctiLogoPicture, &picture);
  picture.fill(Qt::blue);
  EXPECT_EQ(wall.cardAt(0)->itemPicture(ctiLogoPicture).pixelColor(0, 0), QColor(Qt::red))
      << "the card's picture must not follow later changes of the picture it was given";
  // A null pointer is the way to clear the picture; the item then reads back as a null image.
  wall.cardAt(0)->setItemPicture(ctiLogoPicture, nullptr);
  EXPECT_TRUE(wall.cardAt(0)->itemPicture(ctiLogoPicture).isNull());
}

TEST_F(CardWallModel, DeletingMovesLaterCardsUpAndKeepsTheSelectedCard) {
  // C is held by pointer before B at index 1 goes, so C's move from index 2 to 1 and the selection
  // can both be checked against the same card.
  Card* c = wall.cardAt(2);
  wall.selectOnly(2);
  wall.deleteAt(1);
  EXPECT_EQ(captions(), QStringList({ "A", "C", "D" }));
  EXPECT_EQ(wall.indexOf(c), 1);
  EXPECT_EQ(wall.selectedIndex(), 1) << "the selection should stay on card C";
  EXPECT_EQ(wall.selectedCard(), c);

  // Index 1 now holds C, the selected card, so the selection must end empty rather than pass to D.
  wall.deleteAt(1); // the selected card itself
  EXPECT_EQ(captions(), QStringList({ "A", "D" }));
  EXPECT_EQ(wall.selectedIndex(), -1) << "a deleted card cannot stay selected";
  EXPECT_EQ(wall.selectedCard(), nullptr);
}

TEST_F(CardWallModel, AtMostOneCardIsSelectedAndOutsideTheWallIsHarmless) {
  wall.markSelected(0);
  // Marking 2 after 0 leaves only 2 selected, so the selection is one index and not a set.
  wall.markSelected(2);
  EXPECT_EQ(wall.selectedIndex(), 2);
  // Index 4 equals the count, one past D at 3, so it is as far outside as -1.
  wall.markSelected(4); // outside: ignored
  wall.markSelected(-1);
  EXPECT_EQ(wall.selectedCard(), wall.cardAt(2)) << "marking outside the wall must change nothing";
  // Unlike markSelected, selectOnly with an outside index still drops the card selected before.
  wall.selectOnly(4); // outside: nothing selected
  EXPECT_EQ(wall.selectedIndex(), -1);
  EXPECT_EQ(wall.selectedCard(), nullptr);
  // clearSelection is tried from a real selection at index 3, not from an empty one.
  wall.selectOnly(3);
  wall.clearSelection();
  EXPECT_EQ(wall.selectedCard(), nullptr);
}

} // namespace
