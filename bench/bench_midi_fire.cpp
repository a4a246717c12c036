// Fire latency from a MIDI note: a note-on sent by another JACK client, through the program's
// own show (its MIDI port module, trigger dispatch and playback, wired as the program wires
// them), to the first sample of the card's file captured at the JACK output; also to the end of
// the Player_Play call. 1 card and 1,000 cards (the matching card last, so the whole wall is
// searched; every card names the same file, which the show prepares as it would in a show).
// Prints a Markdown section with median and p99.
#include "FireStats.h"
#include "JackCapture.h"
#include "JackMidiSender.h"
#include "cards/CardTemplate.h"
#include "show/Show.h"
#include "triggers/ComMidiInModule.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QThread>
#include <iostream>
#include <random>
#include <sndfile.h>

namespace {

constexpr int kNotes = 200;

QString toneWav(const QString& path, int rate) {
  SF_INFO info {};
  info.samplerate = rate;
  info.channels = 2;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  SNDFILE* file = sf_open(path.toLocal8Bit().constData(), SFM_WRITE, &info);
  std::vector<float> frames(std::size_t(rate) * 2 * 2, 0.5f); // two seconds
  sf_writef_float(file, frames.data(), rate * 2);
  sf_close(file);
  return path;
}

void pump(int ms) {
  QElapsedTimer timer;
  timer.start();
  do {
    QCoreApplication::processEvents();
    QThread::usleep(200);
  } while (timer.elapsed() < ms);
}

} // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  QTemporaryDir dir;
  JackCapture capture(QStringLiteral("jr-bench-midi-capture"), 10.0);
  if (!capture.isValid()) {
    std::cerr << "bench_midi_fire: needs a running JACK server (scripts/with-jack)\n";
    return 1;
  }
  const QString wav = toneWav(dir.filePath("tone.wav"), capture.sampleRate());

  JackMidiSender keys("bench");
  ComMidiInModule midi(TMidiInput::Backends::JackOnly);
  ShowSetup setup;
  setup.executablePath = dir.filePath(QStringLiteral("jinglerack"));
  setup.audio.backend = AudioOutputOptions::Backend::Jack;
  setup.audio.clientName = QStringLiteral("jr-bench-midi-player");
  setup.audio.connectOutputs = false;
  Show show(setup);
  if (!show.MediaPlayer1().hasOutput() || !capture.connectFrom(setup.audio.clientName)) {
    std::cerr << "bench_midi_fire: the player has no JACK output\n";
    return 1;
  }
  // The program's start-up steps, with the bench's keyboard as the chosen MIDI device.
  show.LoadSettings();
  show.prefs().UserPrefs.ComMidiInDevName = keys.deviceName();
  show.SetupPlayer();
  show.OpenMidiIn(midi);
  if (!midi.ComMidiInOpened) {
    std::cerr << "bench_midi_fire: the MIDI port did not open on the bench's keyboard\n";
    return 1;
  }
  std::uint64_t playCalledUs = 0;
  QObject::connect(&show.playback(), &Playback::commandStateChanged, [&](bool, bool stopEnabled) {
    if (stopEnabled) playCalledUs = JackCapture::nowUsecs();
  });
  pump(200);

  std::mt19937 random(20240607);
  const int periodUs = int(capture.periodFrames() * 1000000ull / unsigned(capture.sampleRate()));
  std::cout << "## MIDI note to sound\n\n"
            << "JACK dummy server, " << capture.sampleRate() << " Hz, " << capture.periodFrames()
            << " frames a period; " << kNotes << " note-ons each; milliseconds.\n\n"
            << "| From note-on sent to | notes | median | p95 | p99 | missed |\n"
            << "|---|---|---|---|---|---|\n";
  for (int cardCount : { 1, 1000 }) {
    cardwall::CardWall& cards = show.cardSet().lstCards;
    // Filled in one update, as the card file loader does: the show prepares once, not per card.
    cards.beginUpdate();
    cards.clear();
    for (int i = 0; i < cardCount; ++i) {
      cardwall::Card* card = cards.append();
      card->setItemText(ctiAudioFileName, wav);
      card->setItemInt(ctiTrigEventMidiChannel, i == cardCount - 1 ? 1 : 2);
      card->setItemInt(ctiTrigEventMidiNote, 60);
    }
    cards.endUpdate();
    pump(100); // the show prepares the file in the background

    FireStats toSound, toPlayCall;
    for (int n = 0; n < kNotes; ++n) {
      for (int silent = 0, tries = 0; silent < 4 && tries < 2000; ++tries) {
        pump(2);
        silent = capture.lastCycleSilent() ? silent + 1 : 0;
      }
      QThread::usleep(std::uniform_int_distribution<int>(0, 2 * periodUs)(random));
      capture.armFirstSound();
      playCalledUs = 0;
      const std::uint64_t sent = JackCapture::nowUsecs();
      keys.send({ 0x90, 0x3C, 100 });
      std::uint64_t heard = 0;
      QElapsedTimer timer;
      timer.start();
      while (!capture.firstSound(&heard) && timer.elapsed() < 3000) {
        QCoreApplication::processEvents();
        QThread::usleep(100);
      }
      if (heard && playCalledUs) {
        toSound.values.push_back(double(std::int64_t(heard - sent)) / 1000.0);
        toPlayCall.values.push_back(double(std::int64_t(playCalledUs - sent)) / 1000.0);
      } else {
        ++toSound.failures;
      }
      show.ActCardStopExecute();
    }
    const std::string wall = cardCount == 1 ? "1 card" : "1,000 cards";
    std::cout << toPlayCall.row("Player_Play call, " + wall) << "\n"
              << toSound.row("first sample at the output, " + wall) << "\n";
  }
  std::cout << "\nTarget: p99 of the first sample within two periods plus 2 ms ("
            << 2.0 * periodUs / 1000.0 + 2.0 << " ms).\n";
  return 0;
}
