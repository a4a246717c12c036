// The card editor on a real dialog (offscreen): what a new card and an edited card show, what
// every change writes into the scratch card, the enabling rules, MIDI learn and the pictures.
#include "cardeditor/TfmCard.h"

#include "AudioFixtures.h"
#include "CardEditorFixture.h"
#include "PictureFixtures.h"
#include "WaitUntil.h"
#include "audio/engine/AudioEngine.h"
#include "audio/outputs/PulledOutput.h"
#include "base/uRes.h"
#include "cardeditor/FileNameEdit.h"
#include "triggers/Levelling.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>

namespace {

// The dialog is built on the fixture's set and scripted dialogs, which as base members exist
// before it; each test starts from a freshly built editor that is not shown.
struct TfmCardTest : CardEditorFixture {
  TfmCard dialog { set, dialogs };

  QPixmap preview() const { return dialog.imgLogo()->pixmap(); }
  // Samples the middle pixel of the preview; a 30 x 20 GIF shown at its own size is sampled at
  // (15, 10).
  QColor previewCentre() const {
    const QImage image = preview().toImage();
    return image.pixelColor(image.width() / 2, image.height() / 2);
  }
  // Clears, then types with key clicks, so the field's edits arrive as keyboard input rather than
  // through setText.
  void typeInto(QLineEdit* edit, const QString& text) {
    edit->clear();
    QTest::keyClicks(edit, text);
  }
};

} // namespace

TEST_F(TfmCardTest, ANewCardShowsItsDefaults) {
  // Card_NewParams copies this index into the scratch card, just as the Add test sees the card
  // count there.
  set.CurrentCardIndex = 4; // the Add command's position of the card to come
  // Set beforehand to show that Card_NewParams does not reset the RS232 flag.
  tmp.TrigEventComIn = true;
  dialog.Card_NewParams();

  EXPECT_EQ(tmp.CardName, "Nouvelle cartouche");
  EXPECT_EQ(tmp.Rem1, "-");
  EXPECT_EQ(tmp.Rem2, "-");
  EXPECT_TRUE(tmp.AudioFileName.isEmpty());
  EXPECT_TRUE(tmp.LogoFileName.isEmpty());
  EXPECT_EQ(tmp.LogoPicture, nullptr);
  EXPECT_FALSE(tmp.TrigEventKeyboard);
  EXPECT_TRUE(tmp.TrigEventKeyboardShortcut.isEmpty());
  EXPECT_TRUE(tmp.TrigEventClick);
  EXPECT_FALSE(tmp.TrigEventDblClickNeeded);
  EXPECT_TRUE(tmp.TrigEventMidiIn);
  EXPECT_EQ(tmp.TrigEventMidiInChannel, 1);
  // 63 is the default note of a new card; the label below spells it 63, then 3F in hex (3 × 16 +
  // 15), then the note name Ré#4.
  EXPECT_EQ(tmp.TrigEventMidiInNote, 63);
  EXPECT_EQ(tmp.TrigEventTypeStr, "Click + Midi");
  EXPECT_EQ(tmp.CardIndex, 4);
  EXPECT_TRUE(tmp.TrigEventComIn) << "the RS232 setting is left alone";

  EXPECT_EQ(dialog.edName()->text(), "Nouvelle cartouche");
  EXPECT_EQ(dialog.lblTrigEventType()->text(), "Click + Midi");
  EXPECT_EQ(dialog.lblMidiInNoteDetails()->text(), "63(dec) / 3F(hex) / Ré#4");
  // With the keyboard trigger off, the key list is disabled and has no selection.
  EXPECT_FALSE(dialog.lstTrigEventKeyboardShortcut()->isEnabled()) << "key list disabled";
  EXPECT_EQ(dialog.lstTrigEventKeyboardShortcut()->currentIndex(), -1) << "and empty";
  EXPECT_TRUE(dialog.cbTrigEventDblClickNeeded()->isEnabled());
  for (QWidget* w : { static_cast<QWidget*>(dialog.cbTrigEventMidiInLearn()),
           static_cast<QWidget*>(dialog.seTrigEventMidiInChannel()),
           static_cast<QWidget*>(dialog.seTrigEventMidiInNote()),
           static_cast<QWidget*>(dialog.lblMidiInNoteDetails()) })
    EXPECT_TRUE(w->isEnabled()) << w->metaObject()->className() << " follows the MIDI box";
  EXPECT_TRUE(preview().isNull());
  // An empty audio name shows the warning, while an empty picture name does not.
  EXPECT_FALSE(dialog.lblAudioFileNotFound()->isHidden()) << "no audio file named yet";
  EXPECT_TRUE(dialog.lblLogoFileNotFound()->isHidden()) << "no picture is no warning";
}

