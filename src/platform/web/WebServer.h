#pragma once
// The web remote's server, on the user-interface thread's event loop: plain HTTP for the page
// and its files, one WebSocket path for live messages. It knows nothing of the show: it checks
// who may talk (the key, the Host header, the WebSocket's Origin), keeps every client within
// bounds, and hands requests and messages to the handlers it is given.
//
// Every request carries the key as "?key=" (the page, its files, the WebSocket). A wrong key
// is answered after kWrongKeyDelayMs and counted by address (KeyFailures); a locked address
// has its connections closed at once. Bounds: kMaxConnections open connections
// (kMaxConnectionsPerAddress from one address), kMaxClients WebSockets, heads as
// HttpRequestHead allows, no bodies, kMaxMessageBytes per message and kMessagesPerSecond per
// WebSocket (beyond: closed). A WebSocket client that does not read what is sent to it
// (kMaxQueuedBytes waiting) or stops answering pings (kPongTimeoutMs) is dropped: the
// program never waits for a client.
#include "web/HttpConnection.h"
#include "web/KeyFailures.h"

#include <QElapsedTimer>
#include <QHash>
#include <QHostAddress>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <functional>
#include <map>
#include <vector>

class QTcpServer;
class QTcpSocket;
class QWebSocket;
class QWebSocketServer;

namespace web {

class WebServer : public QObject {
  Q_OBJECT
 public:
  static constexpr int kMaxConnections = 64;
  static constexpr int kMaxConnectionsPerAddress = 24;
  static constexpr int kMaxClients = 16;
  static constexpr int kWrongKeyDelayMs = 400;
  static constexpr int kMessagesPerSecond = 20;
  static constexpr qint64 kMaxMessageBytes = 1024;
  static constexpr qint64 kMaxQueuedBytes = 1 << 20;
  static constexpr int kPingMs = 5000;
  static constexpr int kPongTimeoutMs = 15000;
  static inline const QByteArray kLivePath = "/live";

  explicit WebServer(QObject* parent = nullptr);
  ~WebServer() override;

  // address: an IPv4 or IPv6 address, or QHostAddress::Any. Port 0 picks a free one (tests).
  bool listen(const QHostAddress& address, quint16 port);
  QString error() const;
  quint16 port() const;
  QHostAddress address() const;

  // The key every request must carry. A change ends every connection and WebSocket.
  void setKey(const QByteArray& key);

  // Requests that passed the checks, except the WebSocket's path. The handler answers through
  // reply, at once or later on this thread (within HttpConnection::kIdleMs, or 503).
  using Reply = HttpConnection::Reply;
  using PageHandler = std::function<void(const HttpRequestHead& head, Reply reply)>;
  void setPageHandler(PageHandler handler) { m_pageHandler = std::move(handler); }

  using ClientId = quint64;
  // A WebSocket client joined (say the state to it), or sent a text message.
  std::function<void(ClientId client)> onClientConnected;
  std::function<void(ClientId client, const QString& message)> onMessage;
  void send(ClientId client, const QString& message);
  void sendToAll(const QString& message);

  int clientCount() const { return int(m_clients.size()); }
  int connectionCount() const;
  const KeyFailures& keyFailures() const { return m_failures; }
  KeyFailures& keyFailures() { return m_failures; }
  int droppedClients() const { return m_droppedClients; } // slow, silent or flooding

 private:
  struct Client {
    QWebSocket* socket = nullptr;
    QPointer<QTcpSocket> tcp; // under the WebSocket: what waits to be sent
    QElapsedTimer lastPong;
    QElapsedTimer second; // the current second of the message budget
    int messagesThisSecond = 0;
  };

  void accept();
  HttpConnection::Decision decide(const HttpRequestHead& head, const QHostAddress& peer);
  void upgrade(QTcpSocket* socket);
  void adoptWebSockets();
  void message(ClientId id, const QString& text);
  void drop(ClientId id, int closeCode);
  void ping();
  bool sendTo(Client& client, const QString& message);

  QTcpServer* m_tcp;
  QWebSocketServer* m_webSockets;
  QByteArray m_key;
  PageHandler m_pageHandler;
  KeyFailures m_failures;
  std::map<ClientId, Client> m_clients;
  QHash<QString, QPointer<QTcpSocket>> m_upgrading; // by peer "address:port"
  std::vector<QPointer<QTcpSocket>> m_connections; // every open one, WebSockets' included
  std::vector<QPointer<HttpConnection>> m_httpConnections;
  ClientId m_nextId = 1;
  QTimer m_pingTimer;
  int m_droppedClients = 0;
};

} // namespace web
