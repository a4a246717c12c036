/*
 * Opens and drives the socket to the session manager. The constructor resolves the URL to one
 * address, then opens either a UDP socket bound towards that peer or a non-blocking TCP
 * connection, and keeps the first error text in m_error. send writes one datagram over UDP, or a
 * 4-byte length followed by the bytes over TCP. receive never blocks: over UDP it checks each
 * datagram's sender with fromPeer, and over TCP it gathers bytes in m_stream and cuts whole frames
 * out of it. A TCP stream that ends sets the descriptor to -1, after which send and receive do
 * nothing.
 */
#include "osc/OscPeerSocket.h"

#include "osc/SocketAddress.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <unistd.h>

namespace {

// Callers pass an errno they saved before any later call could change it.
QString errnoText(int error) {
  return QString::fromLocal8Bit(std::strerror(error));
}

// IPv4 is tested by its top byte in host order (127.x.y.z). IPv6 is tested as ::1, or as a
// v4-mapped address whose embedded first byte, byte 12 of the 16, is 127.
bool isLoopback(const sockaddr_storage& address) {
  if (address.ss_family == AF_INET) {
    const auto& v4 = reinterpret_cast<const sockaddr_in&>(address);
    return (ntohl(v4.sin_addr.s_addr) >> 24) == 127;
  }
  if (address.ss_family == AF_INET6) {
    const auto& v6 = reinterpret_cast<const sockaddr_in6&>(address);
    return IN6_IS_ADDR_LOOPBACK(&v6.sin6_addr)
        || (IN6_IS_ADDR_V4MAPPED(&v6.sin6_addr) && v6.sin6_addr.s6_addr[12] == 127);
  }
  return false;
}

bool sameHost(const sockaddr_storage& a, const sockaddr_storage& b) {
  if (a.ss_family != b.ss_family) return false;
  if (a.ss_family == AF_INET)
    return reinterpret_cast<const sockaddr_in&>(a).sin_addr.s_addr
        == reinterpret_cast<const sockaddr_in&>(b).sin_addr.s_addr;
  if (a.ss_family == AF_INET6)
    return IN6_ARE_ADDR_EQUAL(&reinterpret_cast<const sockaddr_in6&>(a).sin6_addr,
        &reinterpret_cast<const sockaddr_in6&>(b).sin6_addr);
  return false;
}

} // namespace

// resolve runs first because both open paths need m_peer. If it fails, nothing is opened: m_fd
// stays -1 and error() holds the resolver's message.
OscPeerSocket::OscPeerSocket(const OscUrl& peer) : m_url(peer) {
  m_error = resolve();
  if (m_error.isEmpty()) m_error = m_url.protocol == OscUrl::Protocol::Udp ? openUdp() : openTcp();
}

OscPeerSocket::~OscPeerSocket() {
  if (m_fd >= 0) ::close(m_fd);
}

// getsockname reports the port the kernel picked at bind or connect, so the text shows the real
// local port.
QString OscPeerSocket::localAddress() const {
  sockaddr_storage local {};
  socklen_t length = sizeof local;
  if (m_fd < 0 || ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&local), &length) != 0)
    return QString();
  return os::describeAddress(local);
}

// AI_NUMERICSERV applies because the port goes in as decimal text, so no service lookup happens.
// The socket type follows the protocol so that the entries returned suit it. On failure the
// resolver's message is returned and m_peer stays zeroed.
QString OscPeerSocket::resolve() {
  addrinfo hints {};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = m_url.protocol == OscUrl::Protocol::Udp ? SOCK_DGRAM : SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* found = nullptr;
  const QByteArray port = QByteArray::number(m_url.port);
  const int status = ::getaddrinfo(m_url.host.constData(), port.constData(), &hints, &found);
  if (status != 0 || !found) return QString::fromLocal8Bit(::gai_strerror(status));
  // IPv4 first: managers bind their IPv4 socket by default.
  const addrinfo* chosen = found;
  // When no IPv4 entry exists, as for a name with only IPv6 addresses, the first entry is kept.
  for (const addrinfo* entry = found; entry; entry = entry->ai_next)
    if (entry->ai_family == AF_INET) {
      chosen = entry;
      break;
    }
  std::memcpy(&m_peer, chosen->ai_addr, chosen->ai_addrlen);
  m_peerLength = chosen->ai_addrlen;
  ::freeaddrinfo(found);
  return QString();
}