TEST_F(TfmCardTest, TheFormHasItsPagesKeysAndLooks) {
  EXPECT_EQ(dialog.size(), QSize(490, 506));
  QTabWidget* pages = dialog.AdvPageControl1();
  QStringList tabs;
  for (int i = 0; i < pages->count(); ++i)
    tabs << pages->tabText(i);
  EXPECT_EQ(tabs, (QStringList { "Clic", "MIDI", "Raccourcis clavier", "RS232" }));
  EXPECT_EQ(pages->currentIndex(), 0) << "the page \"Clic\" is shown first";

  QComboBox* keys = dialog.lstTrigEventKeyboardShortcut();
  // 24 entries: F1 to F12 at indexes 0 to 11, then CTRL+F1 to CTRL+F12 at 12 to 23, so index 15 is
  // CTRL+F4.
  ASSERT_EQ(keys->count(), 24);
  EXPECT_EQ(keys->itemText(0), "F1");
  EXPECT_EQ(keys->itemText(11), "F12");
  EXPECT_EQ(keys->itemText(12), "CTRL+F1");
  EXPECT_EQ(keys->itemText(23), "CTRL+F12");
  EXPECT_FALSE(keys->isEditable()) << "pick-only";

  EXPECT_FALSE(dialog.cbTrigEventComIn()->isEnabled()) << "RS232 cannot be switched on";
  EXPECT_TRUE(dialog.btnOK()->isDefault());
  EXPECT_EQ(dialog.btnCancel()->text(), "Annuler");
  EXPECT_EQ(dialog.edAudioFileName()->browseButton()->width(), 18);
  // The channel field takes 1 to 16 and the note field goes up to 127; the load and learn tests
  // depend on values beyond these being clamped.
  EXPECT_EQ(dialog.seTrigEventMidiInChannel()->minimum(), 1);
  EXPECT_EQ(dialog.seTrigEventMidiInChannel()->maximum(), 16);
  EXPECT_EQ(dialog.seTrigEventMidiInNote()->maximum(), 127);
  EXPECT_EQ(dialog.lblAudioFileNotFound()->text(), "Fichier non localisé");
}

TEST_F(TfmCardTest, TabGoesThroughTheFieldsThenTheButtonsThenThePages) {
  dialog.Card_NewParams();
  dialog.show();
  // Focus and Tab only behave as in use once the window is shown and active.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
  dialog.edName()->setFocus();
  // The expected Tab order after the name: both remarks, the line edits inside both file fields,
  // then OK and Annuler.
  const QList<QWidget*> expected
      = { dialog.edRem1(), dialog.edRem2(), dialog.edAudioFileName()->lineEdit(),
          dialog.edLogoFileName()->lineEdit(), dialog.btnOK(), dialog.btnCancel() };
  for (QWidget* next : expected) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), next)
        << "after Tab: " << QApplication::focusWidget()->metaObject()->className();
  }
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  EXPECT_TRUE(dialog.AdvPageControl1()->isAncestorOf(QApplication::focusWidget()))
      << "the tab control comes after Annuler";
}

TEST_F(TfmCardTest, EnterIsOkAndEscapeIsCancel) {
  dialog.Card_NewParams();
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
  dialog.edName()->setFocus();
  // Return in a line edit triggers the default button, OK, so the dialog is accepted; Escape on a
  // QDialog rejects it.
  QTest::keyClick(dialog.edName(), Qt::Key_Return);
  EXPECT_EQ(dialog.result(), QDialog::Accepted);

  // The same dialog is shown again after being accepted, this time to check Escape.
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
  QTest::keyClick(&dialog, Qt::Key_Escape);
  EXPECT_EQ(dialog.result(), QDialog::Rejected);
}

