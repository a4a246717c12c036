// What the engine costs while nothing plays: the bytes the program reads when a show of MIDI
// cards with long MP3s opens (as the card file loader fills the wall: the notes' heads and the
// first cards' prepared files), and how often the engine's threads wake while the show sits
// idle afterwards. The program's own show, on JACK. Prints a Markdown section.
#include "AudioFixtures.h"
#include "audio/engine/AudioEngine.h"
#include "audio/sources/AudioSource.h"
#include "cards/CardTemplate.h"
#include "show/Show.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <iostream>
#include <map>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kCards = 12;
constexpr int kOpenSeconds = 8;
constexpr int kIdleSeconds = 10;

// Bytes this process has read from files and sockets so far.
long long bytesRead() {
  QFile io(QStringLiteral("/proc/self/io"));
  if (!io.open(QIODevice::ReadOnly)) return -1;
  for (const QByteArray& line : io.readAll().split('\n'))
    if (line.startsWith("rchar:")) return line.mid(6).trimmed().toLongLong();
  return -1;
}

void pump(int ms) {
  QElapsedTimer timer;
  timer.start();
  do {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    QThread::msleep(5);
  } while (timer.elapsed() < ms);
}

// Context switches (wake-ups) of each of this process's threads, by thread name.
std::map<QString, long long> wakeUpsByThread() {
  std::map<QString, long long> counts;
  const QDir tasks(QStringLiteral("/proc/self/task"));
  for (const QString& tid : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    QFile comm(tasks.filePath(tid + "/comm"));
    QFile status(tasks.filePath(tid + "/status"));
    if (!comm.open(QIODevice::ReadOnly) || !status.open(QIODevice::ReadOnly)) continue;
    const QString name = QString::fromUtf8(comm.readAll().trimmed()) + " (" + tid + ")";
    long long switches = 0;
    for (const QByteArray& line : status.readAll().split('\n'))
      if (line.startsWith("voluntary_ctxt_switches:")
          || line.startsWith("nonvoluntary_ctxt_switches:"))
        switches += line.mid(line.indexOf(':') + 1).trimmed().toLongLong();
    counts[name] = switches;
  }
  return counts;
}

