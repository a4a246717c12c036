// A card fired from MIDI while the wall's pictures load: note-ons sent by another JACK client,
// through the program's own show (MIDI port module, trigger dispatch, playback), to the first
// sample of the card's file at the JACK output, the note starting its sound on arrival and, as
// before, through the user-interface thread, where the pictures arrive. The show is the large
// one of the pictures benchmark (2,000 cards, 1,000 photos of 12 megapixels of their own),
// stretched, on the card wall as the main window shows it. First with every picture of the
// screen shown and nothing decoding, then while the operator pages through the wall, so that
// the decoders are at work when the notes come.
#include "BenchPhotos.h"
#include "MidiBenchRig.h"
#include "audio/engine/AudioEngine.h"
#include "cards/CardFile.h"
#include "wallview/CardWallView.h"

#include <QApplication>
#include <QScrollBar>
#include <QTemporaryDir>
#include <iostream>

namespace {

constexpr int kNotes = 200;

} // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  const benchphotos::Shows shows = benchphotos::makeShows();
  QTemporaryDir dir;
  MidiBenchRig rig(dir.path(), "pictures");
  if (!rig.error().empty()) {
    std::cerr << "bench_pictures_midi: " << rig.error() << "\n";
    return 1;
  }
  Show& show = rig.show();
  JackCapture& capture = rig.capture();
  // Every card of the show plays this file.
  MidiBenchRig::writeTone(shows.folder + QStringLiteral("/tone.wav"), capture.sampleRate());
  show.cardSet().Cards.LogoStretch = true;
  Cards_LoadFromFile(show.cardSet(), shows.big);
  cardwall::CardWallView view(&show.cardSet().lstCards);
  view.resize(1024, 768);
  view.show();
  QScrollBar* bar = view.verticalScrollBar();
  MidiBenchRig::pump(5);
  while (view.picturesPending() > 0)
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  rig.waitForHead();

  const int periodUs = rig.periodUs();
  std::cout << "## MIDI note to sound while pictures load\n\n"
            << "JACK dummy server, " << capture.sampleRate() << " Hz, " << capture.periodFrames()
            << " frames a period; " << kNotes
            << " note-ons each, sent at random points of the cycle; milliseconds from the "
               "note-on sent to the first sample of the file at the output. The large show of "
               "the pictures benchmark ("
            << benchphotos::kBigShow << " cards, " << benchphotos::kDistinct
            << " photos of 12 megapixels of their own), stretched, on the card wall in a "
               "1024x768 window. Idle: every picture of the screen shown, nothing decoding. "
               "Loading: before each note the wall moves down a screen, whose pictures then "
               "decode while the note is sent and played. Each way as in the MIDI bench: the "
               "note starting its sound on arrival (the program), and the note going through "
               "the user-interface thread's dispatch first, the thread the pictures arrive "
               "on.\n\n"
            << "| Pictures, way | notes | median | p95 | p99 | missed |\n"
            << "|---|---|---|---|---|---|\n";
  int sentWhileDecoding = 0;
  int sentLoading = 0;
  for (const bool loading : { false, true })
    for (const bool onArrival : { true, false }) {
      show.setNotesFireOnArrival(onArrival);
      FireStats toSound;
      for (int n = 0; n < kNotes; ++n) {
        rig.waitForSilence();
        if (loading) {
          // The next screen (from the top again at the end): its cards ask for their
          // pictures as they are painted.
          bar->setValue(bar->value() >= bar->maximum() ? 0 : bar->value() + bar->pageStep());
          view.viewport()->repaint();
        }
        rig.randomPause();
        if (loading) {
          ++sentLoading;
          if (view.picturesPending() > 0) ++sentWhileDecoding;
        }
        rig.fireAndRecord(toSound);
      }
      std::cout << toSound.row(std::string(loading ? "loading" : "idle") + ", "
          + (onArrival ? "on arrival" : "through the user-interface thread"))
                << "\n";
    }
  std::cout << "\nWhile loading, " << sentWhileDecoding << " of the " << sentLoading
            << " notes were sent with pictures still decoding. Targets: on arrival, p99 within "
               "one period plus 0.5 ms ("
            << periodUs / 1000.0 + 0.5
            << " ms) and median within 3 ms; through the user-interface thread, p99 within two "
               "periods plus 2 ms ("
            << 2.0 * periodUs / 1000.0 + 2.0 << " ms).\n";
  return 0;
}