TEST_F(TfmCardTest, EditingACardFillsTheDialogFromItsItems) {
  const QString audio = makeFile("jingle.wav");
  const QString logo = makePicture("logo.bmp", 200, 100);
  // Channel 40 is beyond the field's 16 and the key is written in lower case, to show that loading
  // normalises both.
  set.Card_Select(addCard({ .name = "Jingle",
      .rem1 = "r1",
      .rem2 = "r2",
      .audio = audio,
      .logo = logo,
      .keyboard = true,
      .key = "ctrl+f2",
      .click = false,
      .dblClick = true,
      .midi = true,
      .channel = 40,
      .note = 64 }));
  // Set before loading to show that Card_GetParams leaves the index and the RS232 flag as they
  // were.
  tmp.CardIndex = 7;
  tmp.TrigEventComIn = true;
  dialog.Card_GetParams();

  EXPECT_EQ(tmp.CardName, "Jingle");
  EXPECT_EQ(tmp.Rem1, "r1");
  EXPECT_EQ(tmp.Rem2, "r2");
  EXPECT_EQ(tmp.AudioFileName, audio);
  EXPECT_EQ(tmp.LogoFileName, logo);
  EXPECT_TRUE(tmp.TrigEventKeyboard);
  EXPECT_EQ(dialog.lstTrigEventKeyboardShortcut()->currentText(), "CTRL+F2")
      << "the key is found whatever its case";
  EXPECT_EQ(tmp.TrigEventKeyboardShortcut, "CTRL+F2");
  EXPECT_FALSE(tmp.TrigEventClick);
  EXPECT_TRUE(tmp.TrigEventDblClickNeeded);
  EXPECT_FALSE(dialog.cbTrigEventDblClickNeeded()->isEnabled());
  EXPECT_TRUE(tmp.TrigEventMidiIn);
  EXPECT_EQ(tmp.TrigEventMidiInChannel, 16) << "the channel field limits the value";
  EXPECT_EQ(tmp.TrigEventMidiInNote, 64);
  // 64 is 4 × 16 + 0, so 40 in hex; being one semitone above the default 63, Ré#4, it is named
  // Mi4.
  EXPECT_EQ(dialog.lblMidiInNoteDetails()->text(), "64(dec) / 40(hex) / Mi4");
  // Click is off, so the type starts at Midi and then gives the key as the list spells it.
  EXPECT_EQ(tmp.TrigEventTypeStr, "Midi + CTRL+F2");
  EXPECT_EQ(dialog.lblTrigEventType()->text(), "Midi + CTRL+F2");
  EXPECT_EQ(tmp.CardIndex, 7) << "not touched by an edit";
  EXPECT_TRUE(tmp.TrigEventComIn) << "not touched by an edit";
  EXPECT_TRUE(dialog.lblAudioFileNotFound()->isHidden());
  EXPECT_TRUE(dialog.lblLogoFileNotFound()->isHidden());
  // A 200 x 100 picture scaled down to 89 wide keeps its 2:1 ratio: 100 × 89 / 200 = 44.5, shown
  // as 44 high.
  EXPECT_EQ(preview().size(), QSize(89, 44)) << "shrunk to fit, proportions kept";
}

TEST_F(TfmCardTest, AKeyTextNotOfferedByTheListSelectsNothing) {
  // Shift+F1 is not among the 24 entries, so nothing is selected and the scratch key is left
  // empty.
  set.Card_Select(addCard({ .name = "X", .keyboard = true, .key = "Shift+F1" }));
  dialog.Card_GetParams();
  EXPECT_EQ(dialog.lstTrigEventKeyboardShortcut()->currentIndex(), -1);
  EXPECT_TRUE(tmp.TrigEventKeyboardShortcut.isEmpty()) << "OK would store an empty key";
  // With no key, the keyboard piece drops out of the type even though the keyboard trigger is on.
  EXPECT_EQ(tmp.TrigEventTypeStr, "Click + Midi");
  EXPECT_FALSE(dialog.lblAudioFileNotFound()->isHidden()) << "the card names no audio file";
}

TEST_F(TfmCardTest, WithoutCurrentCardGetParamsChangesNothing) {
  // The card is appended but not selected, so there is no current card to load.
  addCard({ .name = "Not current" });
  tmp.CardName = "untouched";
  dialog.Card_GetParams();
  EXPECT_EQ(tmp.CardName, "untouched");
  EXPECT_TRUE(dialog.edName()->text().isEmpty());
}

