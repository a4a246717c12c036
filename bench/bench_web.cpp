// The web remote's fire against OSC's, through the program's own show on JACK: a tap on a tile
// in a real headless Chromium on the loopback (the page's click handler sends the fire over its
// WebSocket) and an OSC /jinglerack/card/fire from a socket of the bench, each to the first
// sample of the card's file at the output, alternately, in one run.
// The tap's moment is read in the page (performance.timeOrigin + now(), the system's real-time
// clock, which Chromium rounds to 0.1 ms) and brought to JACK's clock by their offset, read
// here before each tap.
#include "Browser.h"
#include "FireStats.h"
#include "MidiBenchRig.h"
#include "OscConsole.h"
#include "cards/CardTemplate.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThread>
#include <ctime>
#include <iostream>
#include <lo/lo.h>

namespace {

constexpr int kFires = 100;

std::int64_t realtimeUsecs() {
  timespec now {};
  clock_gettime(CLOCK_REALTIME, &now);
  return std::int64_t(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

// Polls the capture's armed first-sound detector every 0.1 ms for at most 3 s, running the Qt
// event loop between polls so the show's sockets and timers keep working on this thread. The
// result comes from *at, not from firstSound's return, so the caller must pass *at as 0 or a
// timeout would look like a sound.
bool waitFirstSound(JackCapture& capture, std::uint64_t* at) {
  QElapsedTimer timer;
  timer.start();
  while (!capture.firstSound(at) && timer.elapsed() < 3000) {
    QCoreApplication::processEvents();
    QThread::usleep(100);
  }
  return *at != 0;
}

} // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  QTemporaryDir dir;
  MidiBenchRig rig(dir.path(), "web");
  if (!rig.error().empty()) {
    std::cerr << "bench_web: " << rig.error() << "\n";
    return 1;
  }
  Show& show = rig.show();
  JackCapture& capture = rig.capture();
  // The port must be in the preferences before OpenOscControl, which opens it from there; the web
  // port below follows the same order.
  const int oscPort = freeUdpPort();
  show.prefs().UserPrefs.OscPort = oscPort;
  show.OpenOscControl();
  // Listening on port 0 lets the system pick a free TCP port, which is then closed so the web
  // remote can bind it.
  QTcpServer probe;
  probe.listen(QHostAddress::LocalHost, 0);
  const quint16 webPort = probe.serverPort();
  probe.close();
  show.prefs().UserPrefs.WebPort = webPort;
  show.prefs().UserPrefs.WebKey = QStringLiteral("00112233445566778899aabbccddeeff");
  show.OpenWebRemote();
  const QString tone = MidiBenchRig::writeTone(dir.filePath("tone48.wav"), 48000);
  // Two cards on the same tone, A on note 60 and B on 61; the page's two tiles are what the
  // loading wait below counts.
  for (const char* name : { "A", "B" }) {
    cardwall::Card* card = show.cardSet().lstCards.append();
    card->setCaption(QString::fromLatin1(name));
    card->setItemText(ctiAudioFileName, tone);
    card->setItemBool(ctiTrigEventMidiIn, true);
    card->setItemInt(ctiTrigEventMidiChannel, 1);
    card->setItemInt(ctiTrigEventMidiNote, name[0] == 'A' ? 60 : 61);
  }
  rig.waitForHead();
  if (!show.oscPort() || !show.webRemote()) {
    std::cerr << "bench_web: the OSC port or the web remote did not open\n";
    return 1;
  }
  Browser browser;
  if (!browser.isReady() || !browser.open(show.webRemote()->address())) {
    std::cerr << "bench_web: " << browser.error().toStdString() << "\n";
    return 1;
  }
  QElapsedTimer loading;
  loading.start();
  while (browser.texts(".tile").size() != 2 && loading.elapsed() < 20000)
    MidiBenchRig::pump(50);

  // lo_send_from needs a server to send from; a null port lets liblo choose one.
  lo_server console = lo_server_new_with_proto(nullptr, LO_UDP, nullptr);
  lo_address program = lo_address_new("127.0.0.1", QByteArray::number(oscPort).constData());
  // The time is read before click(), so the measure includes the page's click handler and its
  // WebSocket send; performance.timeOrigin + now() is in milliseconds with a fraction.
  const QString tap = QStringLiteral("const tile = document.querySelector(\".tile[data-pos='1']\");"
                                     "const t = performance.timeOrigin + performance.now();"
                                     "tile.click(); return t;");
  FireStats webFire, oscFire;
  std::cerr << "bench_web: " << kFires << " fires from the page and from OSC\n";
  for (int i = 0; i < kFires; ++i) {
    for (bool web : { true, false }) {
      // Silence first, then a random pause, so each fire starts after the last sound ended and
      // lands at a random point of the JACK cycle; arming comes before the fire so this fire's
      // first sample is the one caught.
      rig.waitForSilence();
      rig.randomPause();
      capture.armFirstSound();
      std::uint64_t at = 0;
      if (web) {
        // Real-time clock minus JACK's clock, both in microseconds, read just before the tap;
        // subtracting it from the page's time moves the tap onto JACK's clock. Example: tappedMs
        // 5000.2 gives 5,000,200 µs, and an offset of 4,000,000 µs gives a tap at 1,000,200 µs on
        // JACK's clock.
        const std::int64_t offset = realtimeUsecs() - std::int64_t(JackCapture::nowUsecs());
        const double tappedMs = browser.js(tap).toDouble();
        const std::int64_t tapped = std::int64_t(tappedMs * 1000.0) - offset;
        if (tappedMs > 0 && waitFirstSound(capture, &at))
          webFire.values.push_back(double(std::int64_t(at) - tapped) / 1000.0);
        else
          ++webFire.failures;
      } else {
        // Read before lo_send_from, so the send itself is part of the measure; the OSC fire
        // targets position 1, the same position the page taps.
        const std::uint64_t sent = JackCapture::nowUsecs();
        lo_send_from(program, console, LO_TT_IMMEDIATE, "/jinglerack/card/fire", "i", 1);
        if (waitFirstSound(capture, &at))
          oscFire.values.push_back(double(std::int64_t(at - sent)) / 1000.0);
        else
          ++oscFire.failures;
      }
      // Stops the card so the next waitForSilence does not wait out the whole tone.
      show.ActCardStopExecute();
    }
  }
  lo_address_free(program);
  lo_server_free(console);

  std::cout << "## Web remote beside OSC\n\n"
            << "JACK dummy server, " << capture.sampleRate() << " Hz, " << capture.periodFrames()
            << " frames a period; the same show fired " << kFires
            << " times each way, alternately, at random points of the cycle (48 kHz WAV, a wall "
               "of 2 cards). Milliseconds from the tap in headless Chromium (its click "
               "handler sends the fire on the page's open WebSocket) or from the OSC message "
               "sent, to the first sample at the output. Both keep their connection open "
               "between fires.\n\n"
            << "| Measure | n | median | p95 | p99 | missed |\n|---|---|---|---|---|---|\n"
            << webFire.row("web tap to sound") << "\n"
            << oscFire.row("OSC /jinglerack/card/fire to sound") << "\n\n"
            << "Web p99 minus OSC p99: " << webFire.percentile(99) - oscFire.percentile(99)
            << " ms (target: within 5 ms).\n\n";
  return 0;
}
