// Fire latency from a MIDI note: a note-on sent by another JACK client, through the program's
// own show (its MIDI port module, trigger dispatch and playback, wired as the program wires
// them), to the first sample of the card's file captured at the JACK output. Two ways side by
// side in the same run: the note starting its sound on arrival (the program), and the note
// going through the user-interface thread's dispatch first (as before). Three files (48 kHz WAV,
// 44.1 kHz WAV, a five-minute 44.1 kHz MP3) and walls of 1 and 1,000 cards (the matching card
// last, so the whole wall is searched). Prints a Markdown section with median and p99.
#include "AudioFixtures.h"
#include "FireStats.h"
#include "JackCapture.h"
#include "JackMidiSender.h"
#include "audio/AudioEngine.h"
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

struct Sound {
  std::string label;
  QString path;
};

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
  std::cerr << "bench_midi_fire: making the files (a five-minute MP3 takes a moment)\n";
  const std::vector<Sound> sounds {
    { "48 kHz WAV", toneWav(dir.filePath("tone48.wav"), 48000) },
    { "44.1 kHz WAV", toneWav(dir.filePath("tone44.wav"), 44100) },
    { "5-minute MP3",
        AudioFixtures::encodeMp3(AudioFixtures::synth(dir.path(), "long.wav", 44100, 2,
                                     { "300", "sine", "1000", "vol", "0.5" }),
            dir.filePath("long.mp3")) },
  };

  JackMidiSender keys("bench");
  ComMidiInModule midi(TMidiInput::Backends::JackOnly);
  ShowSetup setup;
  setup.executablePath = dir.filePath(QStringLiteral("jinglerack"));
  setup.audio.backend = AudioOutputOptions::Backend::Jack;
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
  pump(200);

  std::mt19937 random(20240607);
  const int periodUs = int(capture.periodFrames() * 1000000ull / unsigned(capture.sampleRate()));
  const double targetP99 = periodUs / 1000.0 + 0.5;
  std::cout << "## MIDI note to sound\n\n"
            << "JACK dummy server, " << capture.sampleRate() << " Hz, " << capture.periodFrames()
            << " frames a period; " << kNotes
            << " note-ons each, sent at random points of the cycle; milliseconds from the "
               "note-on sent to the first sample of the file at the output.\n\n"
            << "| File, wall, way | notes | median | p95 | p99 | missed |\n"
            << "|---|---|---|---|---|---|\n";
  std::vector<std::string> ratios;
  for (const Sound& sound : sounds) {
    for (int cardCount : { 1, 1000 }) {
      cardwall::CardWall& cards = show.cardSet().lstCards;
      // Filled in one update, as the card file loader does.
      cards.beginUpdate();
      cards.clear();
      for (int i = 0; i < cardCount; ++i) {
        cardwall::Card* card = cards.append();
        card->setItemText(ctiAudioFileName, sound.path);
        card->setItemInt(ctiTrigEventMidiChannel, i == cardCount - 1 ? 1 : 2);
        card->setItemInt(ctiTrigEventMidiNote, 60);
      }
      cards.endUpdate();
      for (int i = 0; i < 500 && show.MediaPlayer1().engine().headCount() == 0; ++i)
        pump(10); // the show decodes the note's head, and prepares the file, in the background
      pump(100);

      FireStats ways[2];
      for (int way = 0; way < 2; ++way) {
        const bool onArrival = way == 0;
        show.setNotesFireOnArrival(onArrival);
        FireStats& toSound = ways[way];
        for (int n = 0; n < kNotes; ++n) {
          for (int silent = 0, tries = 0; silent < 4 && tries < 2000; ++tries) {
            pump(2);
            silent = capture.lastCycleSilent() ? silent + 1 : 0;
          }
          QThread::usleep(std::uniform_int_distribution<int>(0, 2 * periodUs)(random));
          capture.armFirstSound();
          const std::uint64_t sent = JackCapture::nowUsecs();
          keys.send({ 0x90, 0x3C, 100 });
          std::uint64_t heard = 0;
          QElapsedTimer timer;
          timer.start();
          while (!capture.firstSound(&heard) && timer.elapsed() < 3000) {
            QCoreApplication::processEvents();
            QThread::usleep(100);
          }
          if (heard)
            toSound.values.push_back(double(std::int64_t(heard - sent)) / 1000.0);
          else
            ++toSound.failures;
          pump(5); // the user-interface thread shows the fire before the stop
          show.ActCardStopExecute();
        }
        const std::string label = sound.label + ", " + (cardCount == 1 ? "1 card" : "1,000 cards")
            + (onArrival ? ", on arrival" : ", through the user-interface thread");
        std::cout << toSound.row(label) << "\n";
      }
      char ratio[200];
      std::snprintf(ratio, sizeof ratio, "- %s, %s: median %.1fx, p99 %.1fx", sound.label.c_str(),
          cardCount == 1 ? "1 card" : "1,000 cards", ways[1].median() / ways[0].median(),
          ways[1].percentile(99) / ways[0].percentile(99));
      ratios.push_back(ratio);
    }
  }
  std::cout << "\nTarget on arrival: p99 within one period plus 0.5 ms (" << targetP99
            << " ms), median within 3 ms.\n\nThrough the user-interface thread / on arrival:\n\n";
  for (const std::string& line : ratios)
    std::cout << line << "\n";
  std::cout << "\nHeads kept: " << show.MediaPlayer1().engine().headCount() << ", "
            << show.MediaPlayer1().engine().headBytes() / 1024 << " KiB (bound "
            << (AudioEngine::kHeadMemoryBound >> 20) << " MiB).\n";
  return 0;
}
