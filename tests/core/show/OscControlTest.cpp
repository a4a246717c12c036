// Remote control over OSC as a console and liblo's own tools use it: cards fired by position and
// by name through the wall's dispatch, "Arrêter", the state asked for and subscribed to, and
// every wrong message answered with /error while nothing fires. The program runs on a JACK
// server of the test's own, so that its sounds really play and end.
#include "AudioFixtures.h"
#include "FileTestSupport.h"
#include "OscConsole.h"
#include "PrivateJackServer.h"
#include "WaitUntil.h"
#include "cards/CardTemplate.h"
#include "show/Show.h"

#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QtEndian>
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace AudioFixtures;

namespace {

// The show with three cards, OSC on: "Intro" (8 s, fires on a click), "Jingle" (0.6 s, fires on
// nothing but its own MIDI note) and "Outro" (8 s).
struct OscShow : ::testing::Test {
  PrivateJackServer server;
  QTemporaryDir dir;
  int port = freeUdpPort();
  std::unique_ptr<Show> show;

  void SetUp() override {
    testfiles::writeBytes(
        dir.filePath("jinglerack.ini"), "[OSC]\nPort=" + QByteArray::number(port) + "\n");
    ShowSetup setup;
    setup.executablePath = dir.filePath(QStringLiteral("jinglerack"));
    setup.audio = jackOutput(QStringLiteral("osc"));
    show = std::make_unique<Show>(setup);
    show->LoadSettings();
    show->SetupPlayer();
    show->OpenOscControl();
    ASSERT_NE(show->oscPort(), nullptr) << "OSC control on port " << port;
    addCard("Intro", "8", true);
    addCard("Jingle", "0.6", false);
    addCard("Outro", "8", true);
  }

  void addCard(const QString& name, const QString& seconds, bool click) {
    const QString wav
        = synth(dir.path(), name + ".wav", 48000, 2, { seconds, "sine", "440", "vol", "0.3" });
    cardwall::Card* card = show->cardSet().lstCards.append();
    card->setCaption(name);
    card->setItemText(ctiAudioFileName, wav);
    card->setItemBool(ctiTrigEventClick, click);
  }

  QString stateText() {
    const OscControl::State state = show->playState();
    return QStringLiteral("%1 %2").arg(state.position).arg(state.name);
  }
};

} // namespace

TEST_F(OscShow, EveryWrongMessageIsAnsweredWithAnErrorAndFiresNothing) {
  OscConsole console(port);
  const QString huge(60000, QLatin1Char('x'));
  struct Case {
    const char* what;
    QByteArray path;
    QByteArray types;
    QVariantList args;
  };
  const Case cases[] = {
    { "position 0", "/jinglerack/card/fire", "i", { 0 } },
    { "position past the last card", "/jinglerack/card/fire", "i", { 4 } },
    { "negative position", "/jinglerack/card/fire", "i", { -1 } },
    { "unknown name", "/jinglerack/card/fire", "s", { "Nobody" } },
    { "name differing in case", "/jinglerack/card/fire", "s", { "intro" } },
    { "huge name", "/jinglerack/card/fire", "s", { huge } },
    { "a float", "/jinglerack/card/fire", "f", { 1.0 } },
    { "no argument", "/jinglerack/card/fire", "", {} },
    { "two arguments", "/jinglerack/card/fire", "ii", { 1, 2 } },
    { "a flag", "/jinglerack/card/fire", "T", {} },
    { "unknown path", "/jinglerack/card/play", "i", { 1 } },
    { "huge path", "/" + huge.toUtf8(), "", {} },
    { "stop with an argument", "/jinglerack/stop", "i", { 1 } },
    { "state with a string", "/jinglerack/state", "s", { "x" } },
    { "reply port out of range", "/jinglerack/subscribe", "i", { 70000 } },
  };
  for (const Case& c : cases) {
    console.clear();
    console.send(c.path, c.types, c.args);
    OscConsole::Message error;
    ASSERT_TRUE(console.waitFor("/error", &error)) << c.what << ": no /error came back";
    EXPECT_EQ(error.types, "ss") << c.what;
    EXPECT_LE(error.args.value(0).size(), 201) << c.what << ": the path is quoted, not echoed";
    EXPECT_FALSE(error.args.value(1).isEmpty()) << c.what << ": the reason is given";
  }
  EXPECT_FALSE(show->MediaPlayer1().isOpen()) << "nothing played";
  EXPECT_EQ(show->cardSet().CurrentCard, nullptr) << "no card became current";

  console.clear();
  console.send("/jinglerack/state", "");
  OscConsole::Message state;
  ASSERT_TRUE(console.waitFor("/jinglerack/state", &state));
  EXPECT_EQ(state.types, "isf");
  EXPECT_EQ(state.args, QStringList({ "0", "", "0" })) << "nothing plays";
}