void fillWall(Show& show, const std::vector<QString>& files) {
  cardwall::CardWall& cards = show.cardSet().lstCards;
  // Filled in one update, as the card file loader does.
  cards.beginUpdate();
  cards.clear();
  for (std::size_t i = 0; i < files.size(); ++i) {
    cardwall::Card* card = cards.append();
    card->setItemText(ctiAudioFileName, files[i]);
    card->setItemInt(ctiTrigEventMidiChannel, 1);
    card->setItemInt(ctiTrigEventMidiNote, 60 + int(i));
  }
  cards.endUpdate();
}

} // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  QTemporaryDir dir;
  std::cerr << "bench_engine_io: making a four-minute MP3 (a moment)\n";
  const QString wav = AudioFixtures::synth(
      dir.path(), "long.wav", 44100, 2, { "240", "sine", "440", "vol", "0.5" });
  const QString tagged = dir.filePath("tagged.mp3");
  const QString untagged = dir.filePath("untagged.mp3");
  QProcess::execute(QStringLiteral("lame"), { "--quiet", "-b", "128", wav, tagged });
  // -t: no Xing/Info frame, as many editors and cutters write them.
  QProcess::execute(QStringLiteral("lame"), { "--quiet", "-b", "128", "-t", wav, untagged });
  QFile::remove(wav);

  ShowSetup setup;
  setup.executablePath = dir.filePath("jinglerack");
  setup.audio.backend = AudioOutputOptions::Backend::Jack;
  setup.audio.connectOutputs = false;
  Show show(setup);
  if (!show.MediaPlayer1().hasOutput()) {
    std::cerr << "bench_engine_io: needs a running JACK server\n";
    return 1;
  }
  pump(300);

  std::cout << "## Engine input and idle wake-ups\n\n"
            << "A show of " << kCards
            << " MIDI cards (channel 1, notes 60 to 71), each with its own four-minute 128 kbit/s "
               "MP3, filled into the wall as the card file loader does; bytes the program reads "
               "(/proc/self/io rchar) in the "
            << kOpenSeconds << " s that follow, against the files' total size.\n\n"
            << "| MP3 files | files' bytes | bytes read | share |\n|---|---|---|---|\n";
  int variant = 0;
  for (const auto& [label, source] :
      { std::pair { "with a Xing/Info frame", tagged }, std::pair { "without one", untagged } }) {
    ++variant;
    std::vector<QString> files;
    long long total = 0;
    for (int i = 0; i < kCards; ++i) {
      const QString copy = dir.filePath(QStringLiteral("%1-%2.mp3").arg(variant).arg(i));
      QFile::copy(source, copy);
      files.push_back(copy);
      total += QFileInfo(copy).size();
    }
    const long long before = bytesRead();
    fillWall(show, files);
    pump(kOpenSeconds * 1000);
    const long long read = bytesRead() - before;
    std::printf("| %s | %.1f MB | %.1f MB | %.0f %% |\n", label, double(total) / 1e6,
        double(read) / 1e6, 100.0 * double(read) / double(total));
    std::fflush(stdout);
  }

  // How long a note's head must last: from the note to the first frame the decoder thread has
  // decoded behind the head, with the file's pages dropped from the cache first (as root) so that
  // the disk is read, on the wall of files without Xing frame.
  const bool cold = QFile(QStringLiteral("/proc/sys/vm/drop_caches")).open(QIODevice::WriteOnly);
  AudioEngine& engine = show.MediaPlayer1().engine();
  std::vector<double> takeoverMs;
  for (int n = 0; n < 24; ++n) {
    if (cold) {
      ::sync();
      QFile drop(QStringLiteral("/proc/sys/vm/drop_caches"));
      if (drop.open(QIODevice::WriteOnly)) drop.write("3\n");
    }
    QElapsedTimer since;
    since.start();
    const std::uint64_t serial = engine.fireNote(1, 60 + n % kCards, 0);
    std::shared_ptr<AudioSource> fired;
    if (serial == 0 || engine.adoptFired(serial, &fired) != FiredSound::Adopted) continue;
    while (fired->bufferedFrames() == 0 && !fired->decodingFinished() && since.elapsed() < 3000)
      QThread::usleep(200);
    takeoverMs.push_back(double(since.nsecsElapsed()) / 1e6);
    engine.silence();
    engine.release(fired);
    pump(100);
  }
  std::sort(takeoverMs.begin(), takeoverMs.end());
  if (!takeoverMs.empty())
    std::printf("\nNote to the first frame decoded behind its head (%zu notes, files %s): median "
                "%.1f ms, worst %.1f ms; a head holds %.0f ms at 48 kHz.\n",
        takeoverMs.size(), cold ? "dropped from the page cache before each note" : "cached",
        takeoverMs[takeoverMs.size() / 2], takeoverMs.back(),
        double(AudioEngine::kHeadFrames) * 1000.0 / 48000.0);

  // Idle: the wall loaded, nothing playing. The event loop runs as the program's does.
  pump(1000);
  const auto start = wakeUpsByThread();
  QElapsedTimer timer;
  timer.start();
  QTimer quit;
  quit.setSingleShot(true);
  QObject::connect(&quit, &QTimer::timeout, &app, &QCoreApplication::quit);
  quit.start(kIdleSeconds * 1000);
  app.exec();
  const double seconds = double(timer.elapsed()) / 1000.0;
  const auto end = wakeUpsByThread();
  std::cout << "\nIdle for " << kIdleSeconds
            << " s after that (nothing playing, no MIDI port open): wake-ups (context switches) "
               "per second of each thread of the program; libjack's process thread wakes once a "
               "period (187.5 a second here), the engine's threads are named jr-….\n\n"
            << "| Thread | wake-ups/s |\n|---|---|\n";
  double total = 0;
  for (const auto& [name, count] : end) {
    const auto was = start.find(name);
    const double perSecond = double(count - (was == start.end() ? 0 : was->second)) / seconds;
    total += perSecond;
    std::printf("| %s | %.1f |\n", name.toUtf8().constData(), perSecond);
  }
  std::printf("| all of them | %.1f |\n", total);
  std::cout << "\nUnderruns counted: " << engine.underrunCount() << ".\n";
  return 0;
}
