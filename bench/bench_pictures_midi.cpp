// A card fired from MIDI while the wall's pictures load: note-ons sent by another JACK client,
// through the program's own show (MIDI port module, trigger dispatch, playback), to the first
// sample of the card's file at the JACK output, the note starting its sound on arrival and, as
// before, through the user-interface thread, where the pictures arrive. The show is the large
// one of the pictures benchmark (2,000 cards, 1,000 photos of 12 megapixels of their own),
// stretched, on the card wall as the main window shows it. First with every picture of the
// screen shown and nothing decoding, then while the operator pages through the wall, so that
// the decoders are at work when the notes come.
#include "BenchPhotos.h"
#include "FireStats.h"
#include "JackCapture.h"
#include "JackMidiSender.h"
#include "audio/AudioEngine.h"
#include "cards/CardFile.h"
#include "show/Show.h"
#include "triggers/ComMidiInModule.h"
#include "wallview/CardWallView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QThread>
#include <iostream>
#include <random>
#include <sndfile.h>

namespace {

constexpr int kNotes = 200;

void writeTone(const QString& path, int rate) {
  SF_INFO info {};
  info.samplerate = rate;
  info.channels = 2;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  SNDFILE* file = sf_open(path.toLocal8Bit().constData(), SFM_WRITE, &info);
  std::vector<float> frames(std::size_t(rate) * 2 * 2, 0.5f); // two seconds
  sf_writef_float(file, frames.data(), rate * 2);
  sf_close(file);
}

// Serves events as the program's event loop would, for a while.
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
  QApplication app(argc, argv);
  const benchphotos::Shows shows = benchphotos::makeShows();
  QTemporaryDir dir;
  JackCapture capture(QStringLiteral("jr-bench-pictures-capture"), 10.0);
  if (!capture.isValid()) {
    std::cerr << "bench_pictures_midi: needs a running JACK server (scripts/with-jack)\n";
    return 1;
  }
  // Every card of the show plays this file.
  writeTone(shows.folder + QStringLiteral("/tone.wav"), capture.sampleRate());

  JackMidiSender keys("bench-pictures");
  ComMidiInModule midi(TMidiInput::Backends::JackOnly);
  ShowSetup setup;
  setup.executablePath = dir.filePath(QStringLiteral("jinglerack"));
  setup.audio.backend = AudioOutputOptions::Backend::Jack;
  setup.audio.connectOutputs = false;
  Show show(setup);
  if (!show.MediaPlayer1().hasOutput() || !capture.connectFrom(setup.audio.clientName)) {
    std::cerr << "bench_pictures_midi: the player has no JACK output\n";
    return 1;
  }
  show.LoadSettings();
  show.prefs().UserPrefs.ComMidiInDevName = keys.deviceName();
  show.SetupPlayer();
  show.OpenMidiIn(midi);
  if (!midi.ComMidiInOpened) {
    std::cerr << "bench_pictures_midi: the MIDI port did not open on the bench's keyboard\n";
    return 1;
  }
  show.cardSet().Cards.LogoStretch = true;
  Cards_LoadFromFile(show.cardSet(), shows.big);
  cardwall::CardWallView view(&show.cardSet().lstCards);
  view.resize(1024, 768);
  view.show();
  QScrollBar* bar = view.verticalScrollBar();
  pump(5);
  while (view.picturesPending() > 0)
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  for (int i = 0; i < 500 && show.MediaPlayer1().engine().headCount() == 0; ++i)
    pump(10); // the show decodes the note's head, and prepares the file, in the background
  pump(100);

  std::mt19937 random(20240607);
  const int periodUs = int(capture.periodFrames() * 1000000ull / unsigned(capture.sampleRate()));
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
        for (int silent = 0, tries = 0; silent < 4 && tries < 2000; ++tries) {
          pump(2);
          silent = capture.lastCycleSilent() ? silent + 1 : 0;
        }
        if (loading) {
          // The next screen (from the top again at the end): its cards ask for their
          // pictures as they are painted.
          bar->setValue(bar->value() >= bar->maximum() ? 0 : bar->value() + bar->pageStep());
          view.viewport()->repaint();
        }
        QThread::usleep(std::uniform_int_distribution<int>(0, 2 * periodUs)(random));
        if (loading) {
          ++sentLoading;
          if (view.picturesPending() > 0) ++sentWhileDecoding;
        }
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