// The address to bind to: the loopback when the m_peer is on this machine (its address
// binds here), otherwise the address of the interface the system routes to the m_peer.
QString OscPeerSocket::localAddressTowardsPeer(sockaddr_storage& local, socklen_t& length) {
  const int probe = ::socket(m_peer.ss_family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (probe < 0) return errnoText(errno);
  sockaddr_storage asHere = m_peer;
  if (asHere.ss_family == AF_INET)
    reinterpret_cast<sockaddr_in&>(asHere).sin_port = 0;
  else
    reinterpret_cast<sockaddr_in6&>(asHere).sin6_port = 0;
  m_peerOnThisMachine = isLoopback(m_peer)
      || ::bind(probe, reinterpret_cast<const sockaddr*>(&asHere), m_peerLength) == 0;
  ::close(probe);
  std::memset(&local, 0, sizeof local);
  // The bound address has the peer's family, so it also has the peer's address length.
  length = m_peerLength;
  if (m_peerOnThisMachine) {
    local.ss_family = m_peer.ss_family;
    if (m_peer.ss_family == AF_INET)
      reinterpret_cast<sockaddr_in&>(local).sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    else
      reinterpret_cast<sockaddr_in6&>(local).sin6_addr = in6addr_loopback;
    return QString();
  }
  // Connecting a UDP socket sends nothing. It only makes the kernel choose a route and a source
  // address, which getsockname then reads back.
  const int route = ::socket(m_peer.ss_family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (route < 0) return errnoText(errno);
  int error = 0;
  if (::connect(route, reinterpret_cast<const sockaddr*>(&m_peer), m_peerLength) != 0
      || ::getsockname(route, reinterpret_cast<sockaddr*>(&local), &length) != 0)
    error = errno;
  ::close(route);
  if (error != 0) return errnoText(error);
  // The port is zeroed so that the bind in openUdp asks the kernel for a free port of its own.
  if (local.ss_family == AF_INET)
    reinterpret_cast<sockaddr_in&>(local).sin_port = 0;
  else
    reinterpret_cast<sockaddr_in6&>(local).sin6_port = 0;
  return QString();
}

// Binding before any send fixes the source address the peer sees, and the peer's replies come back
// to it.
QString OscPeerSocket::openUdp() {
  sockaddr_storage local {};
  socklen_t length = 0;
  if (QString error = localAddressTowardsPeer(local, length); !error.isEmpty()) return error;
  m_fd = ::socket(m_peer.ss_family, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (m_fd < 0) return errnoText(errno);
  // On a failed bind the descriptor is closed and reset, so isOpen stays false.
  if (::bind(m_fd, reinterpret_cast<const sockaddr*>(&local), length) != 0) {
    const int error = errno;
    ::close(m_fd);
    m_fd = -1;
    return errnoText(error);
  }
  return QString();
}

// A non-blocking connect normally fails with EINPROGRESS. poll then waits up to 2000 ms for the
// socket to become writable, and SO_ERROR gives the outcome: 0 on success, or for example
// ECONNREFUSED. A poll that times out is reported as ETIMEDOUT.
QString OscPeerSocket::openTcp() {
  m_fd = ::socket(m_peer.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (m_fd < 0) return errnoText(errno);
  int error = 0;
  if (::connect(m_fd, reinterpret_cast<const sockaddr*>(&m_peer), m_peerLength) != 0) {
    error = errno;
    if (error == EINPROGRESS) {
      pollfd waiting { m_fd, POLLOUT, 0 };
      error = ::poll(&waiting, 1, 2000) == 1 ? 0 : ETIMEDOUT;
      socklen_t size = sizeof error;
      if (error == 0) ::getsockopt(m_fd, SOL_SOCKET, SO_ERROR, &error, &size);
    }
  }
  if (error != 0) {
    ::close(m_fd);
    m_fd = -1;
    return errnoText(error);
  }
  return QString();
}

// A stream send may take only part of the buffer, so this loops until every byte is written. EINTR
// retries, and EAGAIN waits up to 1000 ms for room. Any other failure, or that wait running out,
// drops the rest of the data silently. MSG_NOSIGNAL keeps a closed connection from raising
// SIGPIPE.
void OscPeerSocket::sendAll(const char* data, size_t size) {
  while (size > 0) {
    const ssize_t sent = ::send(m_fd, data, size, MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent < 0 && errno == EAGAIN) {
      pollfd waiting { m_fd, POLLOUT, 0 };
      if (::poll(&waiting, 1, 1000) != 1) return;
      continue;
    }
    if (sent <= 0) return;
    data += sent;
    size -= static_cast<size_t>(sent);
  }
}

// Over UDP each message goes out as one sendto, and its result is not checked.
void OscPeerSocket::send(const char* data, size_t size) {
  if (m_fd < 0) return;
  if (m_url.protocol == OscUrl::Protocol::Udp) {
    ::sendto(
        m_fd, data, size, MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&m_peer), m_peerLength);
    return;
  }
  // Over TCP each message is framed by its size as 4 bytes in network order: 20 bytes go out as 00
  // 00 00 14, then the 20 bytes.
  const uint32_t length = htonl(static_cast<uint32_t>(size));
  sendAll(reinterpret_cast<const char*>(&length), sizeof length);
  sendAll(data, size);
}

// A datagram counts as the peer's only if it comes from the peer's port and from the peer's
// address. When the peer is on this machine, any loopback source address is also accepted, because
// this socket is then bound to the loopback.
bool OscPeerSocket::fromPeer(const sockaddr_storage& sender) const {
  if (os::portOf(sender) != os::portOf(m_peer)) return false;
  return sameHost(sender, m_peer) || (m_peerOnThisMachine && isLoopback(sender));
}

namespace {

// The 8 bytes compared include the terminating zero, so "#bundle" followed by a zero byte matches
// while a path such as "#bundles" does not.
bool isBundle(const QByteArray& message) {
  return message.startsWith(QByteArray("#bundle", 8));
}

} // namespace

OscPeerSocket::Read OscPeerSocket::receive(QByteArray& message, QString& sender) {
  if (m_fd < 0) return Read::Nothing;
  if (m_url.protocol == OscUrl::Protocol::Tcp) return receiveFromStream(message);
  // recvfrom is given at most kMaxMessageBytes, so the last byte of this buffer is never written
  // by the read.
  message.resize(kMaxMessageBytes + 1);
  sockaddr_storage from {};
  socklen_t fromLength = sizeof from;
  const ssize_t size = ::recvfrom(m_fd, message.data(), static_cast<size_t>(kMaxMessageBytes), 0,
      reinterpret_cast<sockaddr*>(&from), &fromLength);
  // A negative size covers both EAGAIN on this non-blocking socket and real errors; each reports
  // Nothing.
  if (size < 0) return Read::Nothing;
  // A datagram from anyone else is consumed and reported only by its sender's text; it is never
  // handed over as a message.
  if (!fromPeer(from)) {
    sender = os::describeAddress(from);
    return Read::Stranger;
  }
  message.truncate(size);
  if (isBundle(message)) return Read::Bundle;
  return Read::Message; // QByteArray keeps a zero byte past its end
}

// Each call reads at most one 4096-byte chunk, and only while the buffer holds less than one
// largest frame; then at most one frame is cut out. For example, a buffer starting 00 00 00 10
// needs 20 bytes before its 16-byte message is returned.
OscPeerSocket::Read OscPeerSocket::receiveFromStream(QByteArray& message) {
  if (m_stream.size() < 4 + kMaxMessageBytes) {
    char chunk[4096];
    const ssize_t got = ::recv(m_fd, chunk, sizeof chunk, 0);
    if (got > 0) {
      m_stream.append(chunk, got);
    } else if (got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
      // The end of the stream (the manager closed it, or went): whole messages already
      // received are still read, then the connection is over.
      if (!messageWaiting()) return closeStream();
    }
  }
  // With fewer than 4 bytes, even the length prefix is incomplete.
  if (m_stream.size() < 4) return Read::Nothing;
  uint32_t length = 0;
  std::memcpy(&length, m_stream.constData(), 4);
  length = ntohl(length);
  // Not the framing of an OSC stream: nothing more can be trusted on this connection.
  if (length > kMaxMessageBytes) return closeStream();
  // An incomplete frame stays buffered for the next call.
  if (m_stream.size() < 4 + static_cast<qsizetype>(length)) return Read::Nothing;
  message = m_stream.mid(4, length);
  m_stream.remove(0, 4 + length);
  return isBundle(message) ? Read::Bundle : Read::Message;
}

// Setting m_fd to -1 makes isOpen false and makes send and receive return at once. Any partial
// frame is dropped with the buffer.
OscPeerSocket::Read OscPeerSocket::closeStream() {
  ::close(m_fd);
  m_fd = -1;
  m_stream.clear();
  return Read::Closed;
}

// For example, a length prefix of 8 needs at least 12 bytes in m_stream.
bool OscPeerSocket::messageWaiting() const {
  if (m_stream.size() < 4) return false;
  uint32_t length = 0;
  std::memcpy(&length, m_stream.constData(), 4);
  return m_stream.size() >= 4 + static_cast<qsizetype>(ntohl(length));
}
