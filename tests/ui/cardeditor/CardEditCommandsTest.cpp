// "Créer", "Modifier" and "Supprimer" as the operator runs them: the editor they open, what
// reaches the wall on OK and Cancel, the current card, the title and the MIDI learn hand-off.
#include "cardeditor/CardEditCommands.h"

#include "CardEditorFixture.h"
#include "cardeditor/FileNameEdit.h"
#include "cardeditor/TfmCard.h"
#include "midi/MidiInput.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <QToolButton>

namespace {

// Fixture members are built after those of CardEditorFixture and then in declaration order, so set
// and dialogs exist before commands, and mainWindow, the editor's parent, exists before commands
// takes its address.
struct CardEditCommandsTest : CardEditorFixture {
  QWidget mainWindow;
  CardEditCommands commands { set, dialogs, &mainWindow };
  // Records every titleChanged the set emits after the fixture is built; the Add and Edit tests
  // read its count to tell whether the title was re-announced.
  QSignalSpy titleChanges { &set, &CardSet::titleChanged };
  // Counts how often the replacement runner is entered, so a test can show that a command opened
  // no editor at all.
  int dialogRuns = 0;

  // Runs the editor without a modal loop: act on it, then end it with OK or Annuler.
  void answerEditor(std::function<void(TfmCard&)> act, bool ok) {
    // Replaces the editor's modal run: the command has already prepared the dialog, the test's act
    // inspects or edits it, and clicking OK or Annuler sets the result the command then reads.
    commands.setRunDialog([this, act, ok](TfmCard& dialog) {
      ++dialogRuns;
      act(dialog);
      (ok ? dialog.btnOK() : dialog.btnCancel())->click();
      // The click has already accepted or rejected the dialog, so result() here is
      // QDialog::Accepted or QDialog::Rejected, the value exec() would return.
      return dialog.result();
    });
  }
  // Clears, then types key by key, so the name field sees typing rather than a setText call.
  void rename(TfmCard& dialog, const QString& name) {
    dialog.edName()->clear();
    QTest::keyClicks(dialog.edName(), name);
  }
  static TMyMidiEvent noteOn(int channel, int note) {
    TMyMidiEvent event;
    // A note-on status byte carries the channel minus one in its low four bits: channel 3 gives
    // 0x90 | 2 = 0x92. Data1 is the note and Data2 a fixed velocity of 100.
    event.MidiMessage = static_cast<std::uint8_t>(0x90 | (channel - 1));
    event.Data1 = static_cast<std::uint8_t>(note);
    event.Data2 = 100;
    return event;
  }
  // The tests expect Edit, Delete and Play to be enabled or disabled together, following whether
  // the set has a current card.
  void expectCardCommandsEnabled(bool enabled) {
    EXPECT_EQ(actions.ActCardEdit->isEnabled(), enabled);
    EXPECT_EQ(actions.ActCardDelete->isEnabled(), enabled);
    EXPECT_EQ(actions.ActCardPlay->isEnabled(), enabled);
  }
};

} // namespace

TEST_F(CardEditCommandsTest, AddThenOkAppendsTheNewCardAndMakesItCurrent) {
  addCard({ .name = "A" });
  addCard({ .name = "B" });
  answerEditor(
      [&](TfmCard& dialog) {
        EXPECT_EQ(dialog.windowTitle(), "Cartouche - Nouvelle");
        EXPECT_EQ(dialog.parentWidget(), &mainWindow);
        // With two cards already on the wall, the scratch card's index equals the count, 2, while
        // the dialog is still open.
        EXPECT_EQ(tmp.CardIndex, 2) << "the position the new card will take";
        EXPECT_EQ(commands.fmCardEdit(), &dialog) << "the Add dialog learns MIDI notes too";
        rename(dialog, "Jingle");
        dialog.cbTrigEventMidiInLearn()->click();
        // Offered while the learn box is ticked: note 72 is taken, but the card's channel stays at
        // 1 because only the note is learned.
        commands.MidiIn_OfferToLearn(noteOn(3, 72));
      },
      true);
  commands.ActCardAddExecute();

  ASSERT_EQ(set.lstCards.count(), 3);
  cardwall::Card* card = set.lstCards.cardAt(2);
  EXPECT_EQ(card->caption(), "Jingle");
  EXPECT_EQ(card->itemText(ctiRem1), "-");
  EXPECT_EQ(card->itemInt(ctiTrigEventMidiNote), 72) << "learned in the Add dialog";
  EXPECT_EQ(card->itemInt(ctiTrigEventMidiChannel), 1);
  EXPECT_EQ(card->itemText(ctiTrigEventTypeStr), "Click + Midi");
  EXPECT_FALSE(card->itemBool(ctiTrigEventKeyboard));
  EXPECT_EQ(set.CurrentCard, card);
  EXPECT_EQ(set.CurrentCardIndex, 2);
  EXPECT_TRUE(set.Cards.Modified);
  EXPECT_GE(titleChanges.count(), 1) << "the title counts the new card";
  // The expected title is what TitleText gives for an empty file name and three cards.
  EXPECT_EQ(set.TitleText(), CardSet::TitleText(QString(), 3));
  expectCardCommandsEnabled(true);
  EXPECT_EQ(commands.fmCardEdit(), nullptr);
}