TEST_F(TfmCardTest, ClearingATriggerDisablesItsSettingsButKeepsThem) {
  dialog.Card_NewParams();
  // Ticking double click, then the keyboard trigger with entry 15, CTRL+F4, builds the full type
  // string.
  dialog.cbTrigEventDblClickNeeded()->click();
  dialog.cbTrigEventKeyboard()->click();
  EXPECT_TRUE(dialog.lstTrigEventKeyboardShortcut()->isEnabled());
  dialog.lstTrigEventKeyboardShortcut()->setCurrentIndex(15);
  EXPECT_EQ(tmp.TrigEventTypeStr, "DblClk + Midi + CTRL+F4");

  // Clicking Click off disables double click but keeps its tick and its value, and the type loses
  // its DblClk piece.
  dialog.cbTrigEventClick()->click();
  EXPECT_FALSE(dialog.cbTrigEventDblClickNeeded()->isEnabled());
  EXPECT_TRUE(dialog.cbTrigEventDblClickNeeded()->isChecked()) << "disabled, still ticked";
  EXPECT_TRUE(tmp.TrigEventDblClickNeeded);
  EXPECT_EQ(tmp.TrigEventTypeStr, "Midi + CTRL+F4") << "no click piece";

  dialog.cbTrigEventKeyboard()->click();
  EXPECT_FALSE(dialog.lstTrigEventKeyboardShortcut()->isEnabled());
  EXPECT_EQ(dialog.lstTrigEventKeyboardShortcut()->currentText(), "CTRL+F4");
  EXPECT_EQ(tmp.TrigEventKeyboardShortcut, "CTRL+F4") << "the key stays in the card";

  // With click, keyboard and MIDI all off, the type becomes <aucun>, both in the card and on the
  // label.
  dialog.cbTrigEventMidiIn()->click();
  EXPECT_FALSE(dialog.cbTrigEventMidiInLearn()->isEnabled());
  EXPECT_FALSE(dialog.seTrigEventMidiInChannel()->isEnabled());
  EXPECT_FALSE(dialog.seTrigEventMidiInNote()->isEnabled());
  EXPECT_FALSE(dialog.lblMidiInNoteDetails()->isEnabled());
  EXPECT_EQ(tmp.TrigEventMidiInNote, 63);
  EXPECT_EQ(tmp.TrigEventTypeStr, "<aucun>");
  EXPECT_EQ(dialog.lblTrigEventType()->text(), "<aucun>");

  // Even a disabled field writes its changes into the scratch card.
  dialog.seTrigEventMidiInChannel()->setValue(5);
  EXPECT_EQ(tmp.TrigEventMidiInChannel, 5) << "a disabled field still reports its changes";
}

TEST_F(TfmCardTest, LearningTakesTheFirstDataByteAsTheNote) {
  dialog.Card_NewParams();
  dialog.seTrigEventMidiInChannel()->setValue(9);
  // The learn box is not ticked yet, so this byte is ignored.
  dialog.CheckTrigEventMidiInLearn(40);
  EXPECT_EQ(tmp.TrigEventMidiInNote, 63) << "nothing is learned before the box is ticked";

  dialog.cbTrigEventMidiInLearn()->click();
  EXPECT_EQ(dialog.lblMidiInNoteDetails()->text(), "Attente réception note...");
  // The first data byte received while learning sets the note field, which writes 70 into the
  // scratch card and unticks the box; 70 = 4 × 16 + 6 gives 46 in hex.
  dialog.CheckTrigEventMidiInLearn(70);
  EXPECT_EQ(dialog.seTrigEventMidiInNote()->value(), 70);
  EXPECT_EQ(tmp.TrigEventMidiInNote, 70);
  EXPECT_EQ(dialog.lblMidiInNoteDetails()->text(), "70(dec) / 46(hex) / La#4");
  EXPECT_FALSE(dialog.cbTrigEventMidiInLearn()->isChecked()) << "learning ends by itself";
  EXPECT_EQ(tmp.TrigEventMidiInChannel, 9) << "only the note is learned";

  // The box is already unticked, so a second byte changes nothing.
  dialog.CheckTrigEventMidiInLearn(20);
  EXPECT_EQ(tmp.TrigEventMidiInNote, 70) << "the second message is not taken";

  dialog.cbTrigEventMidiInLearn()->click();
  // 200 is beyond the note field's maximum, so the field holds 127.
  dialog.CheckTrigEventMidiInLearn(200);
  EXPECT_EQ(tmp.TrigEventMidiInNote, 127) << "the note field limits the byte";

  // Ticking and then unticking the box replaces the waiting text with the label for 127, which is
  // 7F in hex.
  dialog.cbTrigEventMidiInLearn()->click();
  dialog.cbTrigEventMidiInLearn()->click();
  EXPECT_EQ(dialog.lblMidiInNoteDetails()->text(), "127(dec) / 7F(hex) / Sol9")
      << "clearing the box shows the note again";
}

