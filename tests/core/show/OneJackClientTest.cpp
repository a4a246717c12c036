// The program on JACK as its start-up wires it (the MIDI module, then the show with its player,
// the settings, the MIDI port): one client "Jinglerack" holding the two outputs and the MIDI
// input, a note that fires a card heard through it, and the settings file's word on connecting
// the outputs to the system's playback ports. Each test has a JACK server of its own, where
// the program's real client name is free.
#include "AudioFixtures.h"
#include "FileTestSupport.h"
#include "JackCapture.h"
#include "JackGraph.h"
#include "JackMidiSender.h"
#include "PrivateJackServer.h"
#include "cards/CardTemplate.h"
#include "show/Show.h"
#include "triggers/ComMidiInModule.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace AudioFixtures;

namespace {

const QString kClient = QStringLiteral("Jinglerack");

// The program in a folder of its own, with the settings file given (none when empty).
struct Program {
  QTemporaryDir dir;
  std::unique_ptr<ComMidiInModule> midi;
  std::unique_ptr<Show> show;

  explicit Program(const QByteArray& settings) {
    if (!settings.isEmpty()) testfiles::writeBytes(dir.filePath("jinglerack.ini"), settings);
    midi = std::make_unique<ComMidiInModule>(TMidiInput::Backends::JackOnly);
    ShowSetup setup;
    setup.executablePath = dir.filePath(QStringLiteral("jinglerack"));
    show = std::make_unique<Show>(setup);
    show->LoadSettings();
    show->SetupPlayer();
    show->OpenMidiIn(*midi);
  }
  ~Program() {
    show.reset();
    midi.reset();
  }
};

} // namespace

TEST(OneJackClient, TheProgramIsOneClientAndANoteFiresACardHeardThroughIt) {
  PrivateJackServer server;
  JackMidiSender keys;
  Program program("[Com]\nComMidiInDevName=" + keys.deviceName().toUtf8() + "\n");
  ASSERT_TRUE(program.show->MediaPlayer1().hasOutput());
  ASSERT_TRUE(program.midi->ComMidiInOpened) << "the port opens on the saved device";

  EXPECT_EQ(jackgraph::portsOf(kClient),
      QStringList({ kClient + ":midi_in", kClient + ":out_1", kClient + ":out_2" }));
  EXPECT_EQ(jackgraph::clients().filter(kClient), QStringList { kClient })
      << "one client for the outputs and the MIDI input";

  const QString wav
      = synth(program.dir.path(), "a.wav", 48000, 2, { "1", "whitenoise", "vol", "0.4" });
  cardwall::Card* card = program.show->cardSet().lstCards.append();
  card->setItemText(ctiAudioFileName, wav);
  card->setItemInt(ctiTrigEventMidiChannel, 1);
  card->setItemInt(ctiTrigEventMidiNote, 60);

  JackCapture capture(jackOutput(QStringLiteral("capture")).clientName);
  ASSERT_TRUE(capture.isValid()) << capture.error().toStdString();
  ASSERT_TRUE(capture.connectFrom(kClient));
  QSignalSpy ends(&program.show->MediaPlayer1(), &TMediaPlayer::OnNotify);
  capture.start();
  keys.send({ 0x90, 60, 100 });
  ASSERT_TRUE(waitUntil([&] { return ends.count() >= 1; }, 10000)) << "the note fired nothing";
  capture.stop();
  // A tenth of a second in: a missed cycle of a loaded machine at the start must not hide it.
  const Stereo file = decode(wav);
  const std::vector<float> tenthIn(file.left.begin() + 4800, file.left.end());
  EXPECT_GE(find(capture.left(), tenthIn), 0) << "the card's sound was not heard";
}

TEST(OneJackClient, TheOutputsConnectToThePlaybackPortsUnlessTheSettingsSayNot) {
  PrivateJackServer server;
  struct Case {
    QByteArray settings;
    QStringList out1, out2;
    const char* saved;
  };
  const Case cases[] = {
    { "", { "system:playback_1" }, { "system:playback_2" }, "[JACK]\nConnectOutputs=1\n" },
    { "[JACK]\nConnectOutputs=0\n", {}, {}, "[JACK]\nConnectOutputs=0\n" },
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.settings.isEmpty() ? "no settings file" : c.settings.constData());
    Program program(c.settings);
    ASSERT_TRUE(program.show->MediaPlayer1().hasOutput());
    EXPECT_EQ(jackgraph::connectionsOf(kClient + ":out_1"), c.out1);
    EXPECT_EQ(jackgraph::connectionsOf(kClient + ":out_2"), c.out2);
    program.show->SaveSettings();
    EXPECT_TRUE(testfiles::readBytes(program.dir.filePath("jinglerack.ini")).contains(c.saved));
  }
}
