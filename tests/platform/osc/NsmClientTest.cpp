// The program's side of an NSM session, against a session manager that the test plays over
// real UDP on this machine.
#include "osc/NsmClient.h"

#include "CpuTime.h"
#include "NsmManager.h"
#include "WaitUntil.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <thread>
#include <unistd.h>

namespace {

// Each test gets its own temporary folder, removed with the fixture. sessionPath is declared after
// dir because members are built in declaration order and it calls dir.filePath. The folder's
// suffix is the client id that the open is expected to carry.
struct NsmSession : ::testing::Test {
  QTemporaryDir dir;
  QString sessionPath = dir.filePath("Jinglerack.nJRTEST");
};

TEST_F(NsmSession, AnnouncesThenReceivesTheSessionToOpen) {
  NsmManager manager(sessionPath);
  NsmClient client(manager.url().toUtf8());
  ASSERT_TRUE(client.isValid()) << client.socketError().toStdString();
  // Blocks for at most 5000 ms, until the manager's open arrives or the wait ends; an empty
  // optional means no session.
  const auto open = client.announceAndWaitForOpen("Jinglerack", "jinglerack", 5000);
  ASSERT_TRUE(open.has_value());
  EXPECT_EQ(open->path, sessionPath);
  EXPECT_EQ(open->displayName, "Jinglerack");
  EXPECT_EQ(open->clientId, "nJRTEST");

  NsmManager::Message announce;
  ASSERT_TRUE(manager.waitFor("/nsm/server/announce", "", &announce));
  EXPECT_EQ(announce.args,
      QStringList({ "Jinglerack", "", "jinglerack", "1", "2", QString::number(::getpid()) }))
      << "name, capabilities, executable, API 1.2 and the process id";

  // The answer to the open is sent only once the open is in hand. The reply's first argument is
  // the path it answers and the second the verdict; value(1) gives an empty string on a short
  // reply, so the check fails instead of reading out of range.
  client.replyOpen();
  NsmManager::Message reply;
  ASSERT_TRUE(manager.waitFor("/reply", "/nsm/client/open", &reply));
  EXPECT_EQ(reply.args.value(1), "OK");
}

TEST_F(NsmSession, SavesWhenTheManagerSaysSoAndReportsAFailure) {
  NsmManager manager(sessionPath);
  NsmClient client(manager.url().toUtf8());
  ASSERT_TRUE(client.announceAndWaitForOpen("Jinglerack", "jinglerack", 5000));
  client.replyOpen();
  QString failure;
  int saves = 0;
  // The handler's return decides the answer. An empty string sends /reply; any text sends /error
  // with code -1 and that text, as checked below with the write failure.
  client.listen([&] {
    ++saves;
    return failure;
  });

  manager.sendSave();
  NsmManager::Message reply;
  ASSERT_TRUE(manager.waitFor("/reply", "/nsm/client/save", &reply));
  // Exactly one call, and already counted: the reply goes out only after the handler has returned.
  EXPECT_EQ(saves, 1);

  failure = QStringLiteral("Impossible d'écrire dans Cards.dat");
  manager.sendSave();
  NsmManager::Message error;
  ASSERT_TRUE(manager.waitFor("/error", "/nsm/client/save", &error));
  EXPECT_EQ(error.args, QStringList({ "/nsm/client/save", "-1", failure }));
  EXPECT_EQ(saves, 2);
}

TEST_F(NsmSession, ARefusalOrASilentManagerLeavesTheProgramOutsideTheSession) {
  {
    // This manager refuses the announce. The client's failure() then tells why the wait came back
    // empty.
    NsmManager refusing(sessionPath, /*refuse=*/true);
    NsmClient client(refusing.url().toUtf8());
    EXPECT_FALSE(client.announceAndWaitForOpen("Jinglerack", "jinglerack", 5000));
    EXPECT_NE(client.failure(), NsmClient::Failure::None);
  }
  // Nobody listens on the port of a manager that is gone.
  QString goneUrl;
  { goneUrl = NsmManager(sessionPath).url(); }
  NsmClient client(goneUrl.toUtf8());
  // A short wait is enough, since no answer can come.
  EXPECT_FALSE(client.announceAndWaitForOpen("Jinglerack", "jinglerack", 300));
  EXPECT_NE(client.failure(), NsmClient::Failure::None);
  EXPECT_FALSE(NsmClient("not a url").isValid());
}

} // namespace

