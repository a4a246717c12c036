/*
 * Receives OSC messages on a UDP port from any sender and can answer them. The constructor
 * resolves and binds the listen address, and listen() installs the handler and a read notifier.
 * Each readTurn reads at most kMessagesPerTurn datagrams: bundles and packets that fail to decode
 * are only counted, and every other message goes to the handler with its sender. When a turn ends
 * without draining the socket, the notifier is switched off and a zero-interval single-shot timer
 * starts the next turn, so reading takes turns with the other events. OscMessage converts between
 * liblo's wire form and a path, type tags and QVariants. OscEndpoint wraps a socket address with
 * the comparisons send() uses to refuse messages to this port's own address.
 */
#include "osc/OscControlPort.h"

#include "osc/SocketAddress.h"

#include <QSocketNotifier>
#include <QTimer>
#include <arpa/inet.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ifaddrs.h>
#include <lo/lo.h>
#include <netdb.h>
#include <netinet/in.h>
#include <unistd.h>

namespace {

// OSC arguments are aligned to 4 bytes only: each is read from its bytes.
template <class T> T argumentAs(const lo_arg* argument) {
  // memcpy reads a value at any alignment, such as a double that lies 4 bytes past an 8-byte
  // boundary.
  T value;
  std::memcpy(&value, argument, sizeof value);
  return value;
}

} // namespace

QString OscEndpoint::text() const {
  return os::describeAddress(address);
}

// For a family other than IPv4 or IPv6 the copy keeps its old port.
OscEndpoint OscEndpoint::atPort(quint16 port) const {
  OscEndpoint other = *this;
  if (address.ss_family == AF_INET)
    reinterpret_cast<sockaddr_in&>(other.address).sin_port = htons(port);
  else if (address.ss_family == AF_INET6)
    reinterpret_cast<sockaddr_in6&>(other.address).sin6_port = htons(port);
  return other;
}

bool OscEndpoint::operator==(const OscEndpoint& other) const {
  // Compares `length` bytes of the address, port included, so the same host on two ports gives two
  // different endpoints.
  return length == other.length && std::memcmp(&address, &other.address, length) == 0;
}

bool OscEndpoint::isLoopback() const {
  if (address.ss_family == AF_INET) {
    const auto& v4 = reinterpret_cast<const sockaddr_in&>(address);
    // Any address whose top byte is 127, such as 127.0.1.1.
    return (ntohl(v4.sin_addr.s_addr) >> 24) == 127;
  }
  if (address.ss_family == AF_INET6) {
    const in6_addr& v6 = reinterpret_cast<const sockaddr_in6&>(address).sin6_addr;
    // Also ::ffff:127.x.x.x, where byte 12 is the first byte of the embedded IPv4 address.
    return IN6_IS_ADDR_LOOPBACK(&v6) || (IN6_IS_ADDR_V4MAPPED(&v6) && v6.s6_addr[12] == 127);
  }
  return false;
}

QString OscEndpoint::hostText() const {
  return os::describeHost(address);
}

namespace {

// The same host address, ports aside.
bool sameHost(const sockaddr_storage& a, const sockaddr_storage& b) {
  // Families must match, so an IPv4 address and its v4-mapped IPv6 form count as different hosts.
  if (a.ss_family != b.ss_family) return false;
  if (a.ss_family == AF_INET)
    return reinterpret_cast<const sockaddr_in&>(a).sin_addr.s_addr
        == reinterpret_cast<const sockaddr_in&>(b).sin_addr.s_addr;
  if (a.ss_family == AF_INET6)
    return std::memcmp(&reinterpret_cast<const sockaddr_in6&>(a).sin6_addr,
               &reinterpret_cast<const sockaddr_in6&>(b).sin6_addr, sizeof(in6_addr))
        == 0;
  return false;
}

bool isWildcard(const sockaddr_storage& address) {
  if (address.ss_family == AF_INET)
    return reinterpret_cast<const sockaddr_in&>(address).sin_addr.s_addr == htonl(INADDR_ANY);
  if (address.ss_family == AF_INET6)
    return IN6_IS_ADDR_UNSPECIFIED(&reinterpret_cast<const sockaddr_in6&>(address).sin6_addr);
  return false;
}

// One of this machine's interface addresses.
bool isLocalInterface(const sockaddr_storage& address) {
  ifaddrs* interfaces = nullptr;
  // isOwnAddress() then answers true and send() drops the message.
  if (::getifaddrs(&interfaces) != 0) return true; // unknown: the careful answer
  bool local = false;
  for (const ifaddrs* i = interfaces; i && !local; i = i->ifa_next) {
    if (!i->ifa_addr || i->ifa_addr->sa_family != address.ss_family) continue;
    sockaddr_storage candidate {};
    // Copies only the size of the family's own address structure, which is what getifaddrs
    // provides for that family.
    std::memcpy(&candidate, i->ifa_addr,
        address.ss_family == AF_INET ? sizeof(sockaddr_in) : sizeof(sockaddr_in6));
    local = sameHost(candidate, address);
  }
  ::freeifaddrs(interfaces);
  return local;
}

} // namespace

