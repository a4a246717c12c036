// The program never hears its own MIDI output: with a controller's pads chosen as the output,
// every fire sends a pad message from "Jinglerack:midi_out", and an input fed by it would fire the
// card again on every one of them, for ever, out of reach of "Arrêter". The program as its start-up
// wires it (the MIDI module, then the show, its input, its output) on a JACK server of its own.
#include "AudioFixtures.h"
#include "FileTestSupport.h"
#include "JackCapture.h"
#include "JackGraph.h"
#include "JackMidiReceiver.h"
#include "JackMidiSender.h"
#include "PrivateJackServer.h"
#include "base/uRes.h"
#include "cards/CardTemplate.h"
#include "show/Show.h"
#include "triggers/ComMidiInModule.h"

#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace AudioFixtures;

namespace {

const QString kClient = QStringLiteral("Jinglerack");
const QString kOwnOutput = kClient + QStringLiteral(":midi_out");
const QString kOwnInput = kClient + QStringLiteral(":midi_in");

bool jackTool(const QString& tool, const QString& from, const QString& to) {
  return QProcess::execute(tool, { from, to }) == 0;
}

// The program with the controller's pads as its MIDI output, a 4 s card on channel 1, note 60,
// and a capture of what it plays.
struct Program {
  QTemporaryDir dir;
  std::unique_ptr<ComMidiInModule> midi;
  std::unique_ptr<Show> show;
  std::unique_ptr<JackCapture> capture;
  bool captureConnected = false;
  int fires = 0;

  Program(const JackMidiReceiver& pads, const QString& storedInput) {
    testfiles::writeBytes(dir.filePath("jinglerack.ini"),
        "[Com]\nComMidiInDevName=" + storedInput.toUtf8()
            + "\nComMidiOutDevName=" + pads.deviceName().toUtf8() + "\n");
    midi = std::make_unique<ComMidiInModule>(TMidiInput::Backends::JackOnly);
    ShowSetup setup;
    setup.executablePath = dir.filePath(QStringLiteral("jinglerack"));
    show = std::make_unique<Show>(setup);
    show->LoadSettings();
    show->SetupPlayer();
    capture = std::make_unique<JackCapture>(jackOutput(QStringLiteral("capture")).clientName);
    captureConnected = capture->connectFrom(kClient);
    capture->armFirstSound();
    const QString tone
        = synth(dir.path(), "tone.wav", capture->sampleRate(), 2, { "4", "sine", "440" });
    cardwall::Card* card = show->cardSet().lstCards.append();
    card->setItemText(ctiAudioFileName, tone);
    card->setItemBool(ctiTrigEventClick, true);
    card->setItemBool(ctiTrigEventMidiIn, true); // its pad shows it
    card->setItemInt(ctiTrigEventMidiChannel, 1);
    card->setItemInt(ctiTrigEventMidiNote, 60);
    auto played = show->dispatch().CardPlayed;
    show->dispatch().CardPlayed
        = [this, played](const cardwall::Card& c, const FireOrigin& origin) {
            ++fires;
            played(c, origin);
          };
    show->OpenMidiIn(*midi);
    show->OpenMidiOut(midi::MidiOutput::Backends::JackOnly);
  }
  ~Program() {
    show.reset();
    midi.reset();
  }

  bool heard() const {
    std::uint64_t when = 0;
    return capture->firstSound(&when);
  }
  QString statusLine() const { return show->lblMidiInNoteText.text(); }
  // Sends a control change from the keys and waits until the status line shows it: whatever
  // arrived on the port before it has been handled by then.
  bool markerThrough(JackMidiSender& keys) {
    keys.send({ 0xB0, 0x01, 0x02 });
    return waitUntil([&] { return statusLine().endsWith("[B0-01-2]"); }, 10000);
  }
};

} // namespace