namespace {

// Someone on this machine who is not the manager: a socket of its own, on another port.
struct Stranger {
  // A UDP socket on a port the system picks, so its messages come from an address the client has
  // not taken as the manager's.
  lo_server server = lo_server_new_with_proto(nullptr, LO_UDP, nullptr);
  ~Stranger() { lo_server_free(server); }
  template <class... Args>
  void send(const QByteArray& clientUrl, const char* path, const char* types, Args... args) {
    // Each message goes out from the stranger's own socket, so the client sees the stranger's port
    // as the source.
    lo_address client = lo_address_new_from_url(clientUrl.constData());
    lo_send_from(client, server, LO_TT_IMMEDIATE, path, types, args...);
    lo_address_free(client);
  }
};

TEST_F(NsmSession, OnlyTheManagerIsHeardAndOnlyAnswersToTheAnnounce) {
  // This manager does not answer the announce by itself, so the stranger's messages arrive while
  // the client is still waiting.
  NsmManager manager(sessionPath, /*refuse=*/false, /*answer=*/false);
  NsmClient client(manager.url().toUtf8());
  ASSERT_TRUE(client.isValid());
  EXPECT_TRUE(client.localAddress().startsWith("127.0.0.1:"))
      << "a manager on this machine: the socket is on the loopback only, not "
      << client.localAddress().toStdString();
  QStringList lines;
  // Collects each report as "sender count", so the sender's form can be checked at the end.
  QObject::connect(&client, &NsmClient::strangersIgnored, [&](const QString& sender, int count) {
    lines << QStringLiteral("%1 %2").arg(sender).arg(count);
  });

  std::optional<NsmClient::OpenRequest> open;
  // The announce blocks, so it runs on its own thread while this one plays the stranger. open is
  // read only after join.
  std::thread announcing(
      [&] { open = client.announceAndWaitForOpen("Jinglerack", "jinglerack", 10000); });
  // Sending before the announce is seen could reach the client before it listens.
  ASSERT_TRUE(manager.waitFor("/nsm/server/announce", ""));
  Stranger stranger;
  const QByteArray strangerFolder = dir.filePath("stranger").toUtf8();
  // Three forgeries: an open naming another folder, an error that would refuse the announce, and a
  // save before any session exists. Each must be counted and dropped.
  stranger.send(
      manager.clientUrl(), "/nsm/client/open", "sss", strangerFolder.constData(), "X", "nX");
  stranger.send(manager.clientUrl(), "/error", "sis", "/nsm/server/announce", -1, "go away");
  stranger.send(manager.clientUrl(), "/nsm/client/save", "");
  // Lets all three datagrams arrive before the manager's real answer does.
  QThread::msleep(200);
  manager.answerAnnounce();
  announcing.join();
  ASSERT_TRUE(open.has_value()) << "the stranger's error is not the manager's";
  EXPECT_EQ(open->path, sessionPath) << "the manager's folder, never the stranger's";
  EXPECT_EQ(client.strangerMessages(), 3);

  // Once open, neither a second open nor a stranger's save is taken.
  int saves = 0;
  client.listen([&] {
    ++saves;
    return QString();
  });
  stranger.send(manager.clientUrl(), "/nsm/client/save", "");
  manager.sendSave();
  ASSERT_TRUE(manager.waitFor("/reply", "/nsm/client/save"));
  // Gives a late stranger's save time to be handled, so a wrongly taken one would show in the
  // count.
  QTest::qWait(100);
  EXPECT_EQ(saves, 1) << "the manager's save only";
  EXPECT_EQ(client.strangerMessages(), 4);
  ASSERT_FALSE(lines.isEmpty()) << "strangers are logged";
  EXPECT_TRUE(lines[0].startsWith("127.0.0.1:")) << lines[0].toStdString();
}

TEST_F(NsmSession, AFloodOfSavesLeavesTheEventLoopFreeBetweenMessages) {
  NsmManager manager(sessionPath);
  NsmClient client(manager.url().toUtf8());
  ASSERT_TRUE(client.announceAndWaitForOpen("Jinglerack", "jinglerack", 5000));
  int saves = 0;
  client.listen([&] {
    ++saves;
    QThread::usleep(500); // a save takes a little time
    return QString();
  });
  constexpr int kFlood = 100;
  // 100 saves at 500 µs each would hold the event loop about 50 ms if read in one go.
  for (int i = 0; i < kFlood; ++i)
    manager.sendSave();
  // Sleeping outside the event loop lets the whole flood queue in the socket before any of it is
  // read.
  QThread::msleep(100); // every datagram is in the socket
  int savesWhenAnswered = -1;
  // A zero timer runs only when the event loop gets a turn, so it marks how many saves were
  // handled before the loop was free.
  QTimer::singleShot(0, [&] { savesWhenAnswered = saves; }); // the operator's click
  EXPECT_TRUE(
      QTest::qWaitFor([&] { return savesWhenAnswered >= 0 && saves >= kFlood / 2; }, 10000));
  EXPECT_GE(savesWhenAnswered, 0);
  // The click may wait through at most two turns' worth of saves, not the whole queue.
  EXPECT_LE(savesWhenAnswered, NsmClient::kSavesPerTurn * 2)
      << "the click waited for " << savesWhenAnswered << " saves";
  EXPECT_GE(saves, kFlood / 2) << "the saves are handled in the end (UDP may drop some)";
}

TEST_F(NsmSession, BundlesAreDroppedNotKept) {
  NsmManager manager(sessionPath);
  NsmClient client(manager.url().toUtf8());
  ASSERT_TRUE(client.announceAndWaitForOpen("Jinglerack", "jinglerack", 5000));
  int saves = 0;
  client.listen([&] {
    ++saves;
    return QString();
  });
  constexpr int kBundles = 10000;
  for (int i = 0; i < kBundles; ++i) {
    manager.sendFutureBundle();
    // A pause every 16 sends lets the client keep up, so UDP drops fewer datagrams; only a tenth
    // of the bundles need to be counted.
    if (i % 16 == 0) QTest::qWait(1); // let the client read, as a slower sender would
  }
  QTest::qWait(300);
  EXPECT_GT(client.droppedBundles(), kBundles / 10);
  EXPECT_EQ(saves, 0) << "nothing inside a bundle is acted on, now or later";
  manager.sendSave();
  // After ten thousand dropped bundles, a plain save is still answered.
  ASSERT_TRUE(manager.waitFor("/reply", "/nsm/client/save")) << "the session still works";
}

TEST_F(NsmSession, AManagerNamedByThisMachinesOwnAddressIsReachedOnTheLoopback) {
  ifaddrs* interfaces = nullptr;
  ASSERT_EQ(::getifaddrs(&interfaces), 0);
  QByteArray ownAddress;
  for (ifaddrs* entry = interfaces; entry; entry = entry->ifa_next) {
    if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET) continue;
    char host[INET_ADDRSTRLEN];
    ::inet_ntop(
        AF_INET, &reinterpret_cast<sockaddr_in*>(entry->ifa_addr)->sin_addr, host, sizeof host);
    if (!QByteArray(host).startsWith("127.")) {
      ownAddress = host;
      break;
    }
  }
  ::freeifaddrs(interfaces);
  if (ownAddress.isEmpty()) GTEST_SKIP() << "no network address but the loopback here";
  NsmManager manager(sessionPath);
  QByteArray url = manager.url().toUtf8();
  // Only the host in the URL changes; the manager still listens on the same port.
  url.replace("127.0.0.1", ownAddress);
  NsmClient client(url);
  ASSERT_TRUE(client.isValid()) << client.socketError().toStdString();
  // Even so addressed, the client binds to the loopback, and the manager's answers reach it there.
  EXPECT_TRUE(client.localAddress().startsWith("127.0.0.1:"))
      << client.localAddress().toStdString();
  const auto open = client.announceAndWaitForOpen("Jinglerack", "jinglerack", 5000);
  ASSERT_TRUE(open.has_value()) << "the manager's answers come back through the loopback";
}

} // namespace

