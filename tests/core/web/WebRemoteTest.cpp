// The web remote as the show opens it: the key made once and kept in a settings file only its
// owner reads, a key written by hand used as it is, the pictures served by position from what
// the wall shows (never a path from the request), and the page's commands checked.
#include "FileTestSupport.h"
#include "PictureFixtures.h"
#include "RawHttpClient.h"
#include "WaitUntil.h"
#include "cards/CardTemplate.h"
#include "show/Show.h"
#include "web/RemoteMessages.h"
#include "web/TilePictures.h"

#include <QFile>
#include <QImage>
#include <QTcpServer>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Lets the system pick a free port and releases it when probe goes out of scope; another process
// could take it before the show listens on it.
quint16 freeTcpPort() {
  QTcpServer probe;
  probe.listen(QHostAddress::LocalHost, 0);
  return probe.serverPort();
}

// With executablePath inside dir, the show reads and writes dir's jinglerack.ini, as the tests
// that read the file back rely on.
struct WebShow : ::testing::Test {
  QTemporaryDir dir;
  quint16 port = freeTcpPort();
  std::unique_ptr<Show> show;

  QString iniFile() const { return dir.filePath("jinglerack.ini"); }

  void open(const QByteArray& ini) {
    testfiles::writeBytes(iniFile(), ini);
    openAgain();
  }
  void openAgain() {
    // The previous show is destroyed first, so its web server frees the port before the new one
    // listens.
    show.reset();
    ShowSetup setup;
    setup.executablePath = dir.filePath(QStringLiteral("jinglerack"));
    // No audio backend, so these tests need neither JACK nor a sound card.
    setup.audio.backend = AudioOutputOptions::Backend::None;
    setup.resolvePathsInBackground = false; // a card's picture shows as soon as it is set
    show = std::make_unique<Show>(setup);
    show->LoadSettings();
    show->OpenWebRemote();
  }

