// The web remote in a real browser: a headless Chromium opens the page the show serves, sees
// the cards, fires one with a tap (heard on the show's JACK output), stops it, watches the
// countdown and a card edited meanwhile, and reconnects by itself when the show comes back.
// Without the right key, Host or Origin, nothing fires. Runs on the tests' JACK server.
#include "AudioFixtures.h"
#include "Browser.h"
#include "FileTestSupport.h"
#include "JackCapture.h"
#include "ToneMeter.h"
#include "WaitUntil.h"
#include "base/uRes.h"
#include "cards/CardTemplate.h"
#include "show/Show.h"

#include <QTcpServer>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace AudioFixtures;

namespace {

constexpr int kPageLimitMs = 20000;
constexpr std::size_t kListenFrames = 4800; // the last tenth of a second tells the tone
const QByteArray kKey = "00112233445566778899aabbccddeeff";

quint16 freeTcpPort() {
  QTcpServer probe;
  probe.listen(QHostAddress::LocalHost, 0);
  return probe.serverPort();
}

struct ToneCard {
  const char* name;
  int hz;
};
const ToneCard kCards[] = { { "Intro", 400 }, { "Jingle", 700 }, { "Outro", 1000 } };

class WebRemoteBrowser : public ::testing::Test {
 protected:
  void SetUp() override {
    testfiles::writeBytes(dir.filePath("jinglerack.ini"),
        "[Web]\nPort=" + QByteArray::number(port) + "\nKey=" + kKey + "\n");
    for (const ToneCard& card : kCards)
      synth(dir.path(), QString::fromLatin1(card.name) + ".wav", 48000, 2,
          { "8", "sine", QString::number(card.hz), "vol", "0.3" });
    startShow();
    ASSERT_TRUE(browser.isReady()) << browser.error().toStdString();
  }

  // The show as the program builds it at start-up, with its web remote on.
  void startShow() {
    ShowSetup setup;
    setup.executablePath = dir.filePath(QStringLiteral("jinglerack"));
    setup.audio = output;
    show = std::make_unique<Show>(setup);
    show->LoadSettings();
    show->SetupPlayer();
    show->OpenWebRemote();
    ASSERT_NE(show->webRemote(), nullptr) << "web remote on port " << port;
    for (const ToneCard& card : kCards) {
      cardwall::Card* added = show->cardSet().lstCards.append();
      added->setCaption(QString::fromLatin1(card.name));
      added->setItemText(ctiAudioFileName, dir.filePath(QString::fromLatin1(card.name) + ".wav"));
      added->setItemBool(ctiTrigEventClick, true);
    }
  }

  QString url(const QByteArray& key = kKey) const {
    return QStringLiteral("http://127.0.0.1:%1/?key=%2").arg(port).arg(QString::fromLatin1(key));
  }

  bool pageShowsCards(const QStringList& names) {
    return waitUntil([&] { return browser.texts(".tile .name") == names; }, kPageLimitMs);
  }

  // Waits until the show's output sends the tone (0: silence); says what it sends instead.
  ::testing::AssertionResult hears(double hz) {
    if (!earsConnected) {
      if (!waitUntil([&] { return ears.connectFrom(output.clientName); }, kPageLimitMs))
        return ::testing::AssertionFailure() << "the show's JACK outputs never appeared";
      earsConnected = true;
    }
    ears.start();
    e2e::ToneReading last;
    const bool heard = waitUntil(
        [&] {
          last = e2e::readTone(ears.left(), kListenFrames, ears.sampleRate());
          if (ears.frameCount() < kListenFrames) return false;
          return hz == 0 ? last.silent() : last.isTone(hz);
        },
        kPageLimitMs);
    ears.stop();
    if (heard) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
        << "the show sends "
        << (last.silent() ? std::string("silence") : std::to_string(int(last.frequencyHz)) + " Hz");
  }

  // Nothing plays, and nothing starts within a while.
  bool staysSilent() {
    return !waitUntil([&] { return show->playState().playing; }, 1500);
  }

