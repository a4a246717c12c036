/*
 * Accepts TCP connections within global, per-address and lockout limits, and wraps each one in an
 * HttpConnection whose requests go through decide. decide checks the method, Host, lockout and
 * key, then either upgrades /live to a WebSocket or defers to the page handler. An upgraded socket
 * waits in m_upgrading, keyed by peer, until QWebSocketServer returns the WebSocket, which then
 * becomes a Client with an id, a message budget and a pong clock. The ping timer starts with a
 * successful listen.
 */
#include "web/WebServer.h"

#include "web/HostCheck.h"
#include "web/WebKey.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QWebSocket>
#include <QWebSocketServer>
#include <algorithm>

namespace web {

namespace {

// Address and port together let upgrade and adoptWebSockets match the TCP socket with the
// QWebSocket built on it.
QString peerName(const QHostAddress& address, quint16 port) {
  return address.toString() + QLatin1Char('|') + QString::number(port);
}

// Removes entries whose object has been deleted, so counts cover only live connections.
template <class T> void prune(std::vector<QPointer<T>>& list) {
  list.erase(std::remove_if(list.begin(), list.end(), [](const QPointer<T>& p) { return !p; }),
      list.end());
}

} // namespace

WebServer::WebServer(QObject* parent)
    : QObject(parent), m_tcp(new QTcpServer(this)),
      m_webSockets(new QWebSocketServer(
          QStringLiteral("jinglerack"), QWebSocketServer::NonSecureMode, this)) {
  // Caps the queue of connections that accept has not yet taken; accept itself bounds the open
  // ones.
  m_tcp->setMaxPendingConnections(kMaxConnections);
  connect(m_tcp, &QTcpServer::newConnection, this, &WebServer::accept);
  m_webSockets->setMaxPendingConnections(kMaxClients);
  // A WebSocket handshake gets the same kIdleMs as an HTTP head.
  m_webSockets->setHandshakeTimeout(HttpConnection::kIdleMs);
  connect(m_webSockets, &QWebSocketServer::newConnection, this, &WebServer::adoptWebSockets);
  m_pingTimer.setInterval(kPingMs);
  connect(&m_pingTimer, &QTimer::timeout, this, &WebServer::ping);
}

WebServer::~WebServer() {
  // The WebSockets go before their server; their TCP sockets go with them.
  for (auto& [id, client] : m_clients) {
    client.socket->disconnect(this);
    client.socket->abort();
    delete client.socket;
  }
  m_clients.clear();
}

bool WebServer::listen(const QHostAddress& address, quint16 port) {
  const bool ok = m_tcp->listen(address, port);
  if (ok) m_pingTimer.start();
  return ok;
}

QString WebServer::error() const {
  return m_tcp->errorString();
}

quint16 WebServer::port() const {
  return m_tcp->serverPort();
}

QHostAddress WebServer::address() const {
  return m_tcp->serverAddress();
}

int WebServer::connectionCount() const {
  return int(std::count_if(m_connections.begin(), m_connections.end(),
      [](const QPointer<QTcpSocket>& socket) { return !socket.isNull(); }));
}

void WebServer::setKey(const QByteArray& key) {
  // Setting the same key keeps every connection open.
  if (key == m_key) return;
  m_key = key;
  // The ids are copied first because drop erases entries from m_clients.
  std::vector<ClientId> ids;
  for (const auto& [id, client] : m_clients)
    ids.push_back(id);
  for (ClientId id : ids)
    drop(id, QWebSocketProtocol::CloseCodePolicyViolated);
  // Open HTTP connections are closed as well, including any still waiting on a deferred answer.
  for (const QPointer<HttpConnection>& connection : m_httpConnections)
    if (connection) connection->close();
  m_httpConnections.clear();
}

void WebServer::accept() {
  prune(m_connections);
  prune(m_httpConnections);
  while (QTcpSocket* socket = m_tcp->nextPendingConnection()) {
    const QHostAddress peer = socket->peerAddress();
    const auto fromPeer = std::count_if(m_connections.begin(), m_connections.end(),
        [&](const QPointer<QTcpSocket>& s) { return s && s->peerAddress() == peer; });
    // A locked address, a full table, or an address that already holds kMaxConnectionsPerAddress
    // sockets is cut at once with no response.
    if (m_failures.isLocked(peer) || int(m_connections.size()) >= kMaxConnections
        || fromPeer >= kMaxConnectionsPerAddress) {
      socket->abort();
      socket->deleteLater();
      continue;
    }
    // The socket stays here for its whole life, as a WebSocket too, since the HttpConnection is
    // gone after an upgrade.
    m_connections.emplace_back(socket);
    // The peer is captured so that decide can check and count wrong keys for this address.
    auto* connection = new HttpConnection(
        socket, [this, peer](const HttpRequestHead& head) { return decide(head, peer); },
        [this](QTcpSocket* s) { upgrade(s); });
    m_httpConnections.emplace_back(connection);
  }
}

HttpConnection::Decision WebServer::decide(const HttpRequestHead& head, const QHostAddress& peer) {
  using Decision = HttpConnection::Decision;
  Decision decision;
  const auto refuse = [&](int status) {
    decision.response = errorResponse(status);
    decision.response.close = true;
    return decision;
  };
  // Checks run in order: method, Host, lockout, then key. A request with a wrong Host is refused
  // with 403 before its key is looked at or counted.
  if (head.method != "GET" && head.method != "HEAD") return refuse(405);
  if (!isAllowedHost(head.header("host"), m_tcp->serverAddress(), m_tcp->serverPort()))
    return refuse(403);
  if (m_failures.isLocked(peer)) return refuse(429);
  const QByteArray key = head.queryValue("key");
  // A wrong key gets a 403 after kWrongKeyDelayMs, and the connection reads nothing during the
  // delay.
  if (!sameKey(key, m_key)) {
    // A missing key is a page opened without its address's key, not a guess: not counted.
    if (!key.isEmpty()) m_failures.fail(peer);
    decision = refuse(403);
    decision.kind = Decision::Kind::AnswerLater;
    decision.delayMs = kWrongKeyDelayMs;
    return decision;
  }
  if (head.path == kLivePath) {
    if (head.header("upgrade").compare("websocket", Qt::CaseInsensitive) != 0) return refuse(400);
    if (!isSameOrigin(head.header("origin"), head.header("host"))) return refuse(403);
    prune(m_connections);
    // Upgrades whose socket is gone are removed before counting. Pending upgrades count against
    // kMaxClients together with adopted clients.
    m_upgrading.removeIf([](const auto& entry) { return entry.value().isNull(); });
    if (int(m_clients.size() + m_upgrading.size()) >= kMaxClients) return refuse(503);
    decision.kind = Decision::Kind::Upgrade;
    return decision;
  }
  if (!m_pageHandler) return refuse(404);
  decision.kind = Decision::Kind::Deferred;
  // The head is captured by value, so the handler can keep using it after readHeads returns.
  decision.start = [handler = m_pageHandler, head](Reply reply) { handler(head, reply); };
  return decision;
}

void WebServer::upgrade(QTcpSocket* socket) {
  // Recorded under the peer's address and port so adoptWebSockets can find the TCP socket beneath
  // the finished WebSocket.
  m_upgrading.insert(peerName(socket->peerAddress(), socket->peerPort()), socket);
  m_webSockets->handleConnection(socket);
}

void WebServer::adoptWebSockets() {
  while (QWebSocket* socket = m_webSockets->nextPendingConnection()) {
    const QString peer = peerName(socket->peerAddress(), socket->peerPort());
    const ClientId id = m_nextId++;
    Client& client = m_clients[id];
    client.socket = socket;
    // take finds the pending entry and removes it. With no match, tcp stays null and sendTo cannot
    // measure this client's queue.
    client.tcp = m_upgrading.take(peer);
    client.lastPong.start();
    client.second.start();
    // QWebSocket itself refuses larger frames or messages, keeping each message within
    // kMaxMessageBytes.
    socket->setMaxAllowedIncomingFrameSize(kMaxMessageBytes);
    socket->setMaxAllowedIncomingMessageSize(kMaxMessageBytes);
    connect(socket, &QWebSocket::textMessageReceived, this,
        [this, id](const QString& text) { message(id, text); });
    // A binary message closes the client.
    connect(socket, &QWebSocket::binaryMessageReceived, this,
        [this, id] { drop(id, QWebSocketProtocol::CloseCodeDatatypeNotSupported); });
    connect(socket, &QWebSocket::pong, this, [this, id] {
      const auto found = m_clients.find(id);
      if (found != m_clients.end()) found->second.lastPong.restart();
    });
    connect(socket, &QWebSocket::disconnected, this, [this, id] {
      const auto found = m_clients.find(id);
      if (found == m_clients.end()) return;
      // The entry is erased when the peer closes. A client already dropped has no entry, and its
      // signals to this server were cut.
      found->second.socket->deleteLater();
      m_clients.erase(found);
    });
    if (onClientConnected) onClientConnected(id);
  }
}

void WebServer::message(ClientId id, const QString& text) {
  const auto found = m_clients.find(id);
  if (found == m_clients.end()) return;
  Client& client = found->second;
  // The budget runs per fixed 1000 ms span starting from the first message. With
  // kMessagesPerSecond 20, the 21st message within a span closes the client.
  if (client.second.elapsed() >= 1000) {
    client.second.restart();
    client.messagesThisSecond = 0;
  }
  if (++client.messagesThisSecond > kMessagesPerSecond) {
    drop(id, QWebSocketProtocol::CloseCodePolicyViolated);
    return;
  }
  if (onMessage) onMessage(id, text);
}

void WebServer::drop(ClientId id, int closeCode) {
  const auto found = m_clients.find(id);
  if (found == m_clients.end()) return;
  QWebSocket* socket = found->second.socket;
  // The entry is erased and the signals cut before closing, so later sends and the disconnected
  // handler no longer find this client.
  m_clients.erase(found);
  ++m_droppedClients;
  socket->disconnect(this);
  socket->close(QWebSocketProtocol::CloseCode(closeCode));
  // A client that does not read never completes the closing handshake.
  QTimer::singleShot(HttpConnection::kIdleMs, socket, [socket] { socket->abort(); });
  // The socket deletes itself on disconnect, whether the closing handshake finishes or the abort
  // timer fires.
  connect(socket, &QWebSocket::disconnected, socket, &QObject::deleteLater);
}

bool WebServer::sendTo(Client& client, const QString& message) {
  client.socket->sendTextMessage(message);
  // True while the bytes still queued on the TCP socket are at most kMaxQueuedBytes, or when that
  // socket is unknown.
  return !client.tcp || client.tcp->bytesToWrite() <= kMaxQueuedBytes;
}

void WebServer::send(ClientId id, const QString& message) {
  const auto found = m_clients.find(id);
  if (found == m_clients.end()) return;
  if (!sendTo(found->second, message)) drop(id, QWebSocketProtocol::CloseCodeGoingAway);
}

void WebServer::sendToAll(const QString& message) {
  // Slow clients are collected and dropped after the loop, because drop erases entries from
  // m_clients.
  std::vector<ClientId> slow;
  for (auto& [id, client] : m_clients)
    if (!sendTo(client, message)) slow.push_back(id);
  for (ClientId id : slow)
    drop(id, QWebSocketProtocol::CloseCodeGoingAway);
}

void WebServer::ping() {
  std::vector<ClientId> silent;
  for (auto& [id, client] : m_clients) {
    // Every kPingMs a client is pinged. With kPongTimeoutMs at 15000, about three pings go
    // unanswered before the client is dropped.
    if (client.lastPong.hasExpired(kPongTimeoutMs))
      silent.push_back(id);
    else
      client.socket->ping();
  }
  for (ClientId id : silent)
    drop(id, QWebSocketProtocol::CloseCodeGoingAway);
}

} // namespace web