TEST_F(TfmCardTest, AClearedMidiBoxStillLearns) {
  dialog.Card_NewParams();
  dialog.cbTrigEventMidiInLearn()->click();
  // Unticking MIDI disables the learn box but leaves it ticked, so learning carries on.
  dialog.cbTrigEventMidiIn()->click();
  EXPECT_FALSE(dialog.cbTrigEventMidiInLearn()->isEnabled());
  EXPECT_TRUE(dialog.cbTrigEventMidiInLearn()->isChecked());
  dialog.CheckTrigEventMidiInLearn(36);
  EXPECT_EQ(tmp.TrigEventMidiInNote, 36);
  EXPECT_FALSE(dialog.cbTrigEventMidiInLearn()->isChecked());
}

TEST_F(TfmCardTest, LeavingTheDialogEndsLearning) {
  dialog.Card_NewParams();
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
  dialog.cbTrigEventMidiInLearn()->click();
  ASSERT_EQ(dialog.lblMidiInNoteDetails()->text(), "Attente réception note...");

  // Activating another window takes the focus away from the dialog; that alone unticks learn and
  // brings back the note label.
  QWidget other;
  other.show();
  other.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
  EXPECT_FALSE(dialog.cbTrigEventMidiInLearn()->isChecked());
  EXPECT_EQ(dialog.lblMidiInNoteDetails()->text(), "63(dec) / 3F(hex) / Ré#4");
  dialog.CheckTrigEventMidiInLearn(50);
  // Learning has ended, so 50 is not taken and the default 63 stays.
  EXPECT_EQ(tmp.TrigEventMidiInNote, 63);
}

TEST_F(TfmCardTest, TypedFileNamesAreTakenAndMissingFilesShown) {
  dialog.Card_NewParams();
  const QString audio = makeFile("intro.mp3");
  // Typing is enough for the scratch card to take the name, and the missing-file label hides
  // because the file exists.
  typeInto(dialog.edAudioFileName()->lineEdit(), audio);
  EXPECT_EQ(tmp.AudioFileName, audio) << "typed without the browse button";
  EXPECT_TRUE(dialog.lblAudioFileNotFound()->isHidden());
  // A path to a file that was never written shows the warning again.
  typeInto(dialog.edAudioFileName()->lineEdit(), dir.filePath("gone.wav"));
  EXPECT_FALSE(dialog.lblAudioFileNotFound()->isHidden());

  const QString logo = makePicture("logo.jpg", 40, 30, Qt::green);
  typeInto(dialog.edLogoFileName()->lineEdit(), logo);
  EXPECT_EQ(tmp.LogoFileName, logo);
  // 40 x 30 fits inside the preview box, so it is shown at its own size.
  EXPECT_EQ(preview().size(), QSize(40, 30)) << "a small picture is not enlarged";
  EXPECT_TRUE(dialog.lblLogoFileNotFound()->isHidden());

  // Emptying the field clears the card's picture name and shows the warning, but the preview keeps
  // its last image.
  dialog.edLogoFileName()->lineEdit()->clear();
  EXPECT_FALSE(dialog.lblLogoFileNotFound()->isHidden());
  EXPECT_EQ(preview().size(), QSize(40, 30)) << "the last picture stays in view";
  EXPECT_TRUE(tmp.LogoFileName.isEmpty()) << "emptying the field removes the card's picture";
}