// Only 'i' and 'f' keep their types; any other letter is sent as a string. Types "isx" with
// arguments {5, "a", 1} give an int 5 and the strings "a" and "1". Letters or arguments beyond the
// shorter list are dropped.
QByteArray OscMessage::encode() const {
  lo_message built = lo_message_new();
  for (qsizetype i = 0; i < types.size() && i < args.size(); ++i) {
    switch (types[i]) {
    case 'i':
      lo_message_add_int32(built, static_cast<int32_t>(args[i].toLongLong()));
      break;
    case 'f':
      lo_message_add_float(built, args[i].toFloat());
      break;
    default:
      lo_message_add_string(built, args[i].toString().toUtf8().constData());
      break;
    }
  }
  size_t size = 0;
  void* bytes = lo_message_serialise(built, path.constData(), nullptr, &size);
  lo_message_free(built);
  if (!bytes) return {};
  QByteArray packet(static_cast<const char*>(bytes), static_cast<qsizetype>(size));
  ::free(bytes);
  return packet;
}

std::optional<OscMessage> OscMessage::decode(const QByteArray& packet) {
  // An empty packet, or one that starts with '#' as a bundle does, is not a message.
  if (packet.isEmpty() || packet.startsWith('#')) return std::nullopt;
  int result = 0;
  // liblo checks every length and padding against the packet's size.
  lo_message parsed = lo_message_deserialise(
      const_cast<char*>(packet.constData()), static_cast<size_t>(packet.size()), &result);
  if (!parsed) return std::nullopt;
  OscMessage message;
  message.path = QByteArray(packet.constData()); // the first string, checked by liblo
  message.types = QByteArray(lo_message_get_types(parsed));
  lo_arg** argv = lo_message_get_argv(parsed);
  for (qsizetype i = 0; i < message.types.size(); ++i) {
    const lo_arg* argument = argv[i];
    switch (message.types[i]) {
    case 'i':
      // Integers widen to qint64 and floats to double, so the handler sees only these two numeric
      // types.
      message.args << QVariant(qint64(argumentAs<int32_t>(argument)));
      break;
    case 'h':
      message.args << QVariant(qint64(argumentAs<int64_t>(argument)));
      break;
    case 'f':
      message.args << QVariant(double(argumentAs<float>(argument)));
      break;
    case 'd':
      message.args << QVariant(argumentAs<double>(argument));
      break;
    case 's':
    case 'S':
      message.args << QVariant(QString::fromUtf8(reinterpret_cast<const char*>(argument)));
      break;
    default:
      // An unread type leaves an invalid QVariant, which keeps args aligned with types position
      // for position.
      message.args << QVariant();
      break;
    }
  }
  lo_message_free(parsed);
  return message;
}