namespace {

// A manager over TCP, with liblo's own TCP server: it answers on the connection the announce
// came by.
int answerOverTcp(const char*, const char*, lo_arg**, int, lo_message message, void* folder) {
  // The source is the TCP connection the announce came by. Sending with no server answers on that
  // same connection.
  const lo_address client = lo_message_get_source(message);
  lo_send_from(client, nullptr, LO_TT_IMMEDIATE, "/reply", "ssss", "/nsm/server/announce",
      "Bienvenue", "Test manager", ":server-control:");
  lo_send_from(client, nullptr, LO_TT_IMMEDIATE, "/nsm/client/open", "sss",
      static_cast<const QByteArray*>(folder)->constData(), "Jinglerack", "nJRTEST");
  // Zero marks the message as handled for liblo.
  return 0;
}

TEST_F(NsmSession, OverTcpTheProgramTalksOnItsOwnConnectionToTheManager) {
  const QByteArray folder = sessionPath.toUtf8();
  lo_server_thread manager = lo_server_thread_new_with_proto(nullptr, LO_TCP, nullptr);
  ASSERT_NE(manager, nullptr);
  lo_server_thread_add_method(
      manager, "/nsm/server/announce", nullptr, &answerOverTcp, const_cast<QByteArray*>(&folder));
  lo_server_thread_start(manager);
  const QByteArray url = QByteArray("osc.tcp://127.0.0.1:")
      + QByteArray::number(lo_server_thread_get_port(manager)) + "/";
  {
    NsmClient client(url);
    ASSERT_TRUE(client.isValid()) << client.socketError().toStdString();
    const auto open = client.announceAndWaitForOpen("Jinglerack", "jinglerack", 5000);
    ASSERT_TRUE(open.has_value());
    EXPECT_EQ(open->path, sessionPath);
  }
  lo_server_thread_stop(manager);
  lo_server_thread_free(manager);
}

} // namespace