TEST_F(OscShow, FireByPositionAndByNameStopAndStateAsOscsendAndOscdumpSeeThem) {
  const auto oscsend = [&](const QStringList& message) {
    return QProcess::execute(
        "oscsend", QStringList { "127.0.0.1", QString::number(port) } + message);
  };
  // A subscriber that listens on a port of its own: oscdump.
  const int dumpPort = freeUdpPort();
  QProcess oscdump;
  oscdump.start("oscdump", { "-L", QString::number(dumpPort) });
  ASSERT_TRUE(oscdump.waitForStarted());
  QThread::msleep(200);
  ASSERT_EQ(oscsend({ "/jinglerack/subscribe", "i", QString::number(dumpPort) }), 0);
  ASSERT_TRUE(waitUntil([&] { return show->oscControl()->subscriberCount() == 1; }));

  // "Jingle" fires on nothing but a MIDI note: a remote fires it all the same.
  QSignalSpy ends(&show->MediaPlayer1(), &TMediaPlayer::OnNotify);
  ASSERT_EQ(oscsend({ "/jinglerack/card/fire", "i", "2" }), 0);
  ASSERT_TRUE(waitUntil([&] { return stateText() == "2 Jingle"; })) << stateText().toStdString();
  EXPECT_EQ(show->cardSet().CurrentCardIndex, 1) << "the fired card became current";
  EXPECT_EQ(show->lblMidiInNoteText.text(), "OSC") << "the status line names the remote";
  EXPECT_NE(show->lblPlayerPosText.text(), "") << "the countdown runs";
  // It plays to its end: the subscriber hears the end.
  ASSERT_TRUE(waitUntil([&] { return ends.count() >= 1; }, 10000));
  EXPECT_FALSE(show->playState().playing);

  ASSERT_EQ(oscsend({ "/jinglerack/card/fire", "s", "Outro" }), 0);
  ASSERT_TRUE(waitUntil([&] { return stateText() == "3 Outro"; })) << stateText().toStdString();
  // One sound at a time: "Intro" takes over from "Outro".
  ASSERT_EQ(oscsend({ "/jinglerack/card/fire", "i", "1" }), 0);
  ASSERT_TRUE(waitUntil([&] { return stateText() == "1 Intro"; })) << stateText().toStdString();
  QTest::qWait(350); // a few ticks of the remaining time
  ASSERT_EQ(oscsend({ "/jinglerack/stop" }), 0);
  ASSERT_TRUE(waitUntil([&] { return !show->MediaPlayer1().isOpen(); })) << "stopped";
  QTest::qWait(300);

  // What the subscriber received, in order: the state at subscription, the jingle fired, its
  // end, "Outro", "Intro" with its remaining time falling, then the stop.
  oscdump.terminate();
  oscdump.waitForFinished();
  const QStringList lines = QString::fromUtf8(oscdump.readAllStandardOutput())
                                .split('\n', Qt::SkipEmptyParts)
                                .filter("/jinglerack/state");
  ASSERT_GE(lines.size(), 6) << lines.join('\n').toStdString();
  EXPECT_TRUE(lines.first().contains("isf 0 \"\"")) << lines.first().toStdString();
  const auto firstWith = [&](const QString& text) {
    for (qsizetype i = 0; i < lines.size(); ++i)
      if (lines[i].contains(text)) return i;
    return qsizetype(-1);
  };
  const qsizetype jingle = firstWith("isf 2 \"Jingle\"");
  const qsizetype outro = firstWith("isf 3 \"Outro\"");
  const qsizetype intro = firstWith("isf 1 \"Intro\"");
  ASSERT_GE(jingle, 1);
  EXPECT_GT(outro, jingle);
  EXPECT_GT(intro, outro);
  EXPECT_TRUE(lines.mid(jingle, outro - jingle).filter("isf 0 \"\"").size() >= 1)
      << "the end of the jingle was told: " << lines.join("\n").toStdString();
  EXPECT_GE(lines.mid(intro).filter("isf 1 \"Intro\"").size(), 3)
      << "the remaining time every 100 ms while a card plays";
  EXPECT_TRUE(lines.last().contains("isf 0 \"\""))
      << "the stop was told: " << lines.last().toStdString();
}

