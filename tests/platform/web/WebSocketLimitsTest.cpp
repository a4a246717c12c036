// WebSocket clients of the web server: a real client's messages arrive; floods, split frames,
// invalid text, one client too many, a client that stops reading and a new key are each met
// with a clear refusal or a closed connection, never a wait.
#include "RawHttpClient.h"
#include "WebServerFixture.h"

#include <QCryptographicHash>
#include <QWebSocket>

namespace {

using Fixture = WebServerFixture;

// Opens clients two ways: a real QWebSocket, or a raw socket after a handshake written by hand,
// for frames a real client would not send.
class WebSocketTest : public Fixture {
 protected:
  std::unique_ptr<QWebSocket> openClient(QStringList* received = nullptr) {
    auto socket = std::make_unique<QWebSocket>("http://" + QString::fromLatin1(host()));
    if (received)
      QObject::connect(socket.get(), &QWebSocket::textMessageReceived,
          [received](const QString& text) { received->append(text); });
    socket->open(QUrl("ws://" + QString::fromLatin1(host()) + "/live?key=" + kKey));
    // Waits only until the socket leaves its connecting states, so it may come back connected or
    // refused; callers check which.
    waitUntil([&] {
      return socket->state() != QAbstractSocket::ConnectingState
          && socket->state() != QAbstractSocket::HostLookupState;
    });
    return socket;
  }

  // A raw client past the WebSocket handshake: frames are written byte for byte by the test.
  std::unique_ptr<RawHttpClient> openRaw() {
    auto client = std::make_unique<RawHttpClient>(server.port());
    client->send(get("/live?key=" + kKey,
        "Upgrade: websocket\r\nConnection: Upgrade\r\nOrigin: http://" + host()
            + "\r\nSec-WebSocket-Version: 13\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"));
    const RawReply reply = client->receive();
    // 101 means the server switched the connection to WebSocket; on anything else the test fails
    // but the client is still returned.
    EXPECT_EQ(reply.status(), 101) << reply.bytes.toStdString();
    return client;
  }