namespace {

// One whole OSC message framed as on an OSC stream: its length, then its bytes.
QByteArray framed(const char* path, lo_message message) {
  // The serialised bytes are allocated by liblo and released below with free.
  size_t size = 0;
  void* bytes = lo_message_serialise(message, path, nullptr, &size);
  // A four-byte big-endian length comes first: a 48-byte message is framed as 00 00 00 30, then
  // its 48 bytes.
  const uint32_t length = htonl(uint32_t(size));
  QByteArray frame(reinterpret_cast<const char*>(&length), 4);
  frame.append(static_cast<const char*>(bytes), qsizetype(size));
  ::free(bytes);
  return frame;
}

// The manager (a plain TCP server here) opens the session, then closes its connection: the
// program says the session is lost and its event loop goes idle, instead of being woken for
// ever by the end of the stream.
TEST_F(NsmSession, OverTcpTheEndOfTheManagersConnectionEndsTheSession) {
  // A bare TCP listener, with no OSC server behind it, so the test alone decides when the stream
  // ends.
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address {};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The address is zeroed, so the port is 0 and the kernel picks one; getsockname reads it back.
  ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(listener, 1), 0);
  socklen_t length = sizeof address;
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
  const QByteArray url = "osc.tcp://127.0.0.1:" + QByteArray::number(ntohs(address.sin_port)) + "/";

  NsmClient client(url);
  ASSERT_TRUE(client.isValid()) << client.socketError().toStdString();
  // The client connects in its constructor, so the connection is waiting here.
  const int connection = ::accept(listener, nullptr, nullptr);
  ASSERT_GE(connection, 0);
  lo_message open = lo_message_new();
  lo_message_add(open, "sss", sessionPath.toUtf8().constData(), "Jinglerack", "nJRTEST");
  const QByteArray frame = framed("/nsm/client/open", open);
  lo_message_free(open);
  // MSG_NOSIGNAL turns a closed peer into an error instead of SIGPIPE.
  ASSERT_EQ(::send(connection, frame.constData(), size_t(frame.size()), MSG_NOSIGNAL),
      ssize_t(frame.size()));
  // The open is already in the stream before the announce, and the client takes it from there.
  ASSERT_TRUE(client.announceAndWaitForOpen("Jinglerack", "jinglerack", 5000).has_value());
  client.replyOpen();
  int lost = 0;
  QObject::connect(&client, &NsmClient::sessionLost, [&] { ++lost; });
  client.listen([] { return QString(); });

  ::close(connection);
  ::close(listener);
  ASSERT_TRUE(waitUntil([&] { return lost == 1; })) << "the end of the connection went unseen";
  EXPECT_FALSE(client.isValid());

  // CPU time over 2 s of idle waiting: under 1 s means the closed connection no longer wakes the
  // loop.
  const double before = cpuSeconds();
  QElapsedTimer clock;
  clock.start();
  waitUntil([&] { return clock.elapsed() >= 2000; }, 3000);
  const double used = cpuSeconds() - before;
  EXPECT_LT(used, 1.0) << "the event loop spun: " << used << " s of CPU in 2 s";
  EXPECT_EQ(lost, 1) << "the loss is said once";
}

} // namespace
