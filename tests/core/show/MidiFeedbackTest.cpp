// The cards' state on a controller's pads, as a JACK MIDI device receives it from the program's
// "midi_out": ready, playing and missing cards in the chosen table's velocities, a note that no
// card shows any more turned off, and the whole wall again when the device comes back.
#include "AudioFixtures.h"
#include "FileTestSupport.h"
#include "JackGraph.h"
#include "JackMidiReceiver.h"
#include "PrivateJackServer.h"
#include "WaitUntil.h"
#include "audio/engine/NoteTable.h"
#include "cards/CardFile.h"
#include "cards/CardTemplate.h"
#include "show/Show.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <gtest/gtest.h>
#include <set>

using namespace AudioFixtures;

namespace {

struct Pads : ::testing::Test {
  PrivateJackServer server;
  QTemporaryDir dir;
  std::unique_ptr<JackMidiReceiver> pads = std::make_unique<JackMidiReceiver>();
  std::unique_ptr<Show> show;
  QString client;

  void start(const QByteArray& table) {
    testfiles::writeBytes(dir.filePath("jinglerack.ini"),
        "[Com]\nComMidiOutDevName=" + pads->deviceName().toUtf8() + "\nMidiFeedback=" + table
            + "\n");
    ShowSetup setup;
    setup.executablePath = dir.filePath(QStringLiteral("jinglerack"));
    setup.audio = jackOutput(QStringLiteral("pads"));
    client = setup.audio.clientName;
    show = std::make_unique<Show>(setup);
    show->LoadSettings();
    show->SetupPlayer();
  }

  cardwall::Card* addCard(
      const QString& name, const QString& seconds, bool midi, int channel, int note) {
    const QString wav = seconds.isEmpty()
        ? dir.filePath(name + ".wav") // never made: the card's sound is missing
        : synth(dir.path(), name + ".wav", 48000, 2, { seconds, "sine", "440", "vol", "0.3" });
    cardwall::Card* card = show->cardSet().lstCards.append();
    card->setCaption(name);
    card->setItemText(ctiAudioFileName, wav);
    card->setItemBool(ctiTrigEventMidiIn, midi);
    card->setItemInt(ctiTrigEventMidiChannel, channel);
    card->setItemInt(ctiTrigEventMidiNote, note);
    return card;
  }

  bool padShows(int channel, int note, int velocity) {
    return waitUntil([&] { return pads->lastVelocity(channel, note) == velocity; }, 10000);
  }
};

} // namespace

TEST_F(Pads, ThePadsFollowTheCardsAndTheirPlays) {
  start("APC mini"); // ready 1, playing 3, missing 5
  addCard("Short", "0.5", true, 1, 36);
  addCard("Missing", "", true, 1, 37);
  addCard("Long", "8", true, 2, 36);
  addCard("Second of its note", "8", true, 1, 36); // "Short" fires that note
  addCard("No MIDI", "8", false, 3, 50);
  show->OpenMidiOut(midi::MidiOutput::Backends::JackOnly);
  ASSERT_TRUE(waitUntil([&] { return show->midiOut()->isConnected(); }, 10000))
      << "the saved device: " << pads->deviceName().toStdString();

  EXPECT_TRUE(padShows(1, 36, 1)) << "ready";
  EXPECT_TRUE(padShows(1, 37, 5)) << "missing";
  EXPECT_TRUE(padShows(2, 36, 1)) << "ready";
  QTest::qWait(200);
  for (const JackMidiReceiver::Message& m : pads->messages()) {
    EXPECT_NE(m.status, 0x92) << "a card without a MIDI trigger shows nothing";
    if (m.status == 0x90 && m.data1 == 36) {
      EXPECT_EQ(m.data2, 1) << "only the first card of a channel and note shows";
    }
  }

  // Fired, it plays; at its end it is ready again.
  QSignalSpy ends(&show->MediaPlayer1(), &TMediaPlayer::OnNotify);
  show->dispatch().Remote_FireCard(0);
  EXPECT_TRUE(padShows(1, 36, 3)) << "playing";
  ASSERT_TRUE(waitUntil([&] { return ends.count() >= 1; }, 10000));
  EXPECT_TRUE(padShows(1, 36, 1)) << "ready after its end";

  // Stopped, it is ready again.
  show->dispatch().Remote_FireCard(2);
  EXPECT_TRUE(padShows(2, 36, 3));
  show->ActCardStopExecute();
  EXPECT_TRUE(padShows(2, 36, 1)) << "ready after a stop";

  // Edited onto another note: the old one goes dark, the new one lights.
  show->cardSet().lstCards.cardAt(2)->setItemInt(ctiTrigEventMidiNote, 40);
  EXPECT_TRUE(padShows(2, 36, 0)) << "a note no card uses any more";
  EXPECT_TRUE(padShows(2, 40, 1));
  // Deleted: its note goes dark.
  show->cardSet().lstCards.deleteAt(1);
  EXPECT_TRUE(padShows(1, 37, 0));
}