TEST_F(CardEditCommandsTest, AddThenCancelLeavesTheWallAsItWas) {
  // Card_Select makes A current; the expectations show that Add leaves no current card even when
  // it is cancelled.
  set.Card_Select(addCard({ .name = "A" }));
  answerEditor([&](TfmCard& dialog) { rename(dialog, "Never"); }, false);
  commands.ActCardAddExecute();

  EXPECT_EQ(dialogRuns, 1);
  EXPECT_EQ(set.lstCards.count(), 1);
  EXPECT_FALSE(set.Cards.Modified);
  EXPECT_EQ(titleChanges.count(), 0);
  EXPECT_EQ(set.CurrentCard, nullptr);
  EXPECT_EQ(set.CurrentCardIndex, -1);
  expectCardCommandsEnabled(false);
  EXPECT_EQ(commands.fmCardEdit(), nullptr);
}

// OK marks the set modified even when no field changed, yet the title is not announced again.
TEST_F(CardEditCommandsTest, EditThenOkWithoutChangeStillMarksTheSetModified) {
  addCard({ .name = "A" });
  cardwall::Card* card = addCard({ .name = "B",
      .rem1 = "r1",
      .keyboard = true,
      .key = "F5",
      .dblClick = true,
      .channel = 2,
      .note = 40 });
  set.Card_Select(card);
  const QString titleBefore = set.TitleText();
  answerEditor(
      [&](TfmCard& dialog) {
        EXPECT_EQ(dialog.windowTitle(), "Cartouche - Modification");
        EXPECT_EQ(commands.fmCardEdit(), &dialog);
        // While the dialog runs, the wall marks B, at index 1, as edited; editingIndex returns to
        // -1 once the command ends.
        EXPECT_EQ(set.lstCards.editingIndex(), 1) << "the card shows it is being edited";
      },
      true);
  commands.ActCardEditExecute();

  EXPECT_TRUE(set.Cards.Modified);
  EXPECT_EQ(titleChanges.count(), 0);
  EXPECT_EQ(set.TitleText(), titleBefore);
  EXPECT_EQ(card->caption(), "B");
  EXPECT_EQ(card->itemText(ctiRem1), "r1");
  EXPECT_EQ(card->itemText(ctiTrigEventKeyboardShortcut), "F5");
  EXPECT_EQ(card->itemInt(ctiTrigEventMidiChannel), 2);
  EXPECT_EQ(card->itemInt(ctiTrigEventMidiNote), 40);
  // Double click stands in for the click piece, followed by MIDI and then the key F5, joined by
  // plus signs.
  EXPECT_EQ(card->itemText(ctiTrigEventTypeStr), "DblClk + Midi + F5");
  EXPECT_EQ(set.CurrentCard, card) << "the card stays current";
  EXPECT_EQ(set.lstCards.editingIndex(), -1);
  EXPECT_EQ(commands.fmCardEdit(), nullptr);
}