TEST_F(OscShow, SubscribersAreBoundedAndExpire) {
  show->oscControl()->setSubscriptionMs(1500);
  std::vector<std::unique_ptr<OscConsole>> consoles;
  for (int i = 0; i < OscControl::kMaxSubscribers; ++i) {
    consoles.push_back(std::make_unique<OscConsole>(port));
    consoles.back()->send("/jinglerack/subscribe", "");
    ASSERT_TRUE(consoles.back()->waitFor("/jinglerack/state")) << "subscriber " << i;
  }
  OscConsole oneTooMany(port);
  oneTooMany.send("/jinglerack/subscribe", "");
  EXPECT_TRUE(oneTooMany.waitFor("/error")) << "a 17th subscriber is refused";
  EXPECT_EQ(show->oscControl()->subscriberCount(), OscControl::kMaxSubscribers);

  // A subscriber that vanishes does not disturb the others, nor the show.
  consoles.pop_back();
  consoles.front()->clear();
  consoles.front()->send("/jinglerack/card/fire", "i", { 3 });
  OscConsole::Message state;
  ASSERT_TRUE(consoles.front()->waitFor("/jinglerack/state", &state));
  EXPECT_EQ(state.args.value(1), "Outro");

  // Renewed, one stays; the others are dropped once their subscription runs out.
  ASSERT_TRUE(waitUntil(
      [&] {
        consoles.front()->send("/jinglerack/subscribe", "");
        return show->oscControl()->subscriberCount() == 1;
      },
      10000));
  consoles.front()->send("/jinglerack/unsubscribe", "");
  EXPECT_TRUE(waitUntil([&] { return show->oscControl()->subscriberCount() == 0; }));
}

TEST_F(OscShow, MalformedPacketsDeepBundlesAndABurstLeaveTheShowPlaying) {
  OscConsole console(port);
  console.send("/jinglerack/card/fire", "i", { 1 });
  ASSERT_TRUE(waitUntil([&] { return stateText() == "1 Intro"; }));

  QByteArray nested("#bundle\0\0\0\0\0\0\0\0\1", 16); // time tag: immediately
  for (int depth = 0; depth < 2000 && nested.size() < 60000; ++depth) {
    QByteArray outer("#bundle\0\0\0\0\0\0\0\0\1", 16);
    const quint32 size = qToBigEndian(quint32(nested.size()));
    outer.append(reinterpret_cast<const char*>(&size), 4).append(nested);
    nested = outer;
  }
  const QByteArray garbage[] = {
    QByteArray("\0\0\0\0", 4),
    QByteArray("/jinglerack/card/fire"), // no padding, no type tags
    QByteArray("/jinglerack/card/fire\0\0\0,i\0\0", 28), // an int promised, none there
    QByteArray("/jinglerack/card/fire\0\0\0,s\0\0abc", 31), // a string without its end
    QByteArray("/jinglerack/card/fire\0\0\0,b\0\0\x7f\xff\xff\xff", 32), // a blob of 2 GB
    QByteArray(65000, '\xff'),
    nested,
  };
  for (const QByteArray& packet : garbage)
    console.sendRaw(packet);
  // A burst of 100,000 messages, most lost by the socket as UDP allows.
  for (int i = 0; i < 100000; ++i)
    console.send(
        i % 2 ? "/jinglerack/state" : "/jinglerack/card/fire", i % 2 ? "" : "i", { 1000 + i });
  ASSERT_TRUE(waitUntil([&] { return show->oscPort()->malformedPackets() >= 5; }, 20000))
      << "malformed packets are told apart: " << show->oscPort()->malformedPackets();
  EXPECT_GE(show->oscPort()->droppedBundles(), 1);
  EXPECT_EQ(stateText(), "1 Intro") << "nothing of that fired a card or stopped the show";

  // The program still answers and fires.
  console.clear();
  ASSERT_TRUE(waitUntil(
      [&] {
        console.send("/jinglerack/card/fire", "s", { "Outro" });
        return stateText() == "3 Outro";
      },
      20000));
}

TEST(OscSettings, OffByDefaultAndAnAddressThatCannotBeUsedLeavesTheShowWithoutIt) {
  QTemporaryDir dir;
  const struct {
    const char* what;
    QByteArray settings;
  } cases[] = {
    { "no [OSC] section", "" },
    { "port 0", "[OSC]\nPort=0\n" },
    { "a port out of range", "[OSC]\nPort=70000\n" },
    { "an address of no interface here", "[OSC]\nPort=9000\nListen=192.0.2.1\n" },
    { "not an address", "[OSC]\nPort=9000\nListen=not an address\n" },
  };
  for (const auto& c : cases) {
    testfiles::writeBytes(dir.filePath("jinglerack.ini"), c.settings);
    ShowSetup setup;
    setup.executablePath = dir.filePath(QStringLiteral("jinglerack"));
    setup.audio.backend = AudioOutputOptions::Backend::None;
    Show show(setup);
    show.LoadSettings();
    show.OpenOscControl();
    EXPECT_EQ(show.oscPort(), nullptr) << c.what;
  }
}