TEST_F(TfmCardTest, BrowsingStoresTheFieldWhetherChosenOrCancelled) {
  dialog.Card_NewParams();
  const QString chosen = makeFile("chosen.wav");
  // Two scripted answers: the first browse picks the file and the second is cancelled with
  // nullopt.
  dialogs.openAnswers = { chosen, std::nullopt };
  dialog.edAudioFileName()->browseButton()->click();
  EXPECT_EQ(dialog.edAudioFileName()->text(), chosen);
  EXPECT_EQ(tmp.AudioFileName, chosen);
  ASSERT_EQ(dialogs.openCalls.size(), 1u);
  EXPECT_EQ(dialogs.openCalls[0].filter, "Fichiers audio (wav, mp3)|*.wav; *.mp3");

  // F4 in the line edit also opens the browser, which starts from the field's current text.
  QTest::keyClick(dialog.edAudioFileName()->lineEdit(), Qt::Key_F4); // F4 browses too
  ASSERT_EQ(dialogs.openCalls.size(), 2u);
  EXPECT_EQ(dialogs.openCalls[1].presetFileName, chosen) << "browsing starts at the field";
  EXPECT_EQ(tmp.AudioFileName, chosen) << "a cancelled browse stores the current text";

  const QString gif = makeAnimatedGif("anim.gif");
  dialogs.openAnswers = { gif };
  dialog.edLogoFileName()->browseButton()->click();
  // The fixture's GIF has a red first frame, and the preview shows that frame.
  EXPECT_EQ(dialogs.openCalls[2].filter, "Images (bmp, gif, jpeg)|*.bmp; *.gif;*.jpg;*.jpeg");
  EXPECT_EQ(tmp.LogoFileName, gif);
  ASSERT_FALSE(preview().isNull()) << "the preview shows GIF pictures";
  EXPECT_EQ(previewCentre(), QColor(Qt::red)) << "the first frame";

  // A .bmp name holding plain text cannot be decoded: the name is still stored, but the preview
  // empties.
  const QString broken = makeFile("broken.bmp", "not a picture");
  dialogs.openAnswers = { broken };
  dialog.edLogoFileName()->browseButton()->click();
  EXPECT_TRUE(preview().isNull()) << "an undecodable picture leaves the preview empty";
  EXPECT_EQ(tmp.LogoFileName, broken);
}

// A photo far larger than the preview is decoded at the preview's size: Qt's reader refuses to
// allocate a whole 64-megapixel picture, which left the preview empty.
TEST_F(TfmCardTest, AHugePhotoPreviewsShrunkIntoItsBox) {
  dialog.Card_NewParams();
  const QString photo = dir.filePath("huge.jpg");
  // An 8000 x 8000 JPEG whose four quarters differ in colour, so each region of the shrunk preview
  // can be checked.
  ASSERT_TRUE(writeJpeg(photo, { 8000, 8000 }, quadrants({ 8000, 8000 }), 50));
  typeInto(dialog.edLogoFileName()->lineEdit(), photo);
  // A square stays square when shrunk, so its side is set by the box's tighter bound, 73.
  ASSERT_EQ(preview().size(), QSize(73, 73)) << "an 8000 x 8000 photo shrinks into the box";
  const QImage shown = preview().toImage();
  // In a 73-pixel image, (10, 10) lies well inside the top left quarter and (62, 62) well inside
  // the bottom right, away from the middle lines near 36.
  EXPECT_GT(shown.pixelColor(10, 10).red(), 200) << "its top left quarter is red";
  EXPECT_GT(shown.pixelColor(62, 62).blue(), 200) << "its bottom right quarter is white";
}