TEST_F(CardEditCommandsTest, EditLearnsTheNoteOfTheNextMidiMessage) {
  cardwall::Card* card = addCard({ .name = "A", .channel = 5, .note = 60 });
  set.Card_Select(card);
  answerEditor(
      [&](TfmCard& dialog) {
        dialog.cbTrigEventMidiInLearn()->click();
        // Note-on 81 on channel 12: the note is learned, while the card's channel stays at 5.
        commands.MidiIn_OfferToLearn(noteOn(12, 81));
      },
      true);
  commands.ActCardEditExecute();
  EXPECT_EQ(card->itemInt(ctiTrigEventMidiNote), 81);
  EXPECT_EQ(card->itemInt(ctiTrigEventMidiChannel), 5) << "the channel is not learned";

  commands.MidiIn_OfferToLearn(noteOn(1, 10)); // no editor open: nothing happens
  EXPECT_EQ(card->itemInt(ctiTrigEventMidiNote), 81);
}

TEST_F(CardEditCommandsTest, EditThenCancelLeavesTheCardUntouched) {
  cardwall::Card* card = addCard({ .name = "A", .note = 60 });
  set.Card_Select(card);
  answerEditor(
      [&](TfmCard& dialog) {
        rename(dialog, "Changed");
        // Both changes are made in the dialog only; after Annuler the card keeps its name and
        // note.
        dialog.seTrigEventMidiInNote()->setValue(10);
      },
      false);
  commands.ActCardEditExecute();
  EXPECT_EQ(card->caption(), "A");
  EXPECT_EQ(card->itemInt(ctiTrigEventMidiNote), 60);
  EXPECT_FALSE(set.Cards.Modified);
  EXPECT_EQ(set.lstCards.editingIndex(), -1);
}

TEST_F(CardEditCommandsTest, AGifPictureShowsInTheEditorButNotOnTheWall) {
  cardwall::Card* card = addCard({ .name = "A" });
  set.Card_Select(card);
  const QString gif = makeAnimatedGif("logo.gif");
  // The scripted open dialog answers the browse button with the GIF's path.
  dialogs.openAnswers = { gif };
  answerEditor(
      [&](TfmCard& dialog) {
        dialog.edLogoFileName()->browseButton()->click();
        EXPECT_FALSE(dialog.imgLogo()->pixmap().isNull()) << "the preview shows the GIF";
      },
      true);
  commands.ActCardEditExecute();
  EXPECT_EQ(card->itemText(ctiLogoFileName), gif);
  EXPECT_FALSE(card->hasItemPicture(ctiLogoPicture)) << "the wall shows BMP and JPEG only";
}

TEST_F(CardEditCommandsTest, EditAndDeleteDoNothingWithoutCurrentCard) {
  addCard({ .name = "A" });
  answerEditor([](TfmCard&) {}, true);
  commands.ActCardEditExecute();
  commands.ActCardDeleteExecute(); // no scripted answer: a question would fail the test
  EXPECT_EQ(dialogRuns, 0);
  EXPECT_EQ(set.lstCards.count(), 1);
  EXPECT_FALSE(set.Cards.Modified);
}

TEST_F(CardEditCommandsTest, DeleteAsksThenRemovesTheCurrentCard) {
  addCard({ .name = "A" });
  set.Card_Select(addCard({ .name = "B" }));
  addCard({ .name = "C" });
  // One scripted Yes for the confirmation; deleting the current card B leaves A and C, with C
  // moving to index 1.
  dialogs.yesCancelAnswers = { true };
  commands.ActCardDeleteExecute();
  EXPECT_EQ(dialogs.confirmMessages, QStringList { "Supprimer vraiment la cartouche \"B\" ?" });
  ASSERT_EQ(set.lstCards.count(), 2);
  EXPECT_EQ(set.lstCards.cardAt(1)->caption(), "C");
  expectCardCommandsEnabled(false);
}

// Without setRunDialog the command runs the editor itself. A 10 ms timer polls for the active
// modal widget from inside that modal loop, renames the card and clicks OK so the call can return.
TEST_F(CardEditCommandsTest, TheEditorRunsModallyByDefault) {
  set.Card_Select(addCard({ .name = "A" }));
  bool sawEditor = false;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    auto* dialog = qobject_cast<TfmCard*>(QApplication::activeModalWidget());
    if (!dialog) return;
    poll.stop();
    sawEditor = true;
    dialog->edName()->setText(QStringLiteral("Renamed"));
    dialog->btnOK()->click();
  });
  poll.start(10);
  commands.ActCardEditExecute();
  EXPECT_TRUE(sawEditor);
  EXPECT_EQ(set.lstCards.cardAt(0)->caption(), "Renamed");
}