OscControlPort::OscControlPort(const QByteArray& listen, quint16 port, QObject* parent)
    : QObject(parent) {
  // Set up before any early return, so that readTurn can rely on the timer whatever the
  // constructor's outcome.
  m_nextTurn.setSingleShot(true);
  m_nextTurn.setInterval(0);
  connect(&m_nextTurn, &QTimer::timeout, this, &OscControlPort::readTurn);
  // Port 0 is refused rather than bound to a port the system would choose.
  if (port == 0) {
    m_error = QStringLiteral("port 0");
    return;
  }
  addrinfo hints {};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_DGRAM;
  hints.ai_flags = AI_NUMERICSERV | AI_PASSIVE;
  const QByteArray service = QByteArray::number(port);
  // "*" asks getaddrinfo for the IPv4 wildcard address (AI_PASSIVE with no host); any other text
  // is resolved as given, and of its results only the first is tried.
  const bool everywhere = listen == "*";
  if (everywhere) hints.ai_family = AF_INET;
  addrinfo* found = nullptr;
  const int status = ::getaddrinfo(
      everywhere ? nullptr : listen.constData(), service.constData(), &hints, &found);
  if (status != 0 || !found) {
    m_error = QString::fromLocal8Bit(::gai_strerror(status));
    return;
  }
  m_fd = ::socket(found->ai_family, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  // On failure m_fd stays -1, so localAddress, listen, send and readTurn all return early, and
  // m_error holds the system's reason.
  if (m_fd < 0 || ::bind(m_fd, found->ai_addr, found->ai_addrlen) != 0) {
    m_error = QString::fromLocal8Bit(std::strerror(errno));
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
  }
  ::freeaddrinfo(found);
}

OscControlPort::~OscControlPort() {
  delete m_notifier;
  if (m_fd >= 0) ::close(m_fd);
}

QString OscControlPort::localAddress() const {
  sockaddr_storage local {};
  socklen_t length = sizeof local;
  if (m_fd < 0 || ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&local), &length) != 0)
    return QString();
  return os::describeAddress(local);
}

void OscControlPort::listen(Handler handler) {
  m_handler = std::move(handler);
  // Each call replaces the handler, but the notifier is created only once.
  if (m_fd < 0 || m_notifier) return;
  m_notifier = new QSocketNotifier(m_fd, QSocketNotifier::Read);
  connect(m_notifier, &QSocketNotifier::activated, this, &OscControlPort::readTurn);
}

bool OscControlPort::isOwnAddress(const OscEndpoint& to) const {
  sockaddr_storage local {};
  socklen_t length = sizeof local;
  // When the bound address cannot be read, the destination counts as ours and nothing is sent.
  if (::getsockname(m_fd, reinterpret_cast<sockaddr*>(&local), &length) != 0) return true;
  if (os::portOf(to.address) != os::portOf(local)) return false;
  // The port is ours: the address is ours when it is the bound one, a loopback address, or,
  // bound to every interface, the address of any of them.
  if (sameHost(to.address, local) || to.isLoopback()) return true;
  return isWildcard(local) && isLocalInterface(to.address);
}

void OscControlPort::send(const OscEndpoint& to, const OscMessage& message) {
  // A length of 0 marks an endpoint whose address was never filled in.
  if (m_fd < 0 || to.length == 0) return;
  if (isOwnAddress(to)) {
    ++m_sendsToSelf;
    return;
  }
  const QByteArray packet = message.encode();
  if (packet.isEmpty()) return;
  // Never waits: a reply the system cannot take now is lost, as UDP may lose it anyway.
  ::sendto(m_fd, packet.constData(), static_cast<size_t>(packet.size()),
      MSG_DONTWAIT | MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&to.address), to.length);
}

void OscControlPort::readTurn() {
  if (m_fd < 0) return;
  for (int i = 0; i < kMessagesPerTurn; ++i) {
    // Restored to full size on each pass, because the previous datagram truncated the buffer.
    m_packet.resize(kMaxPacketBytes + 1);
    OscEndpoint sender;
    // recvfrom() overwrites the length, so it is set afresh for each datagram.
    sender.length = sizeof sender.address;
    const ssize_t size = ::recvfrom(m_fd, m_packet.data(), static_cast<size_t>(kMaxPacketBytes), 0,
        reinterpret_cast<sockaddr*>(&sender.address), &sender.length);
    // Any error ends the turn this way, EAGAIN (socket empty) included.
    if (size < 0) {
      // Drained: the notifier says when more comes.
      m_notifier->setEnabled(true);
      return;
    }
    m_packet.truncate(size);
    // The 8 bytes of "#bundle" with its terminating zero, as a bundle starts.
    if (m_packet.startsWith(QByteArray("#bundle", 8))) {
      ++m_bundles;
      continue;
    }
    const std::optional<OscMessage> message = OscMessage::decode(m_packet);
    if (!message) {
      ++m_malformed;
      continue;
    }
    ++m_messages;
    // Without a handler, messages are still read and counted.
    if (m_handler) m_handler(*message, sender);
  }
  // More may wait: the rest is read at the next turn, after the window had its own. Until then
  // the notifier is quiet; it would otherwise start turns of its own beside this one.
  m_notifier->setEnabled(false);
  // The timer's interval of 0 runs the next turn once the event loop has handled what is already
  // pending.
  m_nextTurn.start();
}
