// A long run of a show: 1,000 cards, each with a file of its own (half WAV, half MP3, copies of
// 10 WAV and 10 MP3 files, short ones that end by themselves and longer ones the next note cuts)
// and a picture of its own, fired by MIDI note-ons from another JACK client every 250 ms, each
// to a card picked at random, while the card wall (the program's view, offscreen) pages through
// its pictures. Every JR_SOAK_REPORT seconds (30) and at the end it reports the notes sent, the
// notes that produced no sound (checked for notes sent while the output was silent), the
// server's xruns (a JACK client's xrun callback), the engine's underruns, the process
// callback's worst and mean time as a share of the period, the memory (RSS) and the sources
// alive, those the decoder keeps filled, the heads. JR_SOAK_SECONDS sets the length (600).
#include "AudioFixtures.h"
#include "MidiBenchRig.h"
#include "PictureFixtures.h"
#include "audio/engine/AudioEngine.h"
#include "audio/sources/AudioSource.h"
#include "cards/CardTemplate.h"
#include "jack/JackClient.h"
#include "wallview/CardWallView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QThread>
#include <atomic>
#include <cstdio>
#include <iostream>
#include <jack/jack.h>
#include <random>

namespace {

constexpr int kCards = 1000;
constexpr int kSources = 10; // of each kind
constexpr int kPictures = 20;
constexpr int kNoteMs = 250;
constexpr int kPageMs = 500;

int envInt(const char* name, int fallback) {
  const int value = qEnvironmentVariableIntValue(name);
  return value > 0 ? value : fallback;
}

double rssMiB() {
  QFile status(QStringLiteral("/proc/self/status"));
  if (!status.open(QIODevice::ReadOnly)) return 0;
  for (const QByteArray& line : status.readAll().split('\n'))
    if (line.startsWith("VmRSS:"))
      return line.mid(6).trimmed().split(' ').first().toDouble() / 1024;
  return 0;
}

// A JACK client that counts the server's xruns.
class XrunCounter {
 public:
  XrunCounter() {
    m_client = jack_client_open("jr-bench-soak-xruns", JackNoStartServer, nullptr);
    if (!m_client) return;
    jack_set_xrun_callback(
        m_client,
        [](void* self) {
          static_cast<XrunCounter*>(self)->m_count.fetch_add(1, std::memory_order_relaxed);
          return 0;
        },
        this);
    jack_activate(m_client);
  }
  ~XrunCounter() {
    if (m_client) jack_client_close(m_client);
  }
  int count() const { return m_count.load(std::memory_order_relaxed); }

