#pragma once
// A socket that talks with one OSC peer only, the session manager. Over UDP it is bound to the
// loopback when the peer is on this machine (the peer's address binds here), otherwise to the
// interface the system routes to the peer, and a datagram from any other address or port is
// told apart before it is read; over TCP the program's own connection to the peer is the only
// way in. Bundles are told apart too: the caller drops them rather than keep them for later.
#include "osc/OscUrl.h"

#include <QByteArray>
#include <QString>
#include <sys/socket.h>

class OscPeerSocket {
 public:
  explicit OscPeerSocket(const OscUrl& peer);
  ~OscPeerSocket();
  OscPeerSocket(const OscPeerSocket&) = delete;
  OscPeerSocket& operator=(const OscPeerSocket&) = delete;

  bool isOpen() const { return m_fd >= 0; }
  int fd() const { return m_fd; }
  const QString& error() const { return m_error; } // why it could not be opened
  QString localAddress() const; // "127.0.0.1:41234", empty when closed

  // One serialised OSC message to the peer.
  void send(const char* data, size_t size);

  enum class Read { Nothing, Message, Stranger, Bundle, Closed };
  // Reads what came next without blocking. Message: message holds it, followed by a zero byte
  // so that its first string is safe to read. Stranger: sender names who sent it. Closed (TCP):
  // the peer ended the connection, or broke its framing; the socket is closed, and a caller
  // that kept watching it would be woken for ever.
  Read receive(QByteArray& message, QString& sender);
  // Whether a whole message already waits in our own buffer (TCP), the socket aside.
  bool messageWaiting() const;

  // The largest datagram UDP carries; over TCP a longer frame is no message of this protocol.
  static constexpr qsizetype kMaxMessageBytes = 65535;

 private:
  QString resolve();
  QString localAddressTowardsPeer(sockaddr_storage& local, socklen_t& length);
  QString openUdp();
  QString openTcp();
  void sendAll(const char* data, size_t size);
  bool fromPeer(const sockaddr_storage& sender) const;
  Read receiveFromStream(QByteArray& message);
  Read closeStream();

  OscUrl m_url;
  int m_fd = -1;
  QString m_error;
  sockaddr_storage m_peer {};
  socklen_t m_peerLength = 0;
  bool m_peerOnThisMachine = false;
  QByteArray m_stream; // TCP bytes not yet cut into messages
};