TEST_F(Pads, TheGenericTableAndADeviceThatGoesAndComesBack) {
  start(""); // the first table: "Générique"
  EXPECT_EQ(show->prefs().UserPrefs.MidiFeedback, "");
  addCard("A", "8", true, 1, 60);
  show->OpenMidiOut(midi::MidiOutput::Backends::JackOnly);
  EXPECT_EQ(show->feedback()->table().name, "Générique");
  ASSERT_TRUE(padShows(1, 60, 1));
  show->dispatch().Remote_FireCard(0);
  ASSERT_TRUE(padShows(1, 60, 127));

  // The device goes away and comes back under its name: the whole wall again, as it is now.
  const std::string name = pads->deviceName().chopped(3).toStdString();
  pads.reset();
  ASSERT_TRUE(waitUntil([&] { return !show->midiOut()->isConnected(); }, 10000));
  pads = std::make_unique<JackMidiReceiver>(name);
  EXPECT_TRUE(padShows(1, 60, 127)) << "resent on reconnection";
  const QStringList ports = jackgraph::portsOf(client);
  EXPECT_TRUE(ports.contains(client + ":midi_out") && ports.contains(client + ":out_1"))
      << "the output is a port of the program's one client: " << ports.join(' ').toStdString();
}

TEST_F(Pads, AReadCardFileIsSentWholeAndTheNotesItNoLongerUsesGoDark) {
  start("APC mini");
  addCard("Old", "8", true, 1, 70);
  show->OpenMidiOut(midi::MidiOutput::Backends::JackOnly);
  ASSERT_TRUE(padShows(1, 70, 1));

  // Another show: its card on another note, and one whose sound is not there.
  const QString file = dir.filePath("Other.dat");
  testfiles::writeBytes(file,
      "[CardsCount]\nCount=2\n"
      "[Card_001]\nName=New\nAudioFileName="
          + dir.filePath("Old.wav").toUtf8()
          + "\nTrigEventMidiIn=1\nTrigEventMidiInChannel=1\nTrigEventMidiInNote=71\n"
            "[Card_002]\nName=Gone\nAudioFileName=/nowhere/gone.wav\nTrigEventMidiIn=1\n"
            "TrigEventMidiInChannel=1\nTrigEventMidiInNote=72\n");
  pads->clear();
  Cards_LoadFromFile(show->cardSet(), file);
  EXPECT_TRUE(padShows(1, 70, 0)) << "the old show's note goes dark";
  EXPECT_TRUE(padShows(1, 71, 1));
  EXPECT_TRUE(padShows(1, 72, 5)) << "missing";
}

// A card file may hold any integer as a card's channel and note. The dispatch of a received
// note, the notes fired on arrival and the pads all answer by one rule: the low byte of each,
// when it is a channel (1 … 16) and a note (0 … 127); anything else answers nothing.
TEST_F(Pads, ACardsChannelAndNoteAnswerByTheirLowByteEverywhere) {
  struct Case {
    int channel, note; // as stored
    int answersChannel, answersNote; // 0, 0: no note-on
  };
  const Case cases[] = {
    { 1, 60, 1, 60 },
    { 16, 127, 16, 127 },
    { 257, 61, 1, 61 }, // channel 0x101
    { 2, 316, 2, 60 }, // note 0x13C
    { -255, 62, 1, 62 }, // channel 0x…FF01
    { 0, 63, 0, 0 },
    { 17, 63, 0, 0 },
    { 256, 63, 0, 0 }, // channel 0x100
    { 1, 128, 0, 0 },
    { 1, -1, 0, 0 },
  };
  start("APC mini"); // ready 1
  std::vector<NoteSound> sounds;
  for (const Case& c : cases) {
    addCard(QStringLiteral("ch%1 n%2").arg(c.channel).arg(c.note), "1", true, c.channel, c.note);
    sounds.push_back({ c.channel, c.note, QStringLiteral("%1").arg(sounds.size()) });
  }
  show->OpenMidiOut(midi::MidiOutput::Backends::JackOnly);
  ASSERT_TRUE(waitUntil([&] { return show->midiOut()->isConnected(); }, 10000));
  const std::vector<NoteSound> fireOnArrival = NoteTable::firstSounds(sounds);

  std::set<std::pair<int, int>> lit;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(testing::Message() << "stored channel " << c.channel << ", note " << c.note);
    const bool answers = c.answersChannel != 0;
    const bool fires = std::any_of(fireOnArrival.begin(), fireOnArrival.end(),
        [&](const NoteSound& s) { return s.fileName == QString::number(i); });
    EXPECT_EQ(fires, answers) << "fired on arrival";
    if (!answers) continue;
    EXPECT_EQ(show->dispatch().Card_FindByMidiNote(c.answersChannel, c.answersNote), int(i))
        << "fired by the dispatch";
    EXPECT_TRUE(padShows(c.answersChannel, c.answersNote, 1)) << "its pad lit";
    lit.insert({ c.answersChannel, c.answersNote });
  }
  // Every received note: only the notes above answer, and no other pad lights.
  int answered = 0;
  for (int channel = 1; channel <= 16; ++channel)
    for (int note = 0; note <= 127; ++note)
      if (show->dispatch().Card_FindByMidiNote(channel, note) >= 0) ++answered;
  EXPECT_EQ(answered, int(lit.size()));
  std::set<std::pair<int, int>> sent;
  for (const JackMidiReceiver::Message& m : pads->messages())
    sent.insert({ (m.status & 0x0F) + 1, m.data1 });
  EXPECT_EQ(sent, lit);
}
