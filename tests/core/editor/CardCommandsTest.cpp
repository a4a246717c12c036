// The card set's side of "Créer", "Modifier" and "Supprimer": what reaches the wall, the
// current card, the modified flag and the title.
#include "editor/CardCommands.h"

#include "ScriptedDialogs.h"
#include "cards/CardSet.h"
#include "cards/CardTemplate.h"
#include "commands/AppActions.h"

#include <QImage>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// The fixture builds the actions and the title spy on the set declared before them, so both watch
// that one set from the start; titleChanges counts only what each test itself triggers.
struct CardCommandsFixture : ::testing::Test {
  CardSet set;
  AppActions actions { set };
  QSignalSpy titleChanges { &set, &CardSet::titleChanged };

  // Appends one card per name, in list order, giving each its caption and selecting none, so
  // CurrentCard stays null until a test calls Card_Select.
  void addCards(const QStringList& names) {
    for (const QString& name : names)
      set.lstCards.append()->setCaption(name);
  }
  // Reads the captions in wall position order, so a deletion shows up as the later cards moving
  // one place up.
  QStringList captions() const {
    QStringList result;
    for (int i = 0; i < set.lstCards.count(); ++i)
      result << set.lstCards.cardAt(i)->caption();
    return result;
  }
};

} // namespace

// Card 0 is selected first so the test shows that Card_New appends at the end rather than beside
// the current card. It also shows the new card taking over as current, index and wall selection
// together.
TEST_F(CardCommandsFixture, NewAppendsABlankCurrentCardAndMarksTheSetModified) {
  addCards({ "A", "B" });
  set.Card_Select(set.lstCards.cardAt(0));
  Card_New(set);

  ASSERT_EQ(set.lstCards.count(), 3);
  cardwall::Card* card = set.lstCards.cardAt(2);
  EXPECT_EQ(set.CurrentCard, card) << "the new card is current";
  EXPECT_EQ(set.CurrentCardIndex, 2);
  EXPECT_EQ(set.lstCards.selectedIndex(), 2);
  EXPECT_TRUE(card->caption().isEmpty());
  EXPECT_TRUE(card->itemBool(ctiTrigEventKeyboard));
  EXPECT_TRUE(card->itemBool(ctiTrigEventClick));
  EXPECT_FALSE(card->itemBool(ctiTrigEventDblClickNeeded));
  EXPECT_TRUE(card->itemBool(ctiTrigEventMidiIn));
  EXPECT_EQ(card->itemInt(ctiTrigEventMidiNote), 0);
  EXPECT_TRUE(set.Cards.Modified);
  EXPECT_EQ(titleChanges.count(), 1) << "the title shows the new count";
  EXPECT_TRUE(actions.ActCardEdit->isEnabled());
}

// The logo is written as a real 8x6 image file so Card_SetParams has something to load. The card
// is then given a different in-memory picture so the test can tell that picture was replaced
// rather than kept.
TEST_F(CardCommandsFixture, SetParamsCopiesTheScratchCardOntoTheCurrentCard) {
  QTemporaryDir dir;
  const QString bmp = dir.filePath("logo.bmp");
  QImage picture(8, 6, QImage::Format_RGB32);
  picture.fill(Qt::blue);
  ASSERT_TRUE(picture.save(bmp));
  addCards({ "A", "Old" });
  cardwall::Card* card = set.lstCards.cardAt(1);
  card->setItemPicture(ctiLogoPicture, &picture);
  set.Card_Select(card);

  // CardTmp is the scratch card Card_SetParams copies from; it is reset to a default TCard so no
  // earlier field leaks into the copy.
  TCard& tmp = set.Cards.CardTmp;
  tmp = TCard {};
  tmp.CardName = "Générique";
  tmp.Rem1 = "r1";
  tmp.Rem2 = "r2";
  tmp.AudioFileName = "/show/generique.wav";
  tmp.LogoFileName = bmp;
  tmp.TrigEventKeyboard = true;
  tmp.TrigEventKeyboardShortcut = "CTRL+F3";
  tmp.TrigEventClick = true;
  tmp.TrigEventDblClickNeeded = true;
  tmp.TrigEventMidiIn = false;
  tmp.TrigEventMidiInChannel = 10;
  tmp.TrigEventMidiInNote = 36;
  // The summary text is set by hand and checked back unchanged, so Card_SetParams is shown to copy
  // it rather than rebuild it from the trigger flags.
  tmp.TrigEventTypeStr = "DblClk + CTRL+F3";
  Card_SetParams(set, set.CurrentCard);

  EXPECT_EQ(card->caption(), "Générique");
  EXPECT_EQ(card->itemText(ctiCardName), "") << "item 0 stays empty";
  EXPECT_EQ(card->itemText(ctiRem1), "r1");
  EXPECT_EQ(card->itemText(ctiRem2), "r2");
  EXPECT_EQ(card->itemText(ctiAudioFileName), "/show/generique.wav");
  EXPECT_EQ(card->itemText(ctiLogoFileName), bmp);
  EXPECT_EQ(card->itemPictureFile(ctiLogoPicture), bmp) << "picture reloaded from its file";
  EXPECT_TRUE(card->itemPicture(ctiLogoPicture).isNull()) << "the old picture is gone";
  EXPECT_TRUE(card->itemBool(ctiTrigEventKeyboard));
  EXPECT_EQ(card->itemText(ctiTrigEventKeyboardShortcut), "CTRL+F3");
  EXPECT_TRUE(card->itemBool(ctiTrigEventClick));
  EXPECT_TRUE(card->itemBool(ctiTrigEventDblClickNeeded));
  EXPECT_FALSE(card->itemBool(ctiTrigEventMidiIn));
  EXPECT_EQ(card->itemInt(ctiTrigEventMidiChannel), 10);
  EXPECT_EQ(card->itemInt(ctiTrigEventMidiNote), 36);
  EXPECT_EQ(card->itemText(ctiTrigEventTypeStr), "DblClk + CTRL+F3");
  EXPECT_EQ(set.CurrentCard, card) << "the edited card stays current";
  EXPECT_TRUE(set.Cards.Modified);
  EXPECT_EQ(titleChanges.count(), 0) << "the count did not change";

  // A second call with a path that does not exist: the picture item must end up empty rather than
  // still holding the BMP loaded just before.
  tmp.LogoFileName = dir.filePath("missing.jpg");
  Card_SetParams(set, set.CurrentCard);
  EXPECT_FALSE(card->hasItemPicture(ctiLogoPicture)) << "a missing picture clears the old one";
}

