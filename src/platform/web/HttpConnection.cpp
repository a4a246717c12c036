/*
 * Reads request heads by peeking at the socket, asks the server's decide function what each one
 * gets, and writes the answers one at a time. m_waiting stops reading while an answer is pending,
 * and m_deadline closes a connection that stays idle for kIdleMs. An upgrade hands the socket over
 * with its bytes unread, and this object deletes itself. A deferred answer is tied to its request
 * through the m_answered serial, so a reply that arrives after another answer is dropped.
 */
#include "web/HttpConnection.h"

#include <QPointer>
#include <QTcpSocket>

namespace web {

namespace {

// Reason phrases for the status line and for error bodies; any status not listed gets "Error".
QByteArray reasonOf(int status) {
  switch (status) {
  case 200:
    return "OK";
  case 400:
    return "Bad Request";
  case 403:
    return "Forbidden";
  case 404:
    return "Not Found";
  case 405:
    return "Method Not Allowed";
  case 413:
    return "Content Too Large";
  case 429:
    return "Too Many Requests";
  case 431:
    return "Request Header Fields Too Large";
  case 503:
    return "Service Unavailable";
  default:
    return "Error";
  }
}

} // namespace

// Builds a plain-text body such as "404 Not Found\n". Callers that refuse a request set close
// themselves.
HttpResponse errorResponse(int status) {
  HttpResponse response;
  response.status = status;
  response.contentType = "text/plain; charset=utf-8";
  response.body = QByteArray::number(status) + ' ' + reasonOf(status) + '\n';
  return response;
}

HttpConnection::HttpConnection(QTcpSocket* socket, Decide decide, Upgrade upgrade)
    : QObject(socket), m_socket(socket), m_decide(std::move(decide)),
      m_upgrade(std::move(upgrade)) {
  // The socket's own buffer holds one head at most; beyond it the kernel holds the rest.
  m_socket->setReadBufferSize(kMaxHeadBytes);
  // The deadline is started at construction, so a client that sends nothing is closed after
  // kIdleMs. answer restarts it, and a pending answer stops it.
  m_deadline.setSingleShot(true);
  m_deadline.setInterval(kIdleMs);
  connect(&m_deadline, &QTimer::timeout, this, &HttpConnection::idle);
  connect(m_socket, &QTcpSocket::readyRead, this, &HttpConnection::readHeads);
  // A peer that disconnects has its socket deleted, and this object with it, since it is the
  // socket's child.
  connect(m_socket, &QTcpSocket::disconnected, m_socket, &QObject::deleteLater);
  m_deadline.start();
  // Bytes that arrived before readyRead was connected are read now instead of waiting for more to
  // come.
  if (m_socket->bytesAvailable() > 0) readHeads();
}

void HttpConnection::close() {
  m_deadline.stop();
  m_socket->abort();
  m_socket->deleteLater();
}

void HttpConnection::idle() {
  close();
}

void HttpConnection::readHeads() {
  // Loops while answers are immediate, so heads that were pipelined and are already buffered get
  // answered in order.
  while (!m_waiting && m_socket->state() == QAbstractSocket::ConnectedState) {
    // Peeked, not read: a WebSocket's handshake is read again by the WebSocket code.
    const QByteArray buffer = m_socket->peek(kMaxHeadBytes);
    const HeadParse parse = parseHttpHead(buffer);
    if (parse.status == HeadParse::Status::Incomplete) return;
    // A refused head gets its status and the connection closes; nothing further is read from it.
    if (parse.status == HeadParse::Status::Refused) {
      HttpResponse response = errorResponse(parse.refusal);
      response.close = true;
      answer(response, false);
      return;
    }
    const Decision decision = m_decide(parse.head);
    if (decision.kind == Decision::Kind::Upgrade) {
      m_deadline.stop();
      // Every link between the socket and this object is cut before deletion. The WebSocket code
      // then receives the socket with its handshake still unread and no deleteLater waiting on
      // disconnect.
      disconnect(m_socket, nullptr, this, nullptr);
      disconnect(m_socket, &QTcpSocket::disconnected, m_socket, &QObject::deleteLater);
      QTcpSocket* socket = m_socket;
      deleteLater();
      m_upgrade(socket);
      return;
    }
    // A head is consumed only when it is answered here. Since no body is allowed, the next request
    // starts right after it.
    m_socket->skip(parse.length);
    const bool headOnly = parse.head.method == "HEAD";
    if (decision.kind == Decision::Kind::AnswerLater) {
      m_waiting = true;
      m_deadline.stop();
      // The timer is parented to this object, so a connection that is closed meanwhile never
      // answers.
      QTimer::singleShot(decision.delayMs, this,
          [this, response = decision.response, headOnly] { answer(response, headOnly); });
      return;
    }
    if (decision.kind == Decision::Kind::Deferred) {
      m_waiting = true;
      m_deadline.stop();
      // serial is the answer count at this request. Whichever answer comes first, from the handler
      // or from the 503 timer, bumps m_answered; the other then finds it changed and does nothing.
      const quint64 serial = m_answered;
      const QPointer<HttpConnection> self(this);
      const auto reply = [self, serial, headOnly](const HttpResponse& response) {
        if (self && self->m_answered == serial) self->answer(response, headOnly);
      };
      // If the handler has not replied within kIdleMs, a 503 that closes the connection is sent
      // instead.
      QTimer::singleShot(kIdleMs, this, [reply] {
        HttpResponse late = errorResponse(503);
        late.close = true;
        reply(late);
      });
      decision.start(reply);
      return;
    }
    HttpResponse response = decision.response;
    // A substring test, so "Close" in any case, or among other tokens, also ends the connection
    // after this answer.
    if (parse.head.header("connection").toLower().contains("close")) response.close = true;
    answer(response, headOnly);
  }
}

void HttpConnection::answer(const HttpResponse& response, bool headOnly) {
  ++m_answered;
  QByteArray out = "HTTP/1.1 " + QByteArray::number(response.status) + ' '
      + reasonOf(response.status) + "\r\n";
  if (!response.contentType.isEmpty()) out += "Content-Type: " + response.contentType + "\r\n";
  out += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
  out += "Cache-Control: " + response.cacheControl + "\r\n";
  out += "X-Content-Type-Options: nosniff\r\nReferrer-Policy: no-referrer\r\n";
  for (const auto& [name, value] : response.headers)
    out += name + ": " + value + "\r\n";
  out += response.close ? "Connection: close\r\n\r\n" : "Connection: keep-alive\r\n\r\n";
  // HEAD keeps the Content-Length of the full body but sends no body.
  if (!headOnly) out += response.body;
  m_socket->write(out);
  if (response.close) {
    m_deadline.stop();
    m_socket->disconnectFromHost(); // after what is written has left
    // m_waiting stays set, so readHeads ignores whatever else arrives. A peer that does not read
    // is aborted after kIdleMs.
    m_waiting = true;
    QTimer::singleShot(kIdleMs, m_socket, [socket = m_socket] { socket->abort(); });
    return;
  }
  m_waiting = false;
  m_deadline.start();
  // Pipelined bytes that are already here raise no new readyRead. Reading resumes from the event
  // loop instead of recursing inside answer.
  if (m_socket->bytesAvailable() > 0) QTimer::singleShot(0, this, &HttpConnection::readHeads);
}

} // namespace web
