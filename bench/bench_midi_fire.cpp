// Fire latency from a MIDI note: a note-on sent by another JACK client, through the program's
// own show (its MIDI port module, trigger dispatch and playback, wired as the program wires
// them), to the first sample of the card's file captured at the JACK output. Two ways side by
// side in the same run: the note starting its sound on arrival (the program), and the note
// going through the user-interface thread's dispatch first (as before). Three files (48 kHz WAV,
// 44.1 kHz WAV, a five-minute 44.1 kHz MP3) and walls of 1 and 1,000 cards (the matching card
// last, so the whole wall is searched). Prints a Markdown section with median and p99.
#include "AudioFixtures.h"
#include "MidiBenchRig.h"
#include "audio/engine/AudioEngine.h"
#include "cards/CardTemplate.h"

#include <QGuiApplication>
#include <QTemporaryDir>
#include <iostream>

namespace {

constexpr int kNotes = 200;

struct Sound {
  std::string label;
  QString path;
};

} // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  QTemporaryDir dir;
  MidiBenchRig rig(dir.path(), "midi");
  if (!rig.error().empty()) {
    std::cerr << "bench_midi_fire: " << rig.error() << "\n";
    return 1;
  }
  Show& show = rig.show();
  JackCapture& capture = rig.capture();
  std::cerr << "bench_midi_fire: making the files (a five-minute MP3 takes a moment)\n";
  const std::vector<Sound> sounds {
    { "48 kHz WAV", MidiBenchRig::writeTone(dir.filePath("tone48.wav"), 48000) },
    { "44.1 kHz WAV", MidiBenchRig::writeTone(dir.filePath("tone44.wav"), 44100) },
    { "5-minute MP3",
        AudioFixtures::encodeMp3(AudioFixtures::synth(dir.path(), "long.wav", 44100, 2,
                                     { "300", "sine", "1000", "vol", "0.5" }),
            dir.filePath("long.mp3")) },
  };

  MidiBenchRig::pump(200);
  const int periodUs = rig.periodUs();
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
      rig.waitForHead();

      FireStats ways[2];
      for (int way = 0; way < 2; ++way) {
        const bool onArrival = way == 0;
        show.setNotesFireOnArrival(onArrival);
        FireStats& toSound = ways[way];
        for (int n = 0; n < kNotes; ++n) {
          rig.waitForSilence();
          rig.randomPause();
          rig.fireAndRecord(toSound);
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
            << (AudioEngine::kHeadMemoryBound >> 20) << " MiB).\n"
            << "\nUnderruns counted during the run (a sound's decoding late past what was "
               "decoded ahead, faded over): "
            << show.MediaPlayer1().engine().underrunCount() << ".\n";
  return 0;
}