// No Card_Select is called, so CurrentCard is null; the scratch name must reach no card and the
// modified flag must stay off.
TEST_F(CardCommandsFixture, SetParamsWithoutCurrentCardChangesNothing) {
  addCards({ "A" });
  set.Cards.CardTmp.CardName = "B";
  Card_SetParams(set, set.CurrentCard);
  EXPECT_EQ(captions(), QStringList { "A" });
  EXPECT_FALSE(set.Cards.Modified);
}

// Deleting the middle card leaves no card current rather than selecting a neighbour, and every
// command that needs a current card turns off.
TEST_F(CardCommandsFixture, DeletingTheSecondOfThreeCardsMovesTheThirdUp) {
  addCards({ "A", "B", "C" });
  set.Card_Select(set.lstCards.cardAt(1));
  ScriptedDialogs dialogs;
  // Each scripted answer serves one question in turn; a single true accepts the one confirmation
  // the delete asks for.
  dialogs.yesCancelAnswers = { true };
  ActCardDeleteExecute(set, dialogs);

  EXPECT_EQ(dialogs.confirmMessages, QStringList { "Supprimer vraiment la cartouche \"B\" ?" });
  EXPECT_EQ(captions(), (QStringList { "A", "C" }));
  EXPECT_EQ(set.CurrentCard, nullptr);
  EXPECT_EQ(set.CurrentCardIndex, -1);
  EXPECT_TRUE(set.Cards.Modified);
  EXPECT_EQ(titleChanges.count(), 1);
  EXPECT_FALSE(actions.ActCardEdit->isEnabled());
  EXPECT_FALSE(actions.ActCardDelete->isEnabled());
  EXPECT_FALSE(actions.ActCardPlay->isEnabled());
}

// Play is turned off by hand first, so seeing it enabled again proves that declining still
// refreshes the enabling.
TEST_F(CardCommandsFixture, DecliningTheDeleteOnlyRefreshesTheEnabling) {
  addCards({ "A", "B" });
  set.Card_Select(set.lstCards.cardAt(0));
  actions.ActCardPlay->setEnabled(false);
  ScriptedDialogs dialogs;
  dialogs.yesCancelAnswers = { false };
  ActCardDeleteExecute(set, dialogs);

  EXPECT_EQ(captions(), (QStringList { "A", "B" }));
  EXPECT_EQ(set.CurrentCardIndex, 0) << "the card stays current";
  EXPECT_FALSE(set.Cards.Modified);
  EXPECT_TRUE(actions.ActCardPlay->isEnabled()) << "the enabling follows the current card";
}

// With no answer scripted, any question would fail the test, and no card has been selected, so the
// delete must return before asking.
TEST_F(CardCommandsFixture, DeleteWithoutCurrentCardAsksNothing) {
  addCards({ "A" });
  actions.ActCardDelete->setEnabled(true); // as right after start, before any selection
  ScriptedDialogs dialogs; // no scripted answer: a question would fail
  ActCardDeleteExecute(set, dialogs);
  EXPECT_EQ(set.lstCards.count(), 1);
  EXPECT_TRUE(dialogs.confirmMessages.isEmpty());
}