  // A client's text frame (clients mask theirs), fin set.
  static QByteArray maskedFrame(const QByteArray& payload, quint8 opcode = 0x1) {
    QByteArray frame;
    // 0x80 is the final-fragment bit, combined with the opcode: 0x1 for text, 0x2 for binary.
    frame.append(char(0x80 | opcode));
    // The high bit marks the payload as masked; lengths under 126 fit in the low seven bits.
    frame.append(char(0x80 | payload.size())); // payloads under 126 bytes here
    const QByteArray mask = "\x11\x22\x33\x44";
    frame += mask;
    for (qsizetype i = 0; i < payload.size(); ++i)
      frame.append(char(payload[i] ^ mask[i % 4]));
    return frame;
  }
};

TEST_F(WebSocketTest, ClientMessagesArriveAndEachClientIsGreeted) {
  int greeted = 0;
  // Set before the client opens, so the greeting goes out as soon as the server accepts it.
  server.onClientConnected = [&](web::WebServer::ClientId id) {
    ++greeted;
    server.send(id, QStringLiteral("bonjour"));
  };
  QStringList received;
  auto client = openClient(&received);
  ASSERT_EQ(client->state(), QAbstractSocket::ConnectedState);
  client->sendTextMessage(QStringLiteral("stop"));
  ASSERT_TRUE(waitUntil([&] { return messages.size() == 1 && received.size() == 1; }));
  EXPECT_EQ(messages.first(), QStringLiteral("stop"));
  EXPECT_EQ(received.first(), QStringLiteral("bonjour"));
  EXPECT_EQ(greeted, 1);
}

TEST_F(WebSocketTest, FloodOfMessagesClosesTheClient) {
  auto client = openClient();
  for (int i = 0; i < 2000; ++i)
    client->sendTextMessage(QStringLiteral("{\"fire\":1}"));
  ASSERT_TRUE(waitUntil([&] { return client->state() == QAbstractSocket::UnconnectedState; }))
      << "a flood must close its client";
  // Closing may come late, but no more than two seconds' worth of messages may reach onMessage.
  EXPECT_LE(messages.size(), web::WebServer::kMessagesPerSecond * 2);
  EXPECT_EQ(server.clientCount(), 0);
}

TEST_F(WebSocketTest, FrameSplitAtEveryByteArrivesWhole) {
  auto client = openRaw();
  const QByteArray frame = maskedFrame("{\"fire\":3}");
  for (char byte : frame) {
    client->send(QByteArray(1, byte));
    // A 5 ms pause after each byte spreads the frame over many writes instead of one.
    waitUntil([] { return false; }, 5);
  }
  ASSERT_TRUE(waitUntil([&] { return messages.size() == 1; }));
  EXPECT_EQ(messages.first(), QStringLiteral("{\"fire\":3}"));
}

TEST_F(WebSocketTest, InvalidTextOrTooLargeOrBinaryMessageClosesTheClient) {
  // The second frame's length byte becomes 0xFF: masked, with 127 saying an eight-byte length
  // follows; the inserted bytes give 0x100000 = 1 048 576, while only 100 are sent.
  const QByteArray frames[] = {
    maskedFrame("\xC3\x28 not UTF-8"),
    maskedFrame(QByteArray(100, 'a'))
        .replace(1, 1, "\xFF")
        .insert(2, QByteArray("\x00\x00\x00\x00\x00\x10\x00\x00", 8)), // 1 MiB announced
    maskedFrame("\x01\x02", 0x2),
  };
  // A fresh raw client per frame, since each frame must close its own connection.
  for (const QByteArray& frame : frames) {
    auto client = openRaw();
    client->send(frame);
    EXPECT_TRUE(client->waitClosed(3000)) << "the server must close such a client";
  }
  EXPECT_TRUE(messages.isEmpty());
}

TEST_F(WebSocketTest, SeventeenthClientIsRefusedAndANewKeyEndsThemAll) {
  std::vector<std::unique_ptr<QWebSocket>> clients;
  for (int i = 0; i < web::WebServer::kMaxClients; ++i)
    clients.push_back(openClient());
  ASSERT_TRUE(waitUntil([&] { return server.clientCount() == web::WebServer::kMaxClients; }));
  auto extra = openClient();
  // The client beyond kMaxClients must not end up connected, and the count stays at the limit.
  EXPECT_NE(extra->state(), QAbstractSocket::ConnectedState);
  EXPECT_EQ(server.clientCount(), web::WebServer::kMaxClients);

  // Changing the key must end every client opened with the old one.
  server.setKey("fedcba9876543210fedcba9876543210");
  EXPECT_TRUE(waitUntil([&] {
    return std::all_of(clients.begin(), clients.end(),
        [](const auto& c) { return c->state() == QAbstractSocket::UnconnectedState; });
  })) << "a new key must disconnect every client";
  EXPECT_EQ(server.clientCount(), 0);
}

TEST_F(WebSocketTest, ClientThatStopsReadingIsDroppedWithoutWaiting) {
  auto client = openRaw();
  ASSERT_TRUE(waitUntil([&] { return server.clientCount() == 1; }));
  client->socket().setReadBufferSize(1); // reads no more: the kernel's buffers fill, then ours
  // 262 144 characters a message; up to 400 sends, about 100 million characters, enough to fill
  // the buffers between the two sides.
  const QString big(256 * 1024, QLatin1Char('x'));
  QElapsedTimer clock;
  clock.start();
  for (int i = 0; i < 400 && server.clientCount() == 1; ++i) {
    server.sendToAll(big);
    QCoreApplication::processEvents();
  }
  EXPECT_EQ(server.clientCount(), 0) << "a client that does not read must be dropped";
  EXPECT_GE(server.droppedClients(), 1);
  // All the sending must finish within five seconds, so sendToAll cannot be waiting on the full
  // socket.
  EXPECT_LT(clock.elapsed(), 5000) << "sending must never wait for a client";
}

} // namespace
