#pragma once
// A client that sends exactly the bytes a test gives over a plain TCP connection, and collects
// what comes back until the server closes or a limit passes.
#include "WaitUntil.h"

#include <QTcpSocket>
#include <memory>

struct RawReply {
  QByteArray bytes;
  bool closed = false;
  QByteArray statusLine() const { return bytes.left(bytes.indexOf("\r\n")); }
  int status() const {
    const QList<QByteArray> parts = statusLine().split(' ');
    return parts.size() > 1 ? parts[1].toInt() : 0;
  }
};

class RawHttpClient {
 public:
  explicit RawHttpClient(quint16 port) : m_socket(std::make_unique<QTcpSocket>()) {
    m_socket->connectToHost(QStringLiteral("127.0.0.1"), port);
    waitUntil([&] { return m_socket->state() == QAbstractSocket::ConnectedState; }, 3000);
  }

  void send(const QByteArray& bytes) {
    m_socket->write(bytes);
    m_socket->flush();
  }

  // Waits until an answer is complete (its head, and Content-Length bytes), or the connection
  // closed, or limitMs passed.
  RawReply receive(int limitMs = 3000) {
    RawReply reply;
    waitUntil(
        [&] {
          reply.bytes += m_socket->readAll();
          reply.closed = m_socket->state() != QAbstractSocket::ConnectedState;
          return reply.closed || isComplete(reply.bytes);
        },
        limitMs);
    return reply;
  }

  bool waitClosed(int limitMs) {
    return waitUntil(
        [&] {
          m_socket->readAll();
          return m_socket->state() != QAbstractSocket::ConnectedState;
        },
        limitMs);
  }

  QTcpSocket& socket() { return *m_socket; }

 private:
  static bool isComplete(const QByteArray& bytes) {
    const qsizetype end = bytes.indexOf("\r\n\r\n");
    if (end < 0) return false;
    const qsizetype at = bytes.indexOf("Content-Length: ");
    if (at < 0 || at > end) return true;
    const qsizetype length = bytes.mid(at + 16, bytes.indexOf("\r\n", at) - at - 16).toLongLong();
    return bytes.size() >= end + 4 + length;
  }

  std::unique_ptr<QTcpSocket> m_socket;
};
