// What the MIDI input costs when little happens: the JACK process callback's time per cycle
// with the port open and idle, with one note per cycle, and with bursts of 100 messages; and how
// often each thread of the program wakes while the show sits idle with its MIDI port open (the
// real-time threads apart: they run every period by design). Prints a Markdown section.
#include "MidiBenchRig.h"
#include "jack/JackClient.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <cstdio>
#include <functional>
#include <iostream>
#include <map>
#include <unistd.h>

namespace {

constexpr int kIdleSeconds = 10;

struct ThreadCount {
  QString name;
  bool realTime = false;
  quint64 switches = 0;
};

// Every thread of this process with its voluntary and involuntary context switches so far.
std::map<int, ThreadCount> threadSwitches() {
  std::map<int, ThreadCount> threads;
  const QDir tasks(QStringLiteral("/proc/self/task"));
  for (const QString& tid : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    QFile status(tasks.filePath(tid + QStringLiteral("/status")));
    QFile stat(tasks.filePath(tid + QStringLiteral("/stat")));
    if (!status.open(QIODevice::ReadOnly) || !stat.open(QIODevice::ReadOnly)) continue;
    ThreadCount count;
    for (const QByteArray& line : status.readAll().split('\n')) {
      if (line.startsWith("Name:")) count.name = QString::fromUtf8(line.mid(5).trimmed());
      if (line.startsWith("voluntary_ctxt_switches:")
          || line.startsWith("nonvoluntary_ctxt_switches:"))
        count.switches += line.mid(line.indexOf(':') + 1).trimmed().toULongLong();
    }
    // Field 41 of stat is the scheduling policy (after the name, which may hold spaces).
    const QByteArray statText = stat.readAll();
    const QList<QByteArray> fields = statText.mid(statText.lastIndexOf(')') + 2).split(' ');
    count.realTime = fields.size() > 38 && fields[38].toInt() != 0;
    threads[tid.toInt()] = count;
  }
  return threads;
}

double perCycleUs(const jack::JackClient::CycleCost& cost) {
  return cost.cycles ? double(cost.totalNs) / double(cost.cycles) / 1000.0 : 0;
}

// Runs the event loop (as the program idles in it) for a while.
void idle(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

} // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  QTemporaryDir dir;
  MidiBenchRig rig(dir.path(), "idle");
  if (!rig.error().empty()) {
    std::cerr << "bench_midi_idle: " << rig.error() << "\n";
    return 1;
  }
  // The program's one client, which the show's output and MIDI port share.
  const std::shared_ptr<jack::JackClient> client
      = jack::JackClient::acquire(QStringLiteral("Jinglerack"));
  if (!client) {
    std::cerr << "bench_midi_idle: no JACK client\n";
    return 1;
  }
  const int periodUs = rig.periodUs();
  std::cout << "## MIDI input when little happens\n\n"
            << "The show as the program wires it (JACK output and MIDI port on one client), "
            << client->periodFrames() << " frames a period (" << periodUs / 1000.0 << " ms).\n\n"
            << "Process callback, whole (MIDI input then the engine's render), per cycle:\n\n"
            << "| MIDI traffic | cycles | mean (µs) | worst (µs) |\n|---|---|---|---|\n";
  const auto measure = [&](const char* label, const std::function<void()>& traffic) {
    idle(200);
    client->resetCycleCost();
    traffic();
    const jack::JackClient::CycleCost cost = client->cycleCost();
    std::printf("| %s | %llu | %.2f | %.1f |\n", label, (unsigned long long)cost.cycles,
        perCycleUs(cost), cost.worstNs / 1000.0);
    std::fflush(stdout);
  };
  measure("none (port open, idle)", [] { idle(3000); });
  measure("one note-on and note-off each period", [&] {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 3000) {
      rig.keys().send({ 0x90, 0x3C, 100 });
      rig.keys().send({ 0x80, 0x3C, 0 });
      QCoreApplication::processEvents();
      QThread::usleep(periodUs);
    }
  });
  measure("100 control changes every 20 ms", [&] {
    std::vector<unsigned char> burst { 0xB1 };
    for (int i = 0; i < 100; ++i) {
      burst.push_back(7);
      burst.push_back(static_cast<unsigned char>(i));
    }
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 3000) {
      rig.keys().send(burst);
      idle(20);
    }
  });

  idle(500);
  const std::map<int, ThreadCount> before = threadSwitches();
  idle(kIdleSeconds * 1000);
  const std::map<int, ThreadCount> after = threadSwitches();
  std::cout << "\nWake-ups per second of each thread over " << kIdleSeconds
            << " s idle in the event loop, MIDI port open, nothing playing (context switches, "
               "voluntary and not, from /proc/self/task):\n\n"
            << "| Thread | real-time | wake-ups/s |\n|---|---|---|\n";
  double others = 0;
  for (const auto& [tid, end] : after) {
    const auto start = before.find(tid);
    const quint64 from = start == before.end() ? 0 : start->second.switches;
    const double rate = double(end.switches - from) / kIdleSeconds;
    const char* role = tid == int(getpid()) ? ", user-interface thread" : "";
    std::printf("| %s (%d%s) | %s | %.1f |\n", end.name.toUtf8().constData(), tid, role,
        end.realTime ? "yes" : "no", rate);
    if (!end.realTime) others += rate;
  }
  std::printf("\nAll threads that are not real-time: %.1f wake-ups/s (target ≤ 20).\n", others);
  return 0;
}
