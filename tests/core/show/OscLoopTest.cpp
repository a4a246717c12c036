// The OSC control port never talks to itself nor answers an answer, reads a flood in bounded
// turns, limits what it sends back to one peer, and gives a sender on the network no say in
// where its replies go.
#include "CpuTime.h"
#include "FileTestSupport.h"
#include "OscConsole.h"
#include "WaitUntil.h"
#include "show/Show.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <arpa/inet.h>
#include <atomic>
#include <gtest/gtest.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

// A show with no sound output and no card, its OSC port listening where `listen` says.
struct OscPortShow : ::testing::Test {
  QTemporaryDir dir;
  int port = freeUdpPort();
  std::unique_ptr<Show> show;

  void open(const QByteArray& listen = "127.0.0.1") {
    testfiles::writeBytes(dir.filePath("jinglerack.ini"),
        "[OSC]\nPort=" + QByteArray::number(port) + "\nListen=" + listen + "\n");
    ShowSetup setup;
    setup.executablePath = dir.filePath(QStringLiteral("jinglerack"));
    setup.audio.backend = AudioOutputOptions::Backend::None;
    show = std::make_unique<Show>(setup);
    show->LoadSettings();
    show->OpenOscControl();
    ASSERT_NE(show->oscPort(), nullptr) << "OSC control on port " << port;
  }
  void SetUp() override { open(); }
  int messagesRead() const { return show->oscPort()->messagesRead(); }
};

// A UDP socket bound to `host` that sends OSC messages and reads what comes back.
class RawOscSocket {
 public:
  explicit RawOscSocket(in_addr host) {
    m_fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr = host;
    ::bind(m_fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length);
    m_port = ntohs(address.sin_port);
  }
  ~RawOscSocket() { ::close(m_fd); }
  RawOscSocket(const RawOscSocket&) = delete;
  RawOscSocket& operator=(const RawOscSocket&) = delete;

  int port() const { return m_port; }
  void send(in_addr host, int port, const OscMessage& message) {
    sockaddr_in to {};
    to.sin_family = AF_INET;
    to.sin_addr = host;
    to.sin_port = htons(quint16(port));
    const QByteArray packet = message.encode();
    ::sendto(m_fd, packet.constData(), size_t(packet.size()), 0,
        reinterpret_cast<const sockaddr*>(&to), sizeof to);
  }
  // The paths of the messages received so far.
  QStringList received() {
    QByteArray buffer(65536, '\0');
    for (;;) {
      const ssize_t size = ::recv(m_fd, buffer.data(), size_t(buffer.size()), 0);
      if (size < 0) break;
      if (auto message = OscMessage::decode(buffer.left(size)))
        m_paths << QString::fromUtf8(message->path);
    }
    return m_paths;
  }

 private:
  int m_fd = -1;
  int m_port = 0;
  QStringList m_paths;
};

OscMessage message(
    const QByteArray& path, const QByteArray& types = {}, QList<QVariant> args = {}) {
  return OscMessage { path, types, std::move(args) };
}

// This machine's first IPv4 address that is not on the loopback, if any.
std::optional<in_addr> networkAddress() {
  ifaddrs* interfaces = nullptr;
  if (::getifaddrs(&interfaces) != 0) return std::nullopt;
  std::optional<in_addr> found;
  for (const ifaddrs* i = interfaces; i && !found; i = i->ifa_next) {
    if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET) continue;
    const in_addr address = reinterpret_cast<const sockaddr_in*>(i->ifa_addr)->sin_addr;
    if ((ntohl(address.s_addr) >> 24) != 127) found = address;
  }
  ::freeifaddrs(interfaces);
  return found;
}

} // namespace

// One packet naming the program's own port as the reply port: the reply would come back as a
// message, be answered with /error, and so on for ever, the window spinning.
TEST_F(OscPortShow, ItsOwnPortAsReplyPortStartsNoLoop) {
  ASSERT_EQ(
      QProcess::execute("oscsend",
          { "127.0.0.1", QString::number(port), "/jinglerack/state", "i", QString::number(port) }),
      0);
  ASSERT_TRUE(waitUntil([&] { return messagesRead() >= 1; })) << "the packet did not arrive";

  // Ten seconds of the event loop: the window's timer keeps its pace, the process stays idle.
  int ticks = 0;
  QTimer tick;
  QObject::connect(&tick, &QTimer::timeout, [&] { ++ticks; });
  tick.start(20);
  const double cpuBefore = cpuSeconds();
  QElapsedTimer clock;
  clock.start();
  waitUntil([&] { return clock.elapsed() >= 10000; }, 11000);
  const double cpuUsed = cpuSeconds() - cpuBefore;

  EXPECT_EQ(messagesRead(), 1) << "the port read its own replies back";
  EXPECT_GE(show->oscPort()->sendsToSelfRefused(), 1) << "the reply to itself was not refused";
  EXPECT_LT(cpuUsed, 2.0) << "the program spun for " << cpuUsed << " s of CPU in 10 s";
  EXPECT_GE(ticks, 100) << "the window's timer ran " << ticks << " times in 10 s (500 expected)";
}