 private:
  jack_client_t* m_client = nullptr;
  std::atomic<int> m_count { 0 };
};

struct Interval {
  int notes = 0;
  int checked = 0;
  int misses = 0;
};

} // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  const int seconds = envInt("JR_SOAK_SECONDS", 600);
  const int reportSeconds = envInt("JR_SOAK_REPORT", 30);
  QTemporaryDir dir;
  // The bench's own cache: nothing of the user's read or left.
  qputenv("XDG_CACHE_HOME", QFile::encodeName(dir.filePath("cache")));
  MidiBenchRig rig(dir.path(), "soak");
  if (!rig.error().empty()) {
    std::cerr << "bench_soak: " << rig.error() << "\n";
    return 1;
  }
  Show& show = rig.show();
  JackCapture& capture = rig.capture();
  AudioEngine& engine = show.MediaPlayer1().engine();
  const std::shared_ptr<jack::JackClient> client
      = jack::JackClient::acquire(QStringLiteral("Jinglerack"));
  if (!client) {
    std::cerr << "bench_soak: no JACK client\n";
    return 1;
  }
  XrunCounter xruns;

  std::cerr << "bench_soak: making " << kCards << " files and pictures\n";
  // Sources: the first half of each kind short (ends before the next note), the rest longer
  // (cut by the next note); WAVs at 48 and 44.1 kHz.
  QStringList wavs, mp3s;
  for (int s = 0; s < kSources; ++s) {
    const QString length = s < kSources / 2 ? QStringLiteral("0.12") : QStringLiteral("1.5");
    const QString level = QString::number(0.2 + 0.05 * s);
    wavs << AudioFixtures::synth(dir.path(), QStringLiteral("w%1.wav").arg(s),
        s % 2 ? 44100 : 48000, 2, { length, "sine", QString::number(300 + 40 * s), "vol", level });
    mp3s << AudioFixtures::encodeMp3(
        AudioFixtures::synth(dir.path(), QStringLiteral("m%1.wav").arg(s), 44100, 2,
            { length, "sine", QString::number(500 + 40 * s), "vol", level }),
        dir.filePath(QStringLiteral("m%1.mp3").arg(s)));
  }
  QStringList pictures;
  for (int p = 0; p < kPictures; ++p) {
    const QString path = dir.filePath(QStringLiteral("p%1.jpg").arg(p));
    const QSize size(1600 + 8 * p, 1200);
    writeJpeg(path, size, quadrants(size), 85);
    pictures << path;
  }
  cardwall::CardWall& cards = show.cardSet().lstCards;
  cards.beginUpdate();
  for (int i = 0; i < kCards; ++i) {
    const bool mp3 = i % 2 == 1;
    const QString source = (mp3 ? mp3s : wavs)[(i / 2) % kSources];
    const QString file = dir.filePath(
        QStringLiteral("card%1.%2").arg(i, 4, 10, QLatin1Char('0')).arg(mp3 ? "mp3" : "wav"));
    QFile::copy(source, file);
    const QString picture
        = dir.filePath(QStringLiteral("card%1.jpg").arg(i, 4, 10, QLatin1Char('0')));
    QFile::copy(pictures[i % kPictures], picture);
    cardwall::Card* card = cards.append();
    card->setCaption(QStringLiteral("Cartouche %1").arg(i + 1));
    card->setItemText(ctiAudioFileName, file);
    card->setItemText(ctiLogoFileName, picture);
    card->setItemInt(ctiTrigEventMidiChannel, i / 128 + 1);
    card->setItemInt(ctiTrigEventMidiNote, i % 128);
  }
  cards.endUpdate();
  show.cardSet().Cards.LogoStretch = true;
  cardwall::CardWallView view(&cards);
  view.resize(1024, 768);
  view.show();
  QScrollBar* bar = view.verticalScrollBar();
  rig.waitForHead();
  show.setNotesFireOnArrival(true);

  const int periodUs = rig.periodUs();
  std::cout
      << "## Soak: 1,000 cards fired by MIDI for " << seconds << " s\n\n"
      << "JACK dummy server, " << capture.sampleRate() << " Hz, " << capture.periodFrames()
      << " frames a period (" << periodUs / 1000.0 << " ms). " << kCards
      << " cards, each with a file of its own (half WAV, half MP3: copies of " << kSources
      << " WAV and " << kSources
      << " MP3 files, half of them 0.12 s long, ending before the next note, half 1.5 s, "
         "cut by it) and a picture of its own (1600x1200 JPEG), stretched, on the card "
         "wall in a 1024x768 window. A note-on every "
      << kNoteMs
      << " ms from another JACK client, each to a card picked at random, the note starting "
         "its sound on arrival; the wall moves a screen every "
      << kPageMs
      << " ms (back to the top at the end). Checked: notes sent while the output was "
         "silent, watched for their sound until the next note; missed: those that "
         "produced none. Callback: the program's JACK process callback (MIDI input and "
         "render), share of the period, over each interval. Live sources: sound sources "
         "alive in the process; decoding: those the decoder keeps filled; unfreed: played sounds "
         "the audio thread had to leave unfreed (its ring back to the decoder thread "
         "full).\n\n"
      << "| Time (s) | notes | checked | missed | xruns | underruns | callback worst | "
         "callback mean | RSS (MiB) | live sources | decoding | unfreed | heads |\n"
      << "|---|---|---|---|---|---|---|---|---|---|---|---|---|\n"
      << std::flush;

  std::mt19937 random(20261213);
  std::uniform_int_distribution<int> pick(0, kCards - 1);
  const double startRss = rssMiB();
  const long startLive = AudioSource::liveCount();
  const std::uint64_t startUnderruns = engine.underrunCount();
  const int startXruns = xruns.count();
  double firstRss = 0; // after the first interval: the screens' pictures are in by then
  double worstShare = 0;
  std::uint64_t allCycles = 0, allNs = 0;
  Interval total, interval;
  bool watching = false;
  const auto report = [&](double at) {
    const jack::JackClient::CycleCost cost = client->cycleCost();
    client->resetCycleCost();
    const double worst = double(cost.worstNs) / 1000.0 / periodUs;
    const double mean = cost.cycles ? double(cost.totalNs) / cost.cycles / 1000.0 / periodUs : 0;
    worstShare = std::max(worstShare, worst);
    allCycles += cost.cycles;
    allNs += cost.totalNs;
    char row[300];
    std::snprintf(row, sizeof row,
        "| %.0f | %d | %d | %d | %d | %llu | %.1f %% | %.2f %% | %.1f | %ld | %zu | %llu | %zu |",
        at, interval.notes, interval.checked, interval.misses, xruns.count() - startXruns,
        (unsigned long long)(engine.underrunCount() - startUnderruns), worst * 100, mean * 100,
        rssMiB(), AudioSource::liveCount(), engine.activeSourceCount(),
        (unsigned long long)engine.leakedSoundCount(), engine.headCount());
    if (firstRss == 0) firstRss = rssMiB();
    std::cout << row << "\n" << std::flush;
    std::cerr << "bench_soak: " << row << "\n";
    total.notes += interval.notes;
    total.checked += interval.checked;
    total.misses += interval.misses;
    interval = {};
  };

  client->resetCycleCost();
  QElapsedTimer clock;
  clock.start();
  qint64 nextNote = 0, nextPage = kPageMs, nextReport = reportSeconds * 1000ll;
  while (clock.elapsed() < seconds * 1000ll) {
    const qint64 now = clock.elapsed();
    if (now >= nextNote) {
      if (watching) ++interval.misses; // the last note's sound never came
      watching = capture.lastCycleSilent();
      if (watching) {
        ++interval.checked;
        capture.armFirstSound();
      }
      const int card = pick(random);
      rig.keys().send({ static_cast<unsigned char>(0x90 | (card / 128)),
          static_cast<unsigned char>(card % 128), 100 });
      ++interval.notes;
      nextNote += kNoteMs;
    }
    if (now >= nextPage) {
      bar->setValue(bar->value() >= bar->maximum() ? 0 : bar->value() + bar->pageStep());
      nextPage += kPageMs;
    }
    if (now >= nextReport) {
      report(nextReport / 1000.0);
      nextReport += reportSeconds * 1000ll;
    }
    std::uint64_t heard = 0;
    if (watching && capture.firstSound(&heard)) watching = false;
    QCoreApplication::processEvents();
    QThread::usleep(500);
  }
  if (watching) ++interval.misses;
  report(clock.elapsed() / 1000.0);
  const double endRss = rssMiB();
  std::printf("\nWhole run: %d notes, %d checked, %d missed; %d xruns; %llu underruns; callback "
              "worst %.1f %%, mean %.2f %% of the period. RSS %.1f MiB at the start (cards and "
              "heads loaded), %.1f after the first interval, %.1f at the end: %+.1f MiB since "
              "the first interval (%+.3f MiB/min). Live sources %ld at the start, %ld at the "
              "end.\n",
      total.notes, total.checked, total.misses, xruns.count() - startXruns,
      (unsigned long long)(engine.underrunCount() - startUnderruns), worstShare * 100,
      allCycles ? double(allNs) / allCycles / 1000.0 / periodUs * 100 : 0.0, startRss, firstRss,
      endRss, endRss - firstRss,
      (endRss - firstRss) / std::max(1.0, (seconds - reportSeconds) / 60.0), startLive,
      AudioSource::liveCount());
  return 0;
}