  QTemporaryDir dir;
  quint16 port = freeTcpPort();
  AudioOutputOptions output = jackOutput(QStringLiteral("web"));
  std::unique_ptr<Show> show;
  // Pages of another site, and a name that resolves to this machine (DNS rebinding).
  Browser browser { { QStringLiteral("--host-resolver-rules=MAP rebind.test 127.0.0.1") } };
  JackCapture ears { QStringLiteral("jr-web-ears"), 30.0 };
  bool earsConnected = false;
};

TEST_F(WebRemoteBrowser, TapFiresThatCardStopStopsAndTheCountdownMoves) {
  ASSERT_TRUE(browser.open(url())) << browser.error().toStdString();
  ASSERT_TRUE(pageShowsCards({ "Intro", "Jingle", "Outro" }))
      << "the page shows the cards in the wall's order";
  EXPECT_TRUE(waitUntil([&] { return browser.text("#conn") == "Connecté"; }, kPageLimitMs));

  ASSERT_TRUE(browser.click(".tile[data-pos='2']")) << browser.error().toStdString();
  EXPECT_TRUE(hears(700)) << "a tap on the second tile plays the second card";
  EXPECT_EQ(show->playState().position, 2);
  EXPECT_EQ(show->lblMidiInNoteText.text(), uRes::kWebStatus) << "the status line says Web";
  EXPECT_TRUE(waitUntil([&] { return browser.text(".tile.playing .name") == "Jingle"; }))
      << "the playing card is marked on the page";

  const QString first = browser.text("#nowTime");
  EXPECT_TRUE(waitUntil([&] {
    const QString now = browser.text("#nowTime");
    return now != first && now < first;
  })) << "the countdown moves (it showed "
      << first.toStdString() << ")";

  ASSERT_TRUE(browser.click("#stop"));
  EXPECT_TRUE(waitUntil([&] { return !show->playState().playing; })) << "Arrêter stops";
  EXPECT_TRUE(hears(0));
  EXPECT_TRUE(waitUntil([&] { return browser.texts(".tile.playing").isEmpty(); }));
}

TEST_F(WebRemoteBrowser, PageOpenedMidSoundShowsThePlayingCardAndItsTime) {
  show->dispatch().Remote_FireCard(2);
  ASSERT_TRUE(waitUntil([&] { return show->playState().position == 3; }));
  ASSERT_TRUE(browser.open(url()));
  EXPECT_TRUE(
      waitUntil([&] { return browser.text(".tile.playing .name") == "Outro"; }, kPageLimitMs));
  const QString time = browser.text("#nowTime");
  EXPECT_TRUE(time.startsWith("0:0")) << "about 8 s left, shown " << time.toStdString();
  // The page's fires and the program's own: an unknown position is answered, nothing fires.
  browser.js("document.querySelector('#stop').click();");
  ASSERT_TRUE(waitUntil([&] { return !show->playState().playing; }));
  browser.js("window.jrErrors = [];"
             "window.jrProbe = new WebSocket('ws://' + location.host + '/live' + location.search);"
             "window.jrProbe.onmessage = (e) => { if (JSON.parse(e.data).t === 'error') "
             "window.jrErrors.push(JSON.parse(e.data).text); };"
             "window.jrProbe.onopen = () => window.jrProbe.send(JSON.stringify({fire: 4}));");
  EXPECT_TRUE(staysSilent()) << "a position off the wall fires nothing";
  EXPECT_TRUE(waitUntil([&] { return browser.js("return window.jrErrors.length;").toInt() == 1; }))
      << "and is answered with an error";
}

TEST_F(WebRemoteBrowser, CardEditedInTheShowAppearsOnThePage) {
  ASSERT_TRUE(browser.open(url()));
  ASSERT_TRUE(pageShowsCards({ "Intro", "Jingle", "Outro" }));
  show->cardSet().lstCards.cardAt(0)->setCaption(QStringLiteral("Ouverture"));
  show->cardSet().lstCards.deleteAt(2);
  EXPECT_TRUE(pageShowsCards({ "Ouverture", "Jingle" }))
      << "an edited and a deleted card show on the page without reloading it";
}

TEST_F(WebRemoteBrowser, ShowRestartedThePageReconnectsByItself) {
  ASSERT_TRUE(browser.open(url()));
  ASSERT_TRUE(pageShowsCards({ "Intro", "Jingle", "Outro" }));
  show.reset();
  EXPECT_TRUE(
      waitUntil([&] { return browser.text("#conn").startsWith("Déconnecté"); }, kPageLimitMs))
      << "the page says it has lost the program";
  startShow();
  EXPECT_TRUE(waitUntil([&] { return browser.text("#conn") == "Connecté"; }, kPageLimitMs))
      << "the page reconnects by itself";
  ASSERT_TRUE(pageShowsCards({ "Intro", "Jingle", "Outro" }));
  ASSERT_TRUE(browser.click(".tile[data-pos='3']"));
  EXPECT_TRUE(hears(1000)) << "a tap after the restart fires";
}

TEST_F(WebRemoteBrowser, WithoutTheKeyOrFromAnotherHostOrOriginNothingFires) {
  // A script that opens the remote's WebSocket from wherever the browser is, and fires.
  const auto fireFromHere = [&](const QByteArray& key) {
    browser.js(
        QStringLiteral("window.jrSocket = new WebSocket('ws://127.0.0.1:%1/live?key=%2');"
                       "window.jrSocket.onopen = () => window.jrSocket.send('{\"fire\":1}');")
            .arg(port)
            .arg(QString::fromLatin1(key)));
  };

  struct PageCase {
    const char* what;
    QString url;
  };
  const PageCase pages[] = {
    { "no key", QStringLiteral("http://127.0.0.1:%1/").arg(port) },
    { "a wrong key", url("ffeeddccbbaa99887766554433221100") },
    { "another host name (DNS rebinding)",
        QStringLiteral("http://rebind.test:%1/?key=%2").arg(port).arg(QString::fromLatin1(kKey)) },
  };
  for (const PageCase& page : pages) {
    ASSERT_TRUE(browser.open(page.url)) << page.what;
    EXPECT_TRUE(browser.texts(".tile").isEmpty()) << page.what << ": the page must not show";
    EXPECT_TRUE(browser.text("body").contains("403")) << page.what;
  }
  // From the remote's own origin but without the right key.
  ASSERT_TRUE(browser.open(QStringLiteral("http://127.0.0.1:%1/").arg(port)));
  fireFromHere("");
  EXPECT_TRUE(staysSilent()) << "a WebSocket without the key fires nothing";
  fireFromHere("ffeeddccbbaa99887766554433221100");
  EXPECT_TRUE(staysSilent()) << "a WebSocket with a wrong key fires nothing";

  // A page of another site that knows the key: its Origin gives it away.
  web::WebServer otherSite;
  ASSERT_TRUE(otherSite.listen(QHostAddress::LocalHost, 0));
  otherSite.setKey("k");
  otherSite.setPageHandler([](const web::HttpRequestHead&, web::WebServer::Reply reply) {
    web::HttpResponse response;
    response.contentType = "text/html";
    response.body = "<html><body>Autre site</body></html>";
    reply(response);
  });
  ASSERT_TRUE(browser.open(QStringLiteral("http://127.0.0.1:%1/?key=k").arg(otherSite.port())));
  fireFromHere(kKey);
  EXPECT_TRUE(staysSilent()) << "a WebSocket from another origin fires nothing";
  EXPECT_EQ(browser.js("return window.jrSocket.readyState;").toInt(), 3)
      << "its WebSocket is refused";

  // The same script from the page itself fires: the checks above refused for their reason.
  ASSERT_TRUE(browser.open(url()));
  ASSERT_TRUE(pageShowsCards({ "Intro", "Jingle", "Outro" }));
  fireFromHere(kKey);
  EXPECT_TRUE(waitUntil([&] { return show->playState().position == 1; }, kPageLimitMs));
}

} // namespace