// In a card file from Windows (Windows-1252), a character it cannot hold is flagged beside its
// field the moment it is typed; a UTF-8 card file holds everything.
TEST_F(TfmCardTest, ACharacterAWindowsCardFileCannotHoldIsFlaggedAsTyped) {
  dialog.Card_NewParams();
  // Set rather than typed: Qt's key simulation knows Latin-1 only; the field reports it alike.
  // The text of the warning shown on the field's label line, ending where the field ends.
  const auto warningOf = [&](QLineEdit* field) {
    // The field's rectangle, mapped into the dialog's coordinates.
    const QRect at(field->mapTo(&dialog, QPoint(0, 0)), field->size());
    for (auto* label : dialog.findChildren<QLabel*>()) {
      const QRect g = label->geometry();
      // A warning counts only if it is visible, starts with Pas en, ends flush with the field's
      // right edge and lies wholly above the field within 20 pixels.
      if (label->isVisibleTo(&dialog) && label->text().startsWith("Pas en")
          && g.right() == at.right() && g.bottom() < at.top() && g.top() >= at.top() - 20) {
        // The label must be at least as wide as its text, so the warning is not cut.
        EXPECT_GE(g.width(), label->fontMetrics().horizontalAdvance(label->text()));
        return label->text();
      }
    }
    return QString();
  };
  QLineEdit* fields[] = { dialog.edName(), dialog.edRem1(), dialog.edAudioFileName()->lineEdit() };
  for (QLineEdit* field : fields) {
    // The encoding is set back to Windows-1252 in each round because the previous round ended on
    // UTF-8.
    set.Cards.Encoding = ini::TextEncoding::Windows1252;
    // É and € both exist in Windows-1252, so no warning is expected.
    field->setText(QString::fromUtf8("Générique €"));
    EXPECT_EQ(warningOf(field), QString()) << "Windows-1252 holds these";
    field->setText(QString::fromUtf8("Intro Ω ★ Ω"));
    // Ω and ★ are not in Windows-1252; the second Ω is not listed again, so each character is
    // named once, in order of first use.
    EXPECT_EQ(warningOf(field), QString::fromUtf8("Pas en Windows-1252 : Ω ★"));
    field->setText(QString::fromUtf8("Intro"));
    EXPECT_EQ(warningOf(field), QString()) << "the warning goes with the characters";
    // Under UTF-8 the same characters draw no warning once the text is set again.
    set.Cards.Encoding = ini::TextEncoding::Utf8;
    field->setText(QString::fromUtf8("Intro Ω ★"));
    EXPECT_EQ(warningOf(field), QString()) << "a UTF-8 card file holds everything";
  }
}

TEST_F(TfmCardTest, TheAudioFilesLoudnessIsShownOnceMeasured) {
  // An audio engine with a PulledOutput at 48000 Hz and 256 frames, plus a Levelling whose cache
  // file sits in the temporary folder.
  AudioEngine engine(std::make_unique<PulledOutput>(48000, 256), AudioOutputOptions {});
  Levelling levelling(engine, dir.filePath("cache/loudness.tsv"));
  dialog.setLevelling(&levelling);
  dialog.Card_NewParams();
  EXPECT_TRUE(dialog.lblAudioLoudness()->isHidden()) << "a loudness shown without a file";
  // Two seconds of a 1000 Hz stereo sine at half volume: 20 × log10(0.5) ≈ −6.02, which is why the
  // expected peak is -6.0 dBTP.
  const QString tone = AudioFixtures::synth(
      dir.path(), "tone.wav", 48000, 2, { "2", "sine", "1000", "vol", "0.5" });
  typeInto(dialog.edAudioFileName()->lineEdit(), tone);
  EXPECT_FALSE(dialog.lblAudioLoudness()->isHidden());
  // The figure appears later rather than at once, so the test waits up to 60 s for a text in LUFS.
  ASSERT_TRUE(waitUntil(
      [&] { return dialog.lblAudioLoudness()->text().contains(QStringLiteral("LUFS")); }, 60000))
      << dialog.lblAudioLoudness()->text().toStdString();
  // The integrated figure is formatted with uRes::loudnessNumber, so the expected text matches the
  // dialog's rounding.
  EXPECT_EQ(dialog.lblAudioLoudness()->text(),
      QString::fromUtf8("Volume : %1 LUFS, crête -6.0 dBTP")
          .arg(uRes::loudnessNumber(levelling.figureOf(tone)->integrated)));
  const QLabel* line = dialog.lblAudioLoudness();
  EXPECT_GE(line->contentsRect().width(), line->fontMetrics().horizontalAdvance(line->text()))
      << "the loudness line is cut";
  EXPECT_EQ(line->geometry().right(), dialog.edAudioFileName()->geometry().right())
      << "the loudness line ends where the field ends";

  // 2000 bytes of j under a .wav name: the file exists, so the line stays visible but ends up
  // reporting non mesurable.
  typeInto(dialog.edAudioFileName()->lineEdit(), makeFile("junk.wav", QByteArray(2000, 'j')));
  ASSERT_TRUE(waitUntil(
      [&] { return dialog.lblAudioLoudness()->text().contains(QStringLiteral("non mesurable")); },
      60000))
      << dialog.lblAudioLoudness()->text().toStdString();
  // A missing file hides the loudness line at once, with no waiting.
  typeInto(dialog.edAudioFileName()->lineEdit(), dir.filePath("gone.wav"));
  EXPECT_TRUE(dialog.lblAudioLoudness()->isHidden());
}
