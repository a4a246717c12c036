// Fires that arrive while a dialog of the main window is open: an OSC console and a MIDI
// controller fire cards as on stage, and the editor's OK or the delete question's "Oui" still
// acts on the card the dialog was opened on.
#include "AudioFixtures.h"
#include "FileTestSupport.h"
#include "JackMidiSender.h"
#include "OscConsole.h"
#include "ScriptedDialogs.h"
#include "cardeditor/TfmCard.h"
#include "cards/CardTemplate.h"
#include "commands/AppActions.h"
#include "mainwindow/TfmMain.h"
#include "triggers/ComMidiInModule.h"

#include <QLineEdit>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Two cards, "un" (note 60) and "deux" (note 62), in a window with its OSC port and a MIDI
// controller; "un" is current.
struct FireDuringDialog : ::testing::Test {
  QTemporaryDir dir;
  ScriptedDialogs dialogs;
  // The controller is a JACK MIDI sender; the window's MIDI module selects and opens its port
  // during SetUp.
  JackMidiSender controller { "dialog" };
  // A free UDP port is written into the ini so that the window's OSC listener and the test console
  // agree on it.
  int oscPort = freeUdpPort();
  std::unique_ptr<ComMidiInModule> midi;
  std::unique_ptr<TfmMain> window;
  cardwall::Card* un = nullptr;
  cardwall::Card* deux = nullptr;

  void SetUp() override {
    testfiles::writeBytes(
        dir.filePath("jinglerack.ini"), "[OSC]\nPort=" + QByteArray::number(oscPort) + "\n");
    midi = std::make_unique<ComMidiInModule>(TMidiInput::Backends::JackOnly);
    MainWindowSetup setup;
    setup.executablePath = dir.filePath(QStringLiteral("jinglerack"));
    setup.audio = AudioFixtures::jackOutput(QStringLiteral("dialog"));
    // Scripted dialogs replace the real boxes. The delete question takes its answer from
    // yesCancelAnswers and records its text in confirmMessages.
    setup.dialogs = &dialogs;
    window = std::make_unique<TfmMain>(setup, *midi);
    window->setFailureReport([](const QString& m) { ADD_FAILURE() << m.toStdString(); });
    midi->ComMidiIn_SelectDevice(controller.deviceName());
    midi->ComMidiIn_Open();
    ASSERT_TRUE(midi->ComMidiInOpened) << "the controller's port did not open";
    resetCards();
  }
  // Called again for each route. The card is unselected before the list is cleared so no current
  // card points into the old list, and "un" is selected last so edit and delete act on it.
  void resetCards() {
    window->cardSet().Card_Unselect();
    window->cardSet().lstCards.clear();
    un = addCard(QStringLiteral("un"), 60);
    deux = addCard(QStringLiteral("deux"), 62);
    window->cardSet().Card_Select(un);
  }
  void TearDown() override {
    window.reset();
    midi.reset();
  }
  cardwall::Card* addCard(const QString& name, int note) {
    const QString wav = AudioFixtures::synth(
        dir.path(), name + ".wav", 48000, 2, { "2", "sine", "440", "vol", "0.2" });
    cardwall::Card* card = window->cardSet().lstCards.append();
    card->setCaption(name);
    card->setItemText(ctiAudioFileName, wav);
    // Each card fires on MIDI channel 1 with its own note, which is what the controller's note-on
    // at fireDeux matches.
    card->setItemBool(ctiTrigEventMidiIn, true);
    card->setItemInt(ctiTrigEventMidiChannel, 1);
    card->setItemInt(ctiTrigEventMidiNote, note);
    return card;
  }
  QStringList captions() const {
    QStringList result;
    for (int i = 0; i < window->cardSet().lstCards.count(); ++i)
      result << window->cardSet().lstCards.cardAt(i)->caption();
    return result;
  }

  // Fires "deux" the way a route does and waits until the program has taken it in.
  enum class Route { Osc, Midi };
  void fireDeux(Route route) {
    if (route == Route::Osc) {
      OscConsole console(oscPort);
      // The argument 2 picks "deux", the second card, as the wait on CurrentCard confirms.
      console.send("/jinglerack/card/fire", "i", { 2 });
      ASSERT_TRUE(waitUntil([&] { return window->cardSet().CurrentCard == deux; }))
          << "the console's fire of card 2 did not arrive";
    } else {
      // 0x90 is a note-on on channel 1, and note 62 is "deux". The window shows the status in hex,
      // the note in hex and the velocity in decimal: 62 is 0x3E, giving "[90-3E-100]".
      controller.send({ 0x90, 62, 100 });
      ASSERT_TRUE(waitUntil([&] {
        return window->midiInNoteText().text().contains(QStringLiteral("[90-3E-100]"));
      })) << "the controller's note for card 2 did not arrive";
    }
  }
};

// Each test loops over both routes and resets the cards before each pass.
const FireDuringDialog::Route kRoutes[]
    = { FireDuringDialog::Route::Osc, FireDuringDialog::Route::Midi };

} // namespace

TEST_F(FireDuringDialog, TheEditorWritesTheCardItOpenedOnWhateverFiresMeanwhile) {
  for (const Route route : kRoutes) {
    SCOPED_TRACE(route == Route::Osc ? "OSC fire" : "MIDI fire");
    resetCards();
    // The editor's exec is replaced by this lambda. It edits the name, fires "deux" while the
    // editor is still "open", and then answers OK.
    window->cardCommands().setRunDialog([&](TfmCard& dialog) {
      dialog.edName()->setText(QStringLiteral("un modifié"));
      fireDeux(route);
      return int(QDialog::Accepted);
    });
    window->actions().ActCardEdit->trigger();

    EXPECT_EQ(un->caption(), QStringLiteral("un modifié")) << "OK must write the edited card";
    EXPECT_EQ(deux->caption(), QStringLiteral("deux")) << "the fired card took the editor's fields";
    // The note of "deux" is still 62, so none of the editor's fields, not just the caption, were
    // written to the fired card.
    EXPECT_EQ(deux->itemInt(ctiTrigEventMidiNote), 62);
  }
}

TEST_F(FireDuringDialog, TheDeleteQuestionDeletesTheCardItAskedAbout) {
  for (const Route route : kRoutes) {
    SCOPED_TRACE(route == Route::Osc ? "OSC fire" : "MIDI fire");
    resetCards();
    // whileAsking runs while the delete question is pending. It is cleared right after, so later
    // questions fire nothing.
    dialogs.whileAsking = [&] { fireDeux(route); };
    dialogs.yesCancelAnswers = { true };
    window->actions().ActCardDelete->trigger();
    dialogs.whileAsking = nullptr;

    EXPECT_EQ(dialogs.confirmMessages.last(), "Supprimer vraiment la cartouche \"un\" ?");
    EXPECT_FALSE(captions().contains(QStringLiteral("un"))) << captions().join(',').toStdString();
    EXPECT_TRUE(captions().contains(QStringLiteral("deux"))) << "\"Oui\" deleted the fired card";
    // After the delete there may be no current card. When there is one, deleting "un" moves "deux"
    // from index 1 to 0, and CurrentCardIndex must follow that move.
    if (window->cardSet().CurrentCard) {
      EXPECT_EQ(window->cardSet().CurrentCard, deux) << "the fired card stays current";
      EXPECT_EQ(window->cardSet().CurrentCardIndex,
          window->cardSet().lstCards.indexOf(window->cardSet().CurrentCard))
          << "the current card's index follows its move";
    }
  }
}
