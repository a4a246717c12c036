// The main window with its real MIDI input on JACK: a controller's notes fire cards, and the
// card editor learns a note from the controller.
#include "JackMidiSender.h"
#include "ScriptedDialogs.h"
#include "cardeditor/TfmCard.h"
#include "cards/CardTemplate.h"
#include "mainwindow/TfmMain.h"
#include "triggers/ComMidiInModule.h"

#include <QCheckBox>
#include <QSpinBox>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Each test gets a fresh window whose MIDI input is opened on the JACK port of the sender below,
// so notes sent from `controller` reach the window as they would from a real keyboard.
struct WindowWithController : ::testing::Test {
  QTemporaryDir dir;
  ScriptedDialogs dialogs;
  // The controller is plugged in before the program starts, as on a stage.
  JackMidiSender controller { "window" };
  std::unique_ptr<ComMidiInModule> midi;
  std::unique_ptr<TfmMain> window;

  void SetUp() override {
    // Only the JACK backend is used, so the input can find the sender's JACK port by its device
    // name.
    midi = std::make_unique<ComMidiInModule>(TMidiInput::Backends::JackOnly);
    MainWindowSetup setup;
    setup.executablePath = dir.filePath(QStringLiteral("jinglerack"));
    setup.audio.connectOutputs = false;
    setup.dialogs = &dialogs;
    window = std::make_unique<TfmMain>(setup, *midi);
    window->setFailureReport([](const QString& m) { ADD_FAILURE() << m.toStdString(); });
    // The window's preference names the same device that the module opens next, so the window
    // treats this port as the chosen controller.
    window->prefs().UserPrefs.ComMidiInDevName = controller.deviceName();
    midi->ComMidiIn_SelectDevice(controller.deviceName());
    midi->ComMidiIn_Open();
    // An assertion in SetUp ends the test at once, so no test runs against a closed port.
    ASSERT_TRUE(midi->ComMidiInOpened) << "the controller's port did not open";
  }
  // The window is destroyed before the input module that was handed to its constructor.
  void TearDown() override {
    window.reset();
    midi.reset();
  }
  // Appends a card to the window's own card list that is triggered by `note` on `channel`, and
  // returns the card as it sits in that list.
  cardwall::Card* addCard(const QString& name, int channel, int note) {
    cardwall::Card* card = window->cardSet().lstCards.append();
    card->setCaption(name);
    card->setItemInt(ctiTrigEventMidiChannel, channel);
    card->setItemInt(ctiTrigEventMidiNote, note);
    return card;
  }
};

} // namespace

TEST_F(WindowWithController, TheEditDialogLearnsTheNextNoteFromTheController) {
  cardwall::Card* card = addCard(QStringLiteral("Jingle"), 3, 63);
  window->cardSet().Card_Select(card);

  int learnedNote = -1;
  int channelAfter = -1;
  // The hook runs while the edit command shows the dialog. It turns learning on, sends a note, and
  // waits for the learn box to clear itself, which shows that a note was taken. It reads the
  // fields before returning Accepted.
  window->cardCommands().setRunDialog([&](TfmCard& dialog) {
    dialog.cbTrigEventMidiInLearn()->setChecked(true);
    // The low nibble 2 of the status byte is the third channel when channels are counted from 1,
    // the same channel the card already has. Only the note differs from the card's 63.
    controller.send({ 0x92, 0x45, 100 }); // A4 on channel 3
    waitUntil([&] { return !dialog.cbTrigEventMidiInLearn()->isChecked(); });
    learnedNote = dialog.seTrigEventMidiInNote()->value();
    channelAfter = dialog.seTrigEventMidiInChannel()->value();
    return int(QDialog::Accepted);
  });
  window->actions().ActCardEdit->trigger();

  EXPECT_EQ(learnedNote, 0x45) << "the note sent by the controller was not learned";
  EXPECT_EQ(channelAfter, 3) << "learning changes the note only";
  EXPECT_EQ(card->itemInt(ctiTrigEventMidiNote), 0x45) << "OK must store the learned note";
  EXPECT_TRUE(window->cardSet().Cards.Modified);
}

// Status 0x90 with note 0x3C (60) is a note-on on channel 1 for note 60, which matches the card.
// The status line shows the three bytes as status and note in hex, then the velocity in decimal.
TEST_F(WindowWithController, ANoteOnShowsOnTheStatusLineAndLightsTheIndicator) {
  addCard(QStringLiteral("Intro"), 1, 60);
  controller.send({ 0x90, 0x3C, 100 });
  EXPECT_TRUE(waitUntil([&] {
    return window->midiInNoteText().text() == QStringLiteral("Réception note MIDI [90-3C-100]");
  })) << window->midiInNoteText().text().toStdString();
  EXPECT_EQ(window->shMidiInNote().color(), QColor(0x00, 0xFF, 0x00));
  EXPECT_EQ(window->shMidiInState().color(), QColor(0x00, 0xFF, 0x00)) << "the port shows open";
}
