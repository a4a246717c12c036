// Remote control and pad feedback, through the program's own show on JACK:
// - OSC message to sound: /jinglerack/card/fire sent from a socket of the bench to the first
//   sample of the card's file at the output, beside a MIDI note-on on the same show;
// - feedback: the "playing" note-on the program's midi_out sends, against the cycle that carries
//   the sound's first sample (same cycle or how many later), for fires from OSC and from MIDI;
// - a flood: 1,000 OSC messages a second for 10 s (state queries, a fire every 100): fires
//   still handled, and the lateness of a 10 ms user-interface timer meanwhile.
#include "FireStats.h"
#include "JackMidiReceiver.h"
#include "MidiBenchRig.h"
#include "OscConsole.h"
#include "cards/CardTemplate.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QTimer>
#include <arpa/inet.h>
#include <atomic>
#include <iostream>
#include <lo/lo.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

constexpr int kFires = 200;

// The first "playing" note-on (channel 1, note 60, velocity 127) received since `from`.
bool playingNoteAfter(const JackMidiReceiver& pads, std::size_t from, std::uint64_t* usecs) {
  const std::vector<JackMidiReceiver::Message> messages = pads.messages();
  for (std::size_t i = from; i < messages.size(); ++i)
    if (messages[i].status == 0x90 && messages[i].data1 == 60 && messages[i].data2 == 127) {
      *usecs = messages[i].usecs;
      return true;
    }
  return false;
}

} // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  QTemporaryDir dir;
  MidiBenchRig rig(dir.path(), "osc");
  if (!rig.error().empty()) {
    std::cerr << "bench_osc: " << rig.error() << "\n";
    return 1;
  }
  Show& show = rig.show();
  JackCapture& capture = rig.capture();
  JackMidiReceiver pads("jr-bench-osc-pads");
  const int port = freeUdpPort();
  show.prefs().UserPrefs.OscPort = port;
  show.OpenOscControl();
  show.prefs().UserPrefs.ComMidiOutDevName = pads.deviceName();
  show.OpenMidiOut(midi::MidiOutput::Backends::JackOnly);

  const QString tone = MidiBenchRig::writeTone(dir.filePath("tone48.wav"), 48000);
  for (const char* name : { "A", "B" }) {
    cardwall::Card* card = show.cardSet().lstCards.append();
    card->setCaption(QString::fromLatin1(name));
    card->setItemText(ctiAudioFileName, tone);
    card->setItemBool(ctiTrigEventMidiIn, true);
    card->setItemInt(ctiTrigEventMidiChannel, 1);
    card->setItemInt(ctiTrigEventMidiNote, name[0] == 'A' ? 60 : 61);
  }
  rig.waitForHead();
  for (int i = 0; i < 200 && !show.midiOut()->isConnected(); ++i)
    MidiBenchRig::pump(10);
  if (!show.oscPort() || !show.midiOut()->isConnected()) {
    std::cerr << "bench_osc: the OSC port or the MIDI output did not open\n";
    return 1;
  }

  lo_server console = lo_server_new_with_proto(nullptr, LO_UDP, nullptr);
  lo_address program = lo_address_new("127.0.0.1", QByteArray::number(port).constData());
  const int periodUs = rig.periodUs();

  FireStats oscFire, midiFire;
  FireStats oscFeedback, midiFeedback; // ms from the sound's first sample to the playing note
  int oscSameCycle = 0, midiSameCycle = 0;
  std::cerr << "bench_osc: " << kFires << " fires from OSC and from MIDI\n";
  for (int i = 0; i < kFires; ++i) {
    for (bool osc : { true, false }) {
      rig.waitForSilence();
      MidiBenchRig::pump(20); // the stop's feedback has left
      const std::size_t before = pads.messages().size();
      rig.randomPause();
      FireStats& fire = osc ? oscFire : midiFire;
      const std::size_t fired = fire.values.size();
      if (osc) {
        capture.armFirstSound();
        const std::uint64_t sent = JackCapture::nowUsecs();
        lo_send_from(program, console, LO_TT_IMMEDIATE, "/jinglerack/card/fire", "i", 1);
        std::uint64_t at = 0;
        QElapsedTimer timer;
        timer.start();
        while (!capture.firstSound(&at) && timer.elapsed() < 3000) {
          QCoreApplication::processEvents();
          QThread::usleep(100);
        }
        if (at)
          fire.values.push_back(double(std::int64_t(at - sent)) / 1000.0);
        else
          ++fire.failures;
      } else {
        rig.fireAndRecord(fire); // note-on sent to first sample; it stops the play itself
      }
      std::uint64_t heard = 0;
      if (fire.values.size() == fired || !capture.firstSound(&heard)) continue;
      std::uint64_t noted = 0;
      QElapsedTimer timer;
      timer.start();
      while (!playingNoteAfter(pads, before, &noted) && timer.elapsed() < 3000)
        MidiBenchRig::pump(1);
      if (noted && heard) {
        const double late = double(std::int64_t(noted - heard)) / 1000.0;
        (osc ? oscFeedback : midiFeedback).values.push_back(late);
        // The note leaves at its cycle's start, the sound at its place in the cycle; each is
        // stamped when its receiving client runs in that cycle, one after the other.
        const std::int64_t ahead = std::int64_t(heard) - std::int64_t(noted);
        const bool same = ahead > -500 && ahead < periodUs;
        (osc ? oscSameCycle : midiSameCycle) += same ? 1 : 0;
      } else {
        ++(osc ? oscFeedback : midiFeedback).failures;
      }
      if (osc) show.ActCardStopExecute();
    }
  }

  // The flood: a thread of its own sends 1,000 messages a second for 10 s.
  std::cerr << "bench_osc: 10 s of 1,000 OSC messages a second\n";
  rig.waitForSilence();
  int firesSeen = 0;
  QString lastName;
  QObject::connect(&show, &Show::playStateChanged, [&] {
    const OscControl::State state = show.playState();
    if (state.playing && state.name != lastName) ++firesSeen;
    if (state.playing) lastName = state.name;
  });
  FireStats lateness;
  QElapsedTimer clock;
  clock.start();
  qint64 expected = 10;
  QTimer tick;
  tick.setTimerType(Qt::PreciseTimer);
  tick.setInterval(10);
  QObject::connect(&tick, &QTimer::timeout, [&] {
    lateness.values.push_back(double(clock.elapsed() - expected));
    expected = clock.elapsed() + 10;
  });
  std::atomic<bool> flooding { true };
  int firesSent = 0;
  std::thread flood([&] {
    lo_server sender = lo_server_new_with_proto(nullptr, LO_UDP, nullptr);
    const auto start = std::chrono::steady_clock::now();
    for (int n = 0; n < 10000; ++n) {
      std::this_thread::sleep_until(start + std::chrono::microseconds(1000 * n));
      if (n % 100 == 0) {
        lo_send_from(program, sender, LO_TT_IMMEDIATE, "/jinglerack/card/fire", "s",
            (n / 100) % 2 ? "B" : "A");
        ++firesSent;
      } else {
        lo_send_from(program, sender, LO_TT_IMMEDIATE, "/jinglerack/state", "");
      }
    }
    lo_server_free(sender);
    flooding = false;
  });
  tick.start();
  while (flooding)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  flood.join();
  MidiBenchRig::pump(300);
  tick.stop();

  std::cout << "## OSC control and pad feedback\n\n"
            << "JACK dummy server, " << capture.sampleRate() << " Hz, " << capture.periodFrames()
            << " frames a period; the same show fired " << kFires
            << " times each way, at random points of the cycle (48 kHz WAV, a wall of 2 "
               "cards). Fire: milliseconds from the message sent to the first sample at the "
               "output. Feedback: milliseconds from that first sample to the \"playing\" "
               "note-on received from midi_out, each stamped when its receiving client runs "
               "(0: the same cycle; a period, 5.33 ms: the next).\n\n"
            << "| Measure | n | median | p95 | p99 | missed |\n|---|---|---|---|---|---|\n"
            << oscFire.row("OSC /jinglerack/card/fire to sound") << "\n"
            << midiFire.row("MIDI note-on to sound (same show)") << "\n"
            << oscFeedback.row("feedback after an OSC fire") << "\n"
            << midiFeedback.row("feedback after a MIDI note") << "\n\n"
            << "Feedback in the sound's own cycle: " << oscSameCycle << " of "
            << oscFeedback.values.size() << " OSC fires, " << midiSameCycle << " of "
            << midiFeedback.values.size() << " MIDI notes.\n\n"
            << "Flood of 1,000 OSC messages a second for 10 s (a fire every 100): " << firesSeen
            << " of " << firesSent
            << " fires seen playing; lateness of a 10 ms user-interface timer: median "
            << lateness.median() << " ms, p99 " << lateness.percentile(99) << " ms, worst "
            << lateness.percentile(100) << " ms over " << lateness.values.size()
            << " ticks; bundles dropped " << show.oscPort()->droppedBundles() << ", malformed "
            << show.oscPort()->malformedPackets() << ".\n\n";
  lo_address_free(program);
  lo_server_free(console);
  return 0;
}
