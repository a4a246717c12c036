// A controller's notes through the show as the program wires it, on the tests' JACK server: a
// note starts its card's sound on arrival, even while the user-interface thread is busy, and
// the window's state then shows the fire as if the user-interface thread had fired it.
#include "AudioFixtures.h"
#include "JackCapture.h"
#include "JackMidiSender.h"
#include "audio/engine/AudioEngine.h"
#include "cards/CardTemplate.h"
#include "show/Show.h"
#include "triggers/ComMidiInModule.h"

#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>
#include <thread>

using namespace AudioFixtures;

namespace {

struct NoteOnArrival : ::testing::Test {
  QTemporaryDir dir;
  JackMidiSender controller { "arrival" };
  ComMidiInModule midi { TMidiInput::Backends::JackOnly };
  std::unique_ptr<Show> show;
  std::unique_ptr<JackCapture> capture;
  QString tone;
  bool playShown = false;

  void SetUp() override {
    ShowSetup setup;
    setup.executablePath = dir.filePath(QStringLiteral("jinglerack"));
    setup.audio = jackOutput(QStringLiteral("arrival"));
    show = std::make_unique<Show>(setup);
    show->setFailureReport([](const QString& m) { ADD_FAILURE() << m.toStdString(); });
    capture = std::make_unique<JackCapture>(setup.audio.clientName + QStringLiteral("-capture"));
    ASSERT_TRUE(capture->isValid()) << capture->error().toStdString();
    ASSERT_TRUE(capture->connectFrom(setup.audio.clientName));
    tone = synth(dir.path(), "tone.wav", capture->sampleRate(), 2, { "5", "sine", "440" });
    QObject::connect(&show->playback(), &Playback::commandStateChanged,
        [this](bool, bool stopEnabled) { playShown = stopEnabled; });
    show->prefs().UserPrefs.ComMidiInDevName = controller.deviceName();
    show->OpenMidiIn(midi);
    ASSERT_TRUE(midi.ComMidiInOpened);
  }
  void TearDown() override {
    show.reset();
    capture.reset();
  }
  void addCard(const QString& file, int channel, int note) {
    cardwall::Card* card = show->cardSet().lstCards.append();
    card->setItemText(ctiAudioFileName, file);
    card->setItemInt(ctiTrigEventMidiChannel, channel);
    card->setItemInt(ctiTrigEventMidiNote, note);
  }
  // The note's head is decoded in the background: wait for it.
  void waitForHeads(std::size_t count) {
    ASSERT_TRUE(waitUntil([&] { return show->MediaPlayer1().engine().headCount() >= count; }));
  }
  bool soundWithin(int ms) {
    std::uint64_t heard = 0;
    return waitUntil([&] { return capture->firstSound(&heard); }, ms);
  }
};

} // namespace

TEST_F(NoteOnArrival, ANoteFiresItsCardAndTheShowThenShowsThePlay) {
  addCard(tone, 1, 60);
  waitForHeads(1);

  capture->armFirstSound();
  controller.send({ 0x90, 0x3C, 0 });
  EXPECT_FALSE(soundWithin(300)) << "a note-on of velocity 0 fires nothing";

  controller.send({ 0x90, 0x3C, 100 });
  ASSERT_TRUE(soundWithin(3000));
  ASSERT_TRUE(waitUntil([&] { return playShown; })) << "\"Arrêter\" enabled, as after a fire";
  EXPECT_TRUE(show->playback().TimerPlayer.isActive()) << "the countdown runs";
  EXPECT_EQ(show->MediaPlayer1().FileName(), tone);
  EXPECT_TRUE(waitUntil([&] { return show->lblPlayerPosText.text().startsWith("-0:00:0"); }))
      << show->lblPlayerPosText.text().toStdString();

  // The space bar's stop reaches the sound that the note started.
  show->ActCardStopExecute();
  EXPECT_FALSE(playShown);
  EXPECT_TRUE(waitUntil([&] { return capture->lastCycleSilent(); }));
}

TEST_F(NoteOnArrival, ANoteFiresAtOnceWhileTheUserInterfaceThreadIsBusy) {
  addCard(tone, 2, 64);
  waitForHeads(1);
  capture->armFirstSound();

  // A long handler (a big card file loading) holds the user-interface thread; the controller
  // plays meanwhile, from its own thread.
  std::uint64_t busyUntil = 0;
  QTimer::singleShot(0, [&] {
    std::thread player([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      controller.send({ 0x91, 0x40, 90 });
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    busyUntil = JackCapture::nowUsecs();
    player.join();
  });
  ASSERT_TRUE(waitUntil([&] { return busyUntil != 0; }));
  std::uint64_t heard = 0;
  ASSERT_TRUE(capture->firstSound(&heard)) << "the note waited for the user-interface thread";
  EXPECT_LT(heard, busyUntil);
  EXPECT_TRUE(waitUntil([&] { return playShown; })) << "shown once the thread is free again";
}

// A controller floods the port while the user-interface thread is busy, so the queue of 1,024
// is full when the note comes: the note still plays, and the window then shows it and can stop
// it (a sound the window does not know of would play on, out of the operator's reach).
TEST_F(NoteOnArrival, ANoteAfterAFloodThatFilledTheQueueIsShownAndStops) {
  addCard(tone, 3, 62);
  waitForHeads(1);
  capture->armFirstSound();
  std::uint64_t busyUntil = 0;
  QTimer::singleShot(0, [&] {
    std::thread player([&] {
      // 1,100 control changes, in deliveries of 100 (running status), then the note.
      for (int block = 0; block < 11; ++block) {
        std::vector<unsigned char> bytes { 0xB2 };
        for (int i = 0; i < 100; ++i) {
          bytes.push_back(7);
          bytes.push_back(static_cast<unsigned char>(i));
        }
        controller.send(bytes);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      controller.send({ 0x92, 0x3E, 100 });
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    busyUntil = JackCapture::nowUsecs();
    player.join();
  });
  ASSERT_TRUE(waitUntil([&] { return busyUntil != 0; }));
  EXPECT_GE(midi.ComMidiIn->droppedCount(), 1100u - 1024u) << "the queue was full";
  std::uint64_t heard = 0;
  ASSERT_TRUE(capture->firstSound(&heard)) << "the note fired on arrival";
  EXPECT_LT(heard, busyUntil);
  ASSERT_TRUE(waitUntil([&] { return playShown; })) << "the window shows the note's play";
  EXPECT_EQ(show->MediaPlayer1().FileName(), tone);
  show->ActCardStopExecute();
  EXPECT_TRUE(waitUntil([&] { return capture->lastCycleSilent(); })) << "Stop silenced it";
  EXPECT_TRUE(waitUntil([&] { return midi.ComMidiIn->MessageCount() == 0; }));
}

TEST_F(NoteOnArrival, OnceTheWindowLetsGoOfTheMidiPortNoNoteFires) {
  addCard(tone, 1, 60);
  waitForHeads(1);
  show->unbindMidi();
  capture->armFirstSound();
  controller.send({ 0x90, 0x3C, 100 });
  EXPECT_FALSE(soundWithin(500));
}