TEST_F(OscPortShow, AnswersAreNeverAnswered) {
  OscConsole console(port);
  // Each of these alone gets nothing back; the request after them gets its one reply.
  console.send("/error", "ss", { "/jinglerack/nowhere", "chemin inconnu" });
  console.send("/error", "");
  console.send("/jinglerack/state", "isf", { 1, "Intro", 2.5 });
  console.send("/jinglerack/state", "");
  ASSERT_TRUE(console.waitFor("/jinglerack/state"));
  ASSERT_TRUE(waitUntil([&] { return messagesRead() == 4; }));
  QStringList paths;
  for (const OscConsole::Message& m : console.received())
    paths << m.path;
  EXPECT_EQ(paths, QStringList { "/jinglerack/state" }) << "an answer was answered";
}

// A flood from one sender: each event-loop pass reads a bounded number of messages (it grew by
// 64 a pass when every read turn armed another), and the sender gets a limited number of
// replies however much it asks.
TEST_F(OscPortShow, AFloodIsReadInBoundedTurnsAndItsRepliesAreLimited) {
  OscConsole console(port);
  const QByteArray request = message("/jinglerack/state").encode();
  std::atomic<bool> flooding { true };
  std::thread flood([&] {
    in_addr loopback {};
    loopback.s_addr = htonl(INADDR_LOOPBACK);
    RawOscSocket sender(loopback);
    while (flooding)
      sender.send(loopback, port, message("/jinglerack/state"));
  });
  int largestPass = 0;
  QElapsedTimer clock;
  clock.start();
  while (clock.elapsed() < 3000) {
    const int before = messagesRead();
    QCoreApplication::processEvents();
    largestPass = std::max(largestPass, messagesRead() - before);
  }
  flooding = false;
  flood.join();
  const double seconds = double(clock.elapsed()) / 1000.0;

  EXPECT_GT(messagesRead(), 2 * OscControlPort::kMessagesPerTurn) << "the flood did not arrive";
  EXPECT_LE(largestPass, 2 * OscControlPort::kMessagesPerTurn)
      << "one pass of the event loop read " << largestPass << " messages";
  const int replies = messagesRead() - show->oscControl()->refusedReplies();
  EXPECT_LE(replies, OscReplyBudget::kBurst + int(OscReplyBudget::kPerSecond * (seconds + 1)))
      << replies << " replies in " << seconds << " s to one sender";
  EXPECT_GT(show->oscControl()->refusedReplies(), 0);

  // Another sender is not held back by the first one's flood. What the flood left in the
  // socket is read first, in bounded passes: a slow build (a sanitizer) takes seconds for it,
  // and while the socket's buffer is still full the system drops a new datagram, so the
  // console asks again each second, as a console does when it gets no answer.
  bool answered = false;
  for (int attempt = 0; attempt < 30 && !answered; ++attempt) {
    console.send("/jinglerack/state", "");
    answered = console.waitFor("/jinglerack/state", nullptr, 1000);
  }
  EXPECT_TRUE(answered) << "a quiet console got no reply";
}

// Listening beyond the loopback: a sender on the network cannot aim replies at a port of its
// choice (with a forged address, at another host), and cannot take every subscriber slot.
TEST_F(OscPortShow, ASenderOnTheNetworkHasNoSayInWhereRepliesGo) {
  const std::optional<in_addr> host = networkAddress();
  if (!host) GTEST_SKIP() << "no network interface besides the loopback";
  show.reset();
  open("*");
  RawOscSocket remote(*host);
  RawOscSocket elsewhere(*host); // the port the remote names as its reply port

  remote.send(*host, port, message("/jinglerack/state", "i", { elsewhere.port() }));
  remote.send(*host, port, message("/jinglerack/subscribe", "i", { elsewhere.port() }));
  ASSERT_TRUE(waitUntil([&] { return remote.received().size() >= 2; }))
      << "replies go to the sender's own address and port";
  EXPECT_TRUE(elsewhere.received().isEmpty()) << "a reply went to the port the sender named";

  // More sockets of the same host: a few subscriptions, then refused.
  std::vector<std::unique_ptr<RawOscSocket>> more;
  for (int i = 0; i < OscControl::kMaxSubscribersPerPeer; ++i) {
    more.push_back(std::make_unique<RawOscSocket>(*host));
    more.back()->send(*host, port, message("/jinglerack/subscribe"));
    RawOscSocket& socket = *more.back();
    ASSERT_TRUE(waitUntil([&] { return !socket.received().isEmpty(); })) << "subscriber " << i;
  }
  EXPECT_EQ(show->oscControl()->subscriberCount(), OscControl::kMaxSubscribersPerPeer);
  EXPECT_EQ(more.back()->received(), QStringList { "/error" }) << "one host, too many slots";

  // A program on this machine still subscribes.
  OscConsole console(port);
  console.send("/jinglerack/subscribe", "");
  EXPECT_TRUE(console.waitFor("/jinglerack/state"));
  EXPECT_EQ(show->oscControl()->subscriberCount(), OscControl::kMaxSubscribersPerPeer + 1);
}
