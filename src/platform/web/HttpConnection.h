#pragma once
// One client's TCP connection while it speaks HTTP: reads request heads within the limits,
// answers each one in turn, and closes a connection that stays silent or sends too slowly
// (a head must be complete within kIdleMs of the connection or of the last answer, so that a
// client trickling bytes holds a connection for that long at most). What a request gets is
// decided by the server; a connection upgraded to a WebSocket is given back to it untouched.
#include "web/HttpRequestHead.h"

#include <QObject>
#include <QTimer>
#include <functional>

class QTcpSocket;

namespace web {

struct HttpResponse {
  int status = 200;
  QByteArray contentType;
  QByteArray body;
  QByteArray cacheControl = "no-store";
  QList<QPair<QByteArray, QByteArray>> headers; // more fields
  bool close = false; // the connection ends after this answer
};

HttpResponse errorResponse(int status);

class HttpConnection : public QObject {
  Q_OBJECT
 public:
  static constexpr int kIdleMs = 5000;

  // Answers a request whose answer is made later (a picture decoded off this thread). Called
  // once, on this thread; a call after the connection ended does nothing.
  using Reply = std::function<void(const HttpResponse& response)>;

  // What the server does with a complete head: answer now, answer after a delay (a wrong
  // key), let a handler answer when it can (within kIdleMs, or 503), or take the socket for a
  // WebSocket.
  struct Decision {
    enum class Kind { Answer, AnswerLater, Deferred, Upgrade };
    Kind kind = Kind::Answer;
    HttpResponse response;
    int delayMs = 0;
    std::function<void(Reply reply)> start; // Deferred
  };
  using Decide = std::function<Decision(const HttpRequestHead& head)>;
  using Upgrade = std::function<void(QTcpSocket* socket)>;

  // Becomes a child of the socket; the socket is deleted when the connection ends.
  HttpConnection(QTcpSocket* socket, Decide decide, Upgrade upgrade);

  void close();

 private:
  void readHeads();
  void answer(const HttpResponse& response, bool headOnly);
  void idle();

  QTcpSocket* m_socket;
  Decide m_decide;
  Upgrade m_upgrade;
  QTimer m_deadline;
  bool m_waiting = false; // an answer is delayed: nothing more is read meanwhile
  quint64 m_answered = 0; // answers given: a late reply to an earlier request is dropped
};

} // namespace web
