// Loudness levelling's cost. First the measure itself, on one core: how many times faster than
// real time the program's decoders and libebur128 (integrated loudness and true peak) get
// through a 48 kHz WAV, a 44.1 kHz MP3 and a 20-minute WAV. Then what the measure running in
// the background does to the notes: MIDI note-on to the first sample at the JACK output on a
// 1,000-card show (every card its own file), levelling off, then levelling just turned on, so
// that the show's files are being measured while the notes come.
#include "AudioFixtures.h"
#include "MidiBenchRig.h"
#include "audio/analysis/LoudnessMeter.h"
#include "audio/engine/AudioEngine.h"
#include "cards/CardTemplate.h"

#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <iostream>

namespace {

constexpr int kNotes = 200;
constexpr int kCards = 1000;
constexpr int kRuns = 3;

struct SpeedCase {
  std::string label;
  QString path;
  double seconds;
};

// Times real time: the file's duration over the median time of a measure.
double timesRealTime(const SpeedCase& c) {
  std::vector<double> times;
  for (int run = 0; run < kRuns; ++run) {
    QElapsedTimer timer;
    timer.start();
    loudness::measure(c.path);
    times.push_back(double(timer.nsecsElapsed()) / 1e9);
  }
  std::sort(times.begin(), times.end());
  return c.seconds / times[times.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  QTemporaryDir dir;
  // The bench's own cache: nothing measured before, nothing left in the user's.
  qputenv("XDG_CACHE_HOME", QFile::encodeName(dir.filePath("cache")));

  std::cerr << "bench_loudness: making the files (a 20-minute WAV takes a moment)\n";
  using AudioFixtures::synth;
  const std::vector<SpeedCase> speeds {
    { "48 kHz stereo WAV, 1 minute",
        synth(dir.path(), "w48.wav", 48000, 2, { "60", "pinknoise", "vol", "0.3" }), 60 },
    { "44.1 kHz stereo MP3 (128 kb/s), 1 minute",
        AudioFixtures::encodeMp3(
            synth(dir.path(), "m44.wav", 44100, 2, { "60", "pinknoise", "vol", "0.3" }),
            dir.filePath("m44.mp3")),
        60 },
    { "44.1 kHz stereo WAV, 20 minutes",
        synth(dir.path(), "long.wav", 44100, 2, { "1200", "pinknoise", "vol", "0.3" }), 1200 },
  };
  std::cout << "## Loudness levelling\n\n"
            << "Measure speed, one core (the measuring thread is one thread): times faster "
               "than real time, median of "
            << kRuns
            << " runs, file in the page cache. Decoded through the player's own decoders, "
               "folded to the stereo that plays, integrated loudness and true peak "
               "(libebur128, histogram mode).\n\n"
            << "| File | x real time |\n|---|---|\n";
  for (const SpeedCase& c : speeds) {
    char row[200];
    std::snprintf(row, sizeof row, "| %s | %.0f |", c.label.c_str(), timesRealTime(c));
    std::cout << row << "\n";
  }
  QFile::remove(dir.filePath("long.wav"));

  MidiBenchRig rig(dir.path(), "loudness");
  if (!rig.error().empty()) {
    std::cerr << "bench_loudness: " << rig.error() << "\n";
    return 1;
  }
  Show& show = rig.show();
  JackCapture& capture = rig.capture();
  const QString tone = MidiBenchRig::writeTone(dir.filePath("tone.wav"), capture.sampleRate());
  // Every other card its own path to a one-minute file (links: each is measured as a file of
  // its own, without a gigabyte of copies).
  const QString bed = synth(dir.path(), "bed.wav", 48000, 2, { "60", "pinknoise", "vol", "0.3" });
  cardwall::CardWall& cards = show.cardSet().lstCards;
  cards.beginUpdate();
  for (int i = 0; i < kCards; ++i) {
    cardwall::Card* card = cards.append();
    QString file = tone;
    if (i > 0) {
      file = dir.filePath(QStringLiteral("bed%1.wav").arg(i, 4, 10, QLatin1Char('0')));
      QFile::link(bed, file);
    }
    card->setItemText(ctiAudioFileName, file);
    card->setItemInt(ctiTrigEventMidiChannel, i == 0 ? 1 : 2);
    card->setItemInt(ctiTrigEventMidiNote, 60);
  }
  cards.endUpdate();
  rig.waitForHead();
  show.setNotesFireOnArrival(true);
  LoudnessService& service = show.levelling().service();

  FireStats off, measuring;
  for (int n = 0; n < kNotes; ++n) {
    rig.waitForSilence();
    rig.randomPause();
    rig.fireAndRecord(off);
  }
  show.prefs().UserPrefs.LoudnessTarget = -16;
  show.ApplyLoudnessTarget();
  MidiBenchRig::pump(50);
  const int queued = service.pending();
  int sentWhileMeasuring = 0;
  for (int n = 0; n < kNotes; ++n) {
    rig.waitForSilence();
    rig.randomPause();
    if (service.pending() > 0) ++sentWhileMeasuring;
    rig.fireAndRecord(measuring);
  }
  const int measured = queued - service.pending();
  std::cout << "\nMIDI note to sound on a " << kCards
            << "-card show, every card its own file: JACK dummy server, " << capture.sampleRate()
            << " Hz, " << capture.periodFrames() << " frames a period; " << kNotes
            << " note-ons each, at random points of the cycle, the note starting its sound on "
               "arrival; milliseconds from the note-on sent to the first sample at the "
               "output.\n\n"
            << "| Levelling | notes | median | p95 | p99 | missed |\n"
            << "|---|---|---|---|---|---|\n"
            << off.row("off, nothing measured") << "\n"
            << measuring.row("on, the show's files being measured") << "\n"
            << "\n"
            << sentWhileMeasuring << " of the " << kNotes << " notes were sent while files were "
            << "being measured; " << measured << " of the " << queued
            << " files waiting were measured meanwhile (the measuring thread runs at idle "
               "priority, so it only gets what the show and the other builds on the machine "
               "leave). p99 with measuring / without: "
            << measuring.percentile(99) / std::max(off.percentile(99), 1e-9) << ".\n";
  return 0;
}