TEST(OwnMidiOutput, TheInputNeverOpensOnItEvenWhenItIsTheOnlySourceOrTheStoredOne) {
  PrivateJackServer server;
  JackMidiReceiver pads;
  // No input chosen yet; one whose stored name is the program's own output.
  for (const QString& storedInput : { QString(), kOwnOutput }) {
    SCOPED_TRACE(storedInput.isEmpty() ? "no input chosen" : "the own output stored as input");
    Program program(pads, storedInput);
    ASSERT_TRUE(program.captureConnected);
    ASSERT_TRUE(waitUntil([&] { return program.show->midiOut()->isConnected(); }, 10000));
    // The program's own output is the only MIDI source: the input stays closed.
    EXPECT_FALSE(program.midi->ComMidiIn->deviceNames().contains(kOwnOutput));
    EXPECT_FALSE(program.midi->ComMidiInOpened);

    // A controller comes: the input opens on it, the only device listed.
    JackMidiSender keys;
    ASSERT_TRUE(waitUntil([&] { return program.midi->ComMidiInOpened; }, 10000));
    EXPECT_EQ(program.midi->ComMidiIn->ProductName(), keys.deviceName());
    EXPECT_EQ(program.midi->ComMidiInDevNames, QStringList { keys.deviceName() });
    EXPECT_EQ(jackgraph::connectionsOf(kOwnInput), QStringList { keys.deviceName() });

    // Fire, stop, silence; the pads were told both, and nothing fires again.
    keys.send({ 0x90, 60, 100 });
    ASSERT_TRUE(waitUntil([&] { return program.heard(); }, 10000)) << "the note fired nothing";
    EXPECT_TRUE(waitUntil([&] { return pads.lastVelocity(1, 60) == 127; }, 10000));
    program.show->ActCardStopExecute();
    EXPECT_TRUE(waitUntil([&] { return program.capture->lastCycleSilent(); }, 10000));
    EXPECT_TRUE(waitUntil([&] { return pads.lastVelocity(1, 60) == 1; }, 10000));
    ASSERT_TRUE(program.markerThrough(keys));
    EXPECT_EQ(program.fires, 1) << "the card fired again on its own pad message";
    EXPECT_TRUE(program.capture->lastCycleSilent());
    pads.clear();
  }
}

TEST(OwnMidiOutput, ALoopMadeByHandIsIgnoredAndTheStatusLineSaysWhy) {
  PrivateJackServer server;
  JackMidiReceiver pads;
  JackMidiSender keys;
  Program program(pads, keys.deviceName());
  ASSERT_TRUE(program.captureConnected);
  ASSERT_TRUE(program.midi->ComMidiInOpened);
  ASSERT_TRUE(waitUntil([&] { return program.show->midiOut()->isConnected(); }, 10000));
  TMidiInput& input = *program.midi->ComMidiIn;

  // A patchbay connects the program's output to its input.
  ASSERT_TRUE(jackTool("jack_connect", kOwnOutput, kOwnInput));
  ASSERT_TRUE(waitUntil([&] { return program.statusLine() == uRes::kMidiInLoopedBack; }, 10000))
      << program.statusLine().toStdString();

  // A fire (a click) sends its pad message into the input too: it is ignored.
  const quint64 ignoredBefore = input.ignoredCount();
  program.show->dispatch().lstCardsCardClick(program.show->cardSet().lstCards.cardAt(0));
  ASSERT_TRUE(waitUntil([&] { return program.heard(); }, 10000));
  EXPECT_TRUE(waitUntil([&] { return input.ignoredCount() > ignoredBefore; }, 10000))
      << "the pad message never came back through the loop";
  EXPECT_TRUE(waitUntil([&] { return pads.lastVelocity(1, 60) == 127; }, 10000))
      << "the pads heard it too";
  program.show->ActCardStopExecute();
  EXPECT_TRUE(waitUntil([&] { return program.capture->lastCycleSilent(); }, 10000));
  EXPECT_TRUE(waitUntil([&] { return input.ignoredCount() > ignoredBefore + 1; }, 10000));
  EXPECT_TRUE(waitUntil([&] { return pads.lastVelocity(1, 60) == 1; }, 10000));
  EXPECT_EQ(program.fires, 1) << "a pad message fired the card again";
  EXPECT_EQ(input.MessageCount(), 0);
  EXPECT_EQ(program.statusLine(), uRes::kMidiInLoopedBack) << "said once, and it stays";

  // Undone by hand: the controller is heard again.
  ASSERT_TRUE(jackTool("jack_disconnect", kOwnOutput, kOwnInput));
  ASSERT_TRUE(waitUntil([&] { return !input.isLoopedBack(); }, 10000));
  keys.send({ 0x90, 60, 100 });
  EXPECT_TRUE(waitUntil([&] { return program.fires == 2; }, 10000));
}