  RawReply get(const QByteArray& target) {
    RawHttpClient client(port);
    client.send(
        "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(port) + "\r\n\r\n");
    // Waits up to 10 s for the reply.
    return client.receive(10000);
  }
  QByteArray key() const { return show->prefs().UserPrefs.WebKey.toUtf8(); }
  QByteArray body(const RawReply& reply) const {
    return reply.bytes.mid(reply.bytes.indexOf("\r\n\r\n") + 4);
  }
};

TEST_F(WebShow, KeyIsMadeOnceAndKeptInASettingsFileOnlyItsOwnerReads) {
  open("[Web]\nPort=" + QByteArray::number(port) + "\n");
  ASSERT_NE(show->webRemote(), nullptr);
  const QByteArray made = key();
  EXPECT_EQ(made.size(), 32);
  EXPECT_TRUE(testfiles::readBytes(iniFile()).contains("Key=" + made))
      << "the key is written at once";
  // Any group or other bit fails the check; only owner bits may remain.
  const QFile::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup
      | QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
  EXPECT_EQ(QFile::permissions(iniFile()) & others, QFile::Permissions())
      << "the settings file holding the key is its owner's alone";
  EXPECT_EQ(get("/?key=" + made).status(), 200);
  openAgain();
  EXPECT_EQ(key(), made) << "the key is kept between runs";
  // Renewing replaces the key while the server keeps running; the old key then gets 403 at once.
  show->renewWebKey();
  EXPECT_NE(key(), made);
  EXPECT_EQ(get("/?key=" + made).status(), 403) << "the old key opens nothing any more";
  EXPECT_EQ(get("/?key=" + key()).status(), 200);
}

TEST_F(WebShow, KeyWrittenByHandIsUsedAsItIs) {
  open("[Web]\nPort=" + QByteArray::number(port) + "\nKey=mon-secret\n");
  ASSERT_NE(show->webRemote(), nullptr);
  EXPECT_EQ(key(), "mon-secret");
  EXPECT_TRUE(show->webRemote()->address().endsWith("/?key=mon-secret"));
  EXPECT_EQ(get("/?key=mon-secret").status(), 200);
  EXPECT_EQ(get("/manifest.webmanifest?key=mon-secret").status(), 200);
  EXPECT_EQ(get("/icon.svg?key=mon-secret").status(), 200);
}

TEST_F(WebShow, OffUnlessAPortIsGivenAndNothingWrittenThen) {
  // Only an [OSC] section and no web port: the remote stays off and no [Web] section is added.
  open("[OSC]\nPort=0\n");
  EXPECT_EQ(show->webRemote(), nullptr);
  EXPECT_FALSE(testfiles::readBytes(iniFile()).contains("[Web]"));
}

TEST_F(WebShow, PicturesAreServedByPositionFromTheWallAtTheTilesSize) {
  open("[Web]\nPort=" + QByteArray::number(port) + "\nKey=k\n");
  const QString photo = dir.filePath("photo.jpg");
  ASSERT_TRUE(writeJpeg(photo, { 2000, 1500 }, quadrants({ 2000, 1500 })));
  cardwall::CardWall& wall = show->cardSet().lstCards;
  show->cardSet().Card_LoadLogo(wall.append(), photo);
  wall.append(); // no picture
  // The tag names position 0; the request carries only this tag, never a path.
  const QString tag = TilePictures::tag(wall, 0);
  ASSERT_FALSE(tag.isEmpty());
  const RawReply reply = get("/picture?key=k&p=" + tag.toLatin1());
  ASSERT_EQ(reply.status(), 200) << reply.bytes.left(300).toStdString();
  const QImage tile = QImage::fromData(body(reply), "PNG");
  // 2000 by 1500 scaled to a height of 200 gives a width of 200 * 2000 / 1500 = 266.7, so 267 with
  // one pixel of tolerance.
  EXPECT_EQ(tile.height(), 200) << "scaled down to the tile";
  EXPECT_NEAR(tile.width(), 267, 1) << "proportions kept";

  // Positions with no card or no picture, a negative position, tags that TilePictures::tag did not
  // make, paths and an empty tag all get 404.
  const char* refused[] = { "2-f0", "3-f0", "0-f0", "-1-f0", "1-f0", "../../etc/passwd",
    "1-f../../../etc/passwd", "" };
  for (const char* forged : refused)
    EXPECT_EQ(get(QByteArray("/picture?key=k&p=") + forged).status(), 404) << forged;
}

// The 3 given to parseCommand is the card count: fire takes a 1-based position from 1 to 3 and
// returns it 0-based, so fire 3 gives 2; zero, out-of-range, fractional, huge and string values,
// both keys at once, stop false and non-objects are refused.
TEST(RemoteCommands, OnlyAFireOnTheWallOrAStopIsAccepted) {
  struct Case {
    const char* message;
    bool accepted;
    int position; // 0-based, for a fire
  };
  const Case cases[] = {
    { R"({"fire":1})", true, 0 },
    { R"({"fire":3})", true, 2 },
    { R"({"stop":true})", true, -1 },
    { R"({"fire":0})", false, 0 },
    { R"({"fire":4})", false, 0 },
    { R"({"fire":-1})", false, 0 },
    { R"({"fire":1.5})", false, 0 },
    { R"({"fire":1e300})", false, 0 },
    { R"({"fire":"1"})", false, 0 },
    { R"({"fire":1,"stop":true})", false, 0 },
    { R"({"stop":false})", false, 0 },
    { R"([1])", false, 0 },
    { "fire 1", false, 0 },
    { "", false, 0 },
  };
  for (const Case& c : cases) {
    const remote::ParsedCommand parsed = remote::parseCommand(QString::fromUtf8(c.message), 3);
    EXPECT_EQ(parsed.command.has_value(), c.accepted) << c.message;
    // A refusal text is present exactly when no command is returned.
    EXPECT_EQ(parsed.refusal.isEmpty(), c.accepted) << c.message;
    if (parsed.command && c.position >= 0) EXPECT_EQ(parsed.command->position, c.position);
  }
}

} // namespace
