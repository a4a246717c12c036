// The web server's answers to what clients send over raw sockets: the key, the Host header,
// malformed and oversized requests, slow and numerous clients.
#include "RawHttpClient.h"
#include "WebServerFixture.h"
#include "web/HostCheck.h"
#include "web/WebKey.h"

#include <QElapsedTimer>
#include <QNetworkInterface>
#include <vector>

namespace {

using Fixture = WebServerFixture;

// One raw request and what must follow: the status, or 0 for a connection closed without one, and
// whether the page handler ran.
struct RequestCase {
  const char* what;
  std::function<QByteArray(const Fixture&)> request;
  int status; // expected status; 0: the connection is closed without an answer
  bool served; // the page handler ran
};

// The fixture's key as a query, the form every accepted request uses.
const QByteArray kKeyQuery = "/?key=" + Fixture::kKey;

// Mixing in the fixture gives each case a fresh listening server and pagesServed at zero.
class RequestTest : public Fixture, public ::testing::WithParamInterface<RequestCase> { };

TEST_P(RequestTest, AnswersAsExpected) {
  const RequestCase& c = GetParam();
  RawHttpClient client(server.port());
  client.send(c.request(*this));
  // Waits past the idle limit so that a server closing an idle connection is seen as closed rather
  // than cut short by the client.
  const RawReply reply = client.receive(web::HttpConnection::kIdleMs + 2000);
  if (c.status == 0)
    EXPECT_TRUE(reply.closed) << c.what;
  else
    EXPECT_EQ(reply.status(), c.status) << c.what << ": " << reply.statusLine().toStdString();
  // pagesServed counts handler calls over the whole connection, so a refused request must leave it
  // at 0.
  EXPECT_EQ(pagesServed > 0, c.served) << c.what;
}

// In the keep-alive row both requests go in one write; receive stops at the first complete answer,
// so only the first status is checked.
const RequestCase kRequests[] = {
  { "the right key", [](const Fixture& f) { return f.get(kKeyQuery); }, 200, true },
  { "the right key, keep-alive then a second request",
      [](const Fixture& f) { return f.get(kKeyQuery) + f.get(kKeyQuery); }, 200, true },
  { "no key", [](const Fixture& f) { return f.get("/"); }, 403, false },
  { "a wrong key", [](const Fixture& f) { return f.get("/?key=0123456789abcdef0123456789abcdee"); },
      403, false },
  { "the key's prefix", [](const Fixture& f) { return f.get("/?key=0123456789abcdef"); }, 403,
      false },
  { "a foreign Host (DNS rebinding)",
      [](const Fixture& f) {
        // Right key and right port, but the Host names another machine, so the key alone must not
        // be enough.
        return "GET " + kKeyQuery
            + " HTTP/1.1\r\nHost: evil.example:" + QByteArray::number(f.server.port()) + "\r\n\r\n";
      },
      403, false },
  { "the right address with another port",
      [](const Fixture&) { return "GET " + kKeyQuery + " HTTP/1.1\r\nHost: 127.0.0.1:1\r\n\r\n"; },
      403, false },
  { "no Host", [](const Fixture&) { return "GET " + kKeyQuery + " HTTP/1.1\r\n\r\n"; }, 400,
      false },
  { "two Hosts", [](const Fixture& f) { return f.get(kKeyQuery, "Host: " + f.host() + "\r\n"); },
      400, false },
  { "garbage", [](const Fixture&) { return QByteArray("\x16\x03\x01\x02\x00\x01\r\n\r\n"); }, 400,
      false },
  { "an HTTP/2 preface",
      [](const Fixture&) { return QByteArray("PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n"); }, 400, false },
  { "a folded header", [](const Fixture& f) { return f.get(kKeyQuery, " folded: yes\r\n"); }, 400,
      false },
  { "a NUL in a header",
      [](const Fixture& f) { return f.get(kKeyQuery, QByteArray("X-A: a\0b\r\n", 10)); }, 400,
      false },
  { "a POST", [](const Fixture& f) { return "POST" + f.get(kKeyQuery).mid(3); }, 405, false },
  { "a huge body announced",
      [](const Fixture& f) { return f.get(kKeyQuery, "Content-Length: 1000000000\r\n"); }, 413,
      false },
  { "a chunked body",
      [](const Fixture& f) { return f.get(kKeyQuery, "Transfer-Encoding: chunked\r\n"); }, 413,
      false },
  { "10,000 headers",
      [](const Fixture& f) { return f.get(kKeyQuery, QByteArray("X-A: b\r\n").repeated(10000)); },
      431, false },
  { "a 100 KB target",
      [](const Fixture& f) { return f.get(kKeyQuery + "&x=" + QByteArray(100000, 'a')); }, 431,
      false },
  { "a WebSocket from another Origin",
      [](const Fixture& f) {
        return f.get("/live?key=" + Fixture::kKey,
            "Upgrade: websocket\r\nConnection: Upgrade\r\nOrigin: http://evil.example\r\n"
            "Sec-WebSocket-Version: 13\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n");
      },
      403, false },
  { "a WebSocket without the key",
      [](const Fixture& f) {
        // The WebSocket headers are otherwise complete, with a same-origin Origin, so the refusal
        // can only come from the missing key.
        return f.get("/live",
            "Upgrade: websocket\r\nConnection: Upgrade\r\nOrigin: http://" + f.host()
                + "\r\nSec-WebSocket-Version: 13\r\nSec-WebSocket-Key: "
                  "dGhlIHNhbXBsZSBub25jZQ==\r\n");
      },
      403, false },
};

INSTANTIATE_TEST_SUITE_P(Requests, RequestTest, ::testing::ValuesIn(kRequests));

TEST_F(Fixture, WrongKeyIsAnsweredLateAndRepeatedFailuresLockTheAddress) {
  QElapsedTimer clock;
  clock.start();
  for (int i = 0; i < web::KeyFailures::kMaxFailures; ++i) {
    RawHttpClient client(server.port());
    client.send(get("/?key=ffffffffffffffffffffffffffffffff"));
    EXPECT_EQ(client.receive().status(), 403);
  }
  // Each wrong key must cost at least the delay: with, say, 5 tries and a 1000 ms delay the loop
  // must take 5000 ms or more.
  EXPECT_GE(clock.elapsed(), web::KeyFailures::kMaxFailures * web::WebServer::kWrongKeyDelayMs)
      << "a wrong key must be answered after a delay";
  EXPECT_EQ(server.keyFailures().failures(), web::KeyFailures::kMaxFailures);
  RawHttpClient locked(server.port());
  locked.send(get(kKeyQuery));
  const RawReply reply = locked.receive();
  // status() is 0 when no status line came, so a connection closed with no bytes passes.
  EXPECT_TRUE(reply.closed && reply.status() != 200)
      << "a locked address must get nothing, even with the right key";
  EXPECT_EQ(pagesServed, 0);
}

TEST_F(Fixture, SlowClientIsClosedAndOthersAreServedMeanwhile) {
  RawHttpClient slow(server.port());
  // Only the request line and no blank line, so the head never completes.
  slow.send("GET " + kKeyQuery + " HTTP/1.1\r\n");
  RawHttpClient quick(server.port());
  quick.send(get(kKeyQuery));
  EXPECT_EQ(quick.receive().status(), 200);
  // A byte now and then does not keep the connection: the whole head has a deadline.
  QElapsedTimer clock;
  clock.start();
  // Sends one byte about every 200 ms until the idle limit plus two seconds passes or the server
  // closes.
  while (!clock.hasExpired(web::HttpConnection::kIdleMs + 2000)
      && slow.socket().state() == QAbstractSocket::ConnectedState) {
    slow.send("X");
    // A predicate that is never true makes waitUntil last its full 200 ms.
    waitUntil([] { return false; }, 200);
  }
  EXPECT_NE(slow.socket().state(), QAbstractSocket::ConnectedState)
      << "a head trickled byte by byte must not hold its connection";
}

TEST_F(Fixture, ManyConnectionsAreBoundedAndTheServerStaysAvailable) {
  std::vector<std::unique_ptr<RawHttpClient>> crowd;
  // 200 connections, all from the one loopback address.
  for (int i = 0; i < 200; ++i)
    crowd.push_back(std::make_unique<RawHttpClient>(server.port()));
  waitUntil([] { return false; }, 300);
  // The server keeps no more than its per-address limit, and every client here shares 127.0.0.1.
  EXPECT_LE(server.connectionCount(), web::WebServer::kMaxConnectionsPerAddress);
  crowd.clear();
  // Destroying the clients closes their sockets; a count of zero shows the server let go of all of
  // them.
  waitUntil([&] { return server.connectionCount() == 0; });
  RawHttpClient client(server.port());
  client.send(get(kKeyQuery));
  EXPECT_EQ(client.receive().status(), 200) << "the crowd gone, a client must be served again";
}

TEST(HostCheck, AcceptsOnlyTheAddressesListenedOn) {
  const QHostAddress loopback = QHostAddress::LocalHost;
  EXPECT_TRUE(web::isAllowedHost("127.0.0.1:8080", loopback, 8080));
  EXPECT_TRUE(web::isAllowedHost("localhost:8080", loopback, 8080));
  EXPECT_FALSE(web::isAllowedHost("localhost.evil.example:8080", loopback, 8080));
  // Without a port the Host means port 80, so it matches only a server on 80, as the next line
  // shows.
  EXPECT_FALSE(web::isAllowedHost("127.0.0.1", loopback, 8080));
  EXPECT_TRUE(web::isAllowedHost("127.0.0.1", loopback, 80));
  EXPECT_TRUE(web::isAllowedHost("[::1]:8080", QHostAddress::LocalHostIPv6, 8080));
  // A bracketed IPv6 address missing its closing bracket is refused.
  EXPECT_FALSE(web::isAllowedHost("[::1:8080", QHostAddress::LocalHostIPv6, 8080));
  EXPECT_FALSE(web::isAllowedHost("10.1.2.3:8080", loopback, 8080));
  // Listening on all addresses makes each local IPv4 address a valid Host.
  for (const QHostAddress& own : QNetworkInterface::allAddresses()) {
    if (own.protocol() != QAbstractSocket::IPv4Protocol) continue;
    EXPECT_TRUE(web::isAllowedHost(own.toString().toLatin1() + ":8080", QHostAddress::Any, 8080))
        << "every interface's address when listening on all";
  }
  EXPECT_FALSE(web::isAllowedHost("203.0.113.9:8080", QHostAddress::Any, 8080));
  EXPECT_TRUE(web::isSameOrigin("http://127.0.0.1:8080", "127.0.0.1:8080"));
  // Anything after the port makes a different origin.
  EXPECT_FALSE(web::isSameOrigin("http://127.0.0.1:8080.evil", "127.0.0.1:8080"));
  EXPECT_FALSE(web::isSameOrigin("null", "127.0.0.1:8080"));
}

TEST(WebKey, IsRandomHexOf128BitsAndComparedWhole) {
  const QByteArray a = web::makeKey();
  EXPECT_EQ(a.size(), 32);
  // toHex writes lowercase, so the round trip equals the key only when every character is a
  // lowercase hex digit.
  EXPECT_TRUE(QByteArray::fromHex(a).toHex() == a) << a.toStdString();
  // Two calls must give different keys.
  EXPECT_NE(a, web::makeKey());
  EXPECT_TRUE(web::sameKey(a, a));
  EXPECT_FALSE(web::sameKey(a.left(31), a));
  EXPECT_FALSE(web::sameKey(a + "0", a));
  // Equality alone is not enough: two empty keys must not match.
  EXPECT_FALSE(web::sameKey({}, {})) << "no key set must open nothing";
}

} // namespace
