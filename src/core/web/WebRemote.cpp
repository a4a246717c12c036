/*
 * Serves the remote's page, web manifest, icon and tile pictures over HTTP, and talks to every
 * open page through the WebSocket of web::WebServer. The constructor routes requests, new clients
 * and messages to page(), greet() and handle(). The show calls stateChanged(), cardsChanged() and
 * outputChanged(), which push to all clients. m_remainingTimer repeats the state while a card
 * plays, and only while some client is connected. m_cardsTimer gathers a burst of card changes
 * into one list. An idle heartbeat resends the state every few seconds. The fire, stop, state and
 * outputProblem actions may be empty and are checked before each call.
 */
#include "web/WebRemote.h"

#include "cardwall/CardWall.h"
#include "web/RemoteMessages.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkInterface>

namespace {

// Idle pages hear from the program at least this often, so that they notice a dead network.
constexpr int kHeartbeatMs = 4000;

// The page's own code and styles are inline; pictures are the program's; the WebSocket goes
// back to the same host. Nothing from another site can run in it.
const QByteArray kPagePolicy = "default-src 'none'; script-src 'unsafe-inline'; "
                               "style-src 'unsafe-inline'; img-src 'self' data:; "
                               "connect-src 'self'; manifest-src 'self'; base-uri 'none'; "
                               "form-action 'none'; frame-ancestors 'none'";

QByteArray resource(const QString& name) {
  QFile file(QStringLiteral(":/web/") + name);
  // A resource that cannot be opened gives an empty body, which is still sent as the reply.
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Anything other than "*" is parsed as one address; text that does not parse gives a null address,
// which listen() refuses.
QHostAddress listenAddress(const QString& listen) {
  const QString text = listen.trimmed();
  if (text == QLatin1String("*")) return QHostAddress::Any;
  return QHostAddress(text);
}

} // namespace

QString WebRemoteAddress(const QString& listen, quint16 port, const QByteArray& key) {
  QHostAddress address = listenAddress(listen);
  // An address listening on every interface cannot be typed, so the first non-loopback IPv4
  // address is shown instead, or localhost when there is none.
  if (address == QHostAddress::Any) {
    address = QHostAddress::LocalHost;
    for (const QHostAddress& own : QNetworkInterface::allAddresses())
      if (own.protocol() == QAbstractSocket::IPv4Protocol && !own.isLoopback()) {
        address = own;
        break;
      }
  }
  QString host = address.toString();
  // An IPv6 address is bracketed so that the port's colon stays apart: fe80::1 becomes
  // [fe80::1]:8080.
  if (address.protocol() == QAbstractSocket::IPv6Protocol) host = '[' + host + ']';
  // The key is percent-encoded so that characters such as '&' or '+' survive in the query.
  return QStringLiteral("http://%1:%2/?key=%3")
      .arg(host)
      .arg(port)
      .arg(QString::fromLatin1(QUrl::toPercentEncoding(QString::fromLatin1(key))));
}

WebRemote::WebRemote(const cardwall::CardWall& wall, Actions actions, QObject* parent)
    : QObject(parent), m_wall(wall), m_actions(std::move(actions)) {
  m_server.setPageHandler(
      [this](const web::HttpRequestHead& head, web::WebServer::Reply reply) { page(head, reply); });
  m_server.onClientConnected = [this](web::WebServer::ClientId client) { greet(client); };
  m_server.onMessage = [this](web::WebServer::ClientId client, const QString& message) {
    handle(client, message);
  };
  m_remainingTimer.setInterval(kRemainingIntervalMs);
  connect(&m_remainingTimer, &QTimer::timeout, this, &WebRemote::publishState);
  // Each change restarts this single-shot timer, so a burst of changes sends one list 50 ms after
  // the last change.
  m_cardsTimer.setSingleShot(true);
  m_cardsTimer.setInterval(kCardsSettleMs);
  connect(&m_cardsTimer, &QTimer::timeout, this, [this] {
    // With no page connected, the list is not even built.
    if (m_server.clientCount() > 0)
      m_server.sendToAll(remote::cardsMessage(m_wall, m_actions.cardFile()));
  });
  auto* heartbeat = new QTimer(this);
  heartbeat->setInterval(kHeartbeatMs);
  connect(heartbeat, &QTimer::timeout, this, [this] {
    // While the remaining timer runs it already sends the state each period; the heartbeat only
    // fills the idle time.
    if (!m_remainingTimer.isActive()) publishState();
  });
  heartbeat->start();
}

bool WebRemote::listen(const QString& listen, quint16 port) {
  m_listen = listen.trimmed();
  const QHostAddress address = listenAddress(m_listen);
  // A null address fails here, before the server is asked to listen.
  if (address.isNull()) return false;
  return m_server.listen(address, port);
}

void WebRemote::setKey(const QByteArray& key) {
  m_key = key;
  m_server.setKey(key);
}

QString WebRemote::address() const {
  return WebRemoteAddress(m_listen, m_server.port(), m_key);
}

void WebRemote::page(const web::HttpRequestHead& head, const web::WebServer::Reply& reply) {
  web::HttpResponse response;
  if (head.path == "/" || head.path == "/index.html") {
    response.contentType = "text/html; charset=utf-8";
    response.body = resource(QStringLiteral("remote.html"));
    // The policy is sent only with the page itself; the other files are not pages.
    response.headers.append({ "Content-Security-Policy", kPagePolicy });
  } else if (head.path == "/manifest.webmanifest") {
    // The installed app's start address and its icon carry the same key query as the address to
    // type.
    const QString query = QStringLiteral("?key=")
        + QString::fromLatin1(QUrl::toPercentEncoding(QString::fromLatin1(m_key)));
    const QJsonObject manifest {
      { "name", "Jinglerack" },
      { "short_name", "Jinglerack" },
      { "lang", "fr" },
      { "start_url", "/" + query },
      { "display", "standalone" },
      { "background_color", "#202020" },
      { "theme_color", "#202020" },
      { "icons",
          QJsonArray { QJsonObject {
              { "src", "/icon.svg" + query }, { "sizes", "any" }, { "type", "image/svg+xml" } } } },
    };
    response.contentType = "application/manifest+json";
    response.body = QJsonDocument(manifest).toJson(QJsonDocument::Compact);
  } else if (head.path == "/icon.svg") {
    response.contentType = "image/svg+xml";
    response.body = resource(QStringLiteral("icon.svg"));
    response.cacheControl = "private, max-age=86400";
  } else if (head.path == "/picture") {
    // By the tag the card list gave ("3-f1a2b"): a position on the wall and a version.
    m_pictures.png(m_wall, head.queryValue("p"), [reply](const QByteArray& png) {
      if (png.isEmpty()) {
        reply(web::errorResponse(404));
        return;
      }
      web::HttpResponse picture;
      picture.contentType = "image/png";
      picture.body = png;
      // A tag changes whenever its picture changes, so the same address always names the same
      // bytes and the browser may keep them for a day.
      picture.cacheControl = "private, max-age=86400, immutable";
      reply(picture);
    });
    return;
  } else {
    reply(web::errorResponse(404));
    return;
  }
  reply(response);
}

// A new page gets the card list, then the output's state, then the playing state.
void WebRemote::greet(web::WebServer::ClientId client) {
  m_server.send(client, remote::cardsMessage(m_wall, m_actions.cardFile()));
  m_server.send(client, currentOutputMessage());
  const OscControl::State state = m_actions.state ? m_actions.state() : OscControl::State();
  m_server.send(client, remote::stateMessage(state));
  // The timer may have stopped while no page was connected, so it is started again here if a card
  // is playing.
  if (state.playing && !m_remainingTimer.isActive()) m_remainingTimer.start();
}

void WebRemote::handle(web::WebServer::ClientId client, const QString& message) {
  // The parse is bounded by the wall's count now, so a fire always names a position on the wall,
  // as the fire action expects.
  const remote::ParsedCommand parsed = remote::parseCommand(message, m_wall.count());
  if (!parsed.command) {
    m_server.send(client, remote::errorMessage(parsed.refusal));
    return;
  }
  if (parsed.command->kind == remote::Command::Kind::Fire) {
    // A command whose action is empty is dropped without an answer; only refused messages get one.
    if (m_actions.fire) m_actions.fire(parsed.command->position);
  } else if (m_actions.stop) {
    m_actions.stop();
  }
}

void WebRemote::stateChanged() {
  publishState();
}

void WebRemote::cardsChanged() {
  m_cardsTimer.start();
}

void WebRemote::outputChanged() {
  m_server.sendToAll(currentOutputMessage());
  publishState();
}

QString WebRemote::currentOutputMessage() const {
  const QString problem = m_actions.outputProblem ? m_actions.outputProblem() : QString();
  // ok is true exactly when there is no problem text, including when no outputProblem action was
  // given.
  return remote::outputMessage(problem.isEmpty(), problem);
}

void WebRemote::publishState() {
  // With no clients the timer stops, so nothing is sent until a page connects or the heartbeat
  // finds one.
  if (m_server.clientCount() == 0) {
    m_remainingTimer.stop();
    return;
  }
  const OscControl::State state = m_actions.state ? m_actions.state() : OscControl::State();
  m_server.sendToAll(remote::stateMessage(state));
  // The remaining time is repeated only while something plays; a stop ends the repetition after
  // this last state.
  if (state.playing) {
    if (!m_remainingTimer.isActive()) m_remainingTimer.start();
  } else {
    m_remainingTimer.stop();
  }
}
