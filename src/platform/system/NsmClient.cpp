/*
 * A session-manager client that speaks OSC, either over UDP or over TCP with length-prefixed
 * frames. The constructor parses the URL, resolves the manager's address and opens the socket.
 * announceAndWaitForOpen sends the announce and polls until an open message comes, an error
 * answers the announce, the deadline passes or stop() says so. listen then gives the socket to a
 * QSocketNotifier, so that save requests run the save handler in the event loop. Every incoming
 * message passes through receiveOne and handle, which count and drop messages from other senders
 * and bundles.
 */
#include "system/NsmClient.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QSocketNotifier>
#include <QTimer>
#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <lo/lo.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// The API version sent in the announce; the error codes are sent as the integer argument of /error
// replies.
constexpr int kApiMajor = 1;
constexpr int kApiMinor = 2;
constexpr int kErrGeneral = -1;
constexpr int kErrNotNow = -8;
const char* const kAnnounce = "/nsm/server/announce";
const char* const kOpen = "/nsm/client/open";
const char* const kSave = "/nsm/client/save";
// The largest datagram UDP carries; over TCP a longer frame is no NSM message.
constexpr qsizetype kMaxMessageBytes = 65535;

// OSC arguments are aligned to 4 bytes only: a string is read from the argument's bytes rather
// than through the 8-byte-aligned union.
const char* oscString(lo_arg* const* argv, int index) {
  return reinterpret_cast<const char*>(argv[index]);
}

QString errnoText(int error) {
  return QString::fromLocal8Bit(std::strerror(error));
}

bool isLoopback(const sockaddr_storage& address) {
  if (address.ss_family == AF_INET) {
    const auto& v4 = reinterpret_cast<const sockaddr_in&>(address);
    return (ntohl(v4.sin_addr.s_addr) >> 24) == 127;
  }
  if (address.ss_family == AF_INET6) {
    const auto& v6 = reinterpret_cast<const sockaddr_in6&>(address);
    // An IPv4-mapped IPv6 address counts when its embedded IPv4 part starts with 127; byte 12 is
    // the first byte of that part.
    return IN6_IS_ADDR_LOOPBACK(&v6.sin6_addr)
        || (IN6_IS_ADDR_V4MAPPED(&v6.sin6_addr) && v6.sin6_addr.s6_addr[12] == 127);
  }
  return false;
}

quint16 portOf(const sockaddr_storage& address) {
  if (address.ss_family == AF_INET)
    return ntohs(reinterpret_cast<const sockaddr_in&>(address).sin_port);
  if (address.ss_family == AF_INET6)
    return ntohs(reinterpret_cast<const sockaddr_in6&>(address).sin6_port);
  return 0;
}

// Compares addresses only, not ports; fromManager checks the port on its own.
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

QString describe(const sockaddr_storage& address) {
  // Every family other than AF_INET6 is formatted as IPv4.
  char host[INET6_ADDRSTRLEN] = "?";
  const void* raw = address.ss_family == AF_INET6
      ? static_cast<const void*>(&reinterpret_cast<const sockaddr_in6&>(address).sin6_addr)
      : static_cast<const void*>(&reinterpret_cast<const sockaddr_in&>(address).sin_addr);
  ::inet_ntop(address.ss_family, raw, host, sizeof host);
  return QStringLiteral("%1:%2").arg(QString::fromLatin1(host)).arg(portOf(address));
}

} // namespace

struct NsmClient::Impl {
  NsmClient* owner = nullptr;
  OscUrl url;
  int fd = -1;
  sockaddr_storage manager {};
  // The length of the address chosen from getaddrinfo; it is reused for every bind, connect and
  // sendto.
  socklen_t managerLength = 0;
  // Set only on the UDP path; fromManager then also accepts any loopback sender on the manager's
  // port.
  bool managerOnThisMachine = false;

  enum class Stage { Idle, Announcing, Opened };
  // Idle becomes Announcing when the announce is sent. The first open while announcing makes it
  // Opened, and a wait that ends without one returns it to Idle.
  Stage stage = Stage::Idle;
  bool refused = false;
  OpenRequest open;
  bool listening = false;
  std::function<QString()> save;
  QSocketNotifier* notifier = nullptr;

  // recvfrom never writes the last byte, so the buffer always ends with a zero byte.
  QByteArray datagram = QByteArray(kMaxMessageBytes + 1, '\0');
  QByteArray stream; // TCP bytes not yet cut into messages

  // strangers counts every foreign message, while strangersUnsaid counts those not yet reported;
  // lastStrangerLine spaces the reports.
  int strangers = 0;
  int bundles = 0;
  int strangersUnsaid = 0;
  QElapsedTimer lastStrangerLine;

  ~Impl() {
    delete notifier;
    if (fd >= 0) ::close(fd);
  }

  // ---- The socket ----

  QString resolve() {
    addrinfo hints {};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = url.protocol == OscUrl::Protocol::Udp ? SOCK_DGRAM : SOCK_STREAM;
    // The port is passed as a number, so no service lookup takes place.
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const QByteArray port = QByteArray::number(url.port);
    const int status = ::getaddrinfo(url.host.constData(), port.constData(), &hints, &found);
    if (status != 0 || !found) return QString::fromLocal8Bit(::gai_strerror(status));
    // IPv4 first: managers bind their IPv4 socket by default.
    const addrinfo* chosen = found;
    for (const addrinfo* entry = found; entry; entry = entry->ai_next)
      if (entry->ai_family == AF_INET) {
        chosen = entry;
        break;
      }
    std::memcpy(&manager, chosen->ai_addr, chosen->ai_addrlen);
    managerLength = chosen->ai_addrlen;
    ::freeaddrinfo(found);
    return QString();
  }

  // The address to bind to: the loopback when the manager is on this machine (its address
  // binds here), otherwise the address of the interface the system routes to the manager.
  QString localAddressTowardsManager(sockaddr_storage& local, socklen_t& length) {
    // Binding to the manager's own address, with port 0, succeeds only when that address belongs
    // to this machine; the probe socket exists for this test alone.
    const int probe = ::socket(manager.ss_family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (probe < 0) return errnoText(errno);
    sockaddr_storage asHere = manager;
    if (asHere.ss_family == AF_INET)
      reinterpret_cast<sockaddr_in&>(asHere).sin_port = 0;
    else
      reinterpret_cast<sockaddr_in6&>(asHere).sin6_port = 0;
    managerOnThisMachine = isLoopback(manager)
        || ::bind(probe, reinterpret_cast<const sockaddr*>(&asHere), managerLength) == 0;
    ::close(probe);
    std::memset(&local, 0, sizeof local);
    length = managerLength;
    if (managerOnThisMachine) {
      local.ss_family = manager.ss_family;
      if (manager.ss_family == AF_INET)
        reinterpret_cast<sockaddr_in&>(local).sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      else
        reinterpret_cast<sockaddr_in6&>(local).sin6_addr = in6addr_loopback;
      return QString();
    }
    // Connecting a UDP socket sends nothing; it makes the system choose a route, and getsockname
    // then reports the local address of that route's interface.
    const int route = ::socket(manager.ss_family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (route < 0) return errnoText(errno);
    int error = 0;
    if (::connect(route, reinterpret_cast<const sockaddr*>(&manager), managerLength) != 0
        || ::getsockname(route, reinterpret_cast<sockaddr*>(&local), &length) != 0)
      error = errno;
    ::close(route);
    if (error != 0) return errnoText(error);
    // Port zero lets the later bind pick any free port.
    if (local.ss_family == AF_INET)
      reinterpret_cast<sockaddr_in&>(local).sin_port = 0;
    else
      reinterpret_cast<sockaddr_in6&>(local).sin6_port = 0;
    return QString();
  }

  QString openUdp() {
    sockaddr_storage local {};
    socklen_t length = 0;
    if (QString error = localAddressTowardsManager(local, length); !error.isEmpty()) return error;
    fd = ::socket(manager.ss_family, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return errnoText(errno);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&local), length) != 0) {
      const int error = errno;
      ::close(fd);
      fd = -1;
      return errnoText(error);
    }
    return QString();
  }

  QString openTcp() {
    fd = ::socket(manager.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return errnoText(errno);
    int error = 0;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&manager), managerLength) != 0) {
      error = errno;
      if (error == EINPROGRESS) {
        pollfd waiting { fd, POLLOUT, 0 };
        // Waits up to 2000 ms for the non-blocking connect. A timeout gives ETIMEDOUT; otherwise
        // SO_ERROR says whether the connection succeeded.
        error = ::poll(&waiting, 1, 2000) == 1 ? 0 : ETIMEDOUT;
        socklen_t size = sizeof error;
        if (error == 0) ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size);
      }
    }
    if (error != 0) {
      ::close(fd);
      fd = -1;
      return errnoText(error);
    }
    return QString();
  }

  // ---- Sending ----

  void sendAll(const char* data, size_t size) {
    // Continues after partial sends. On EAGAIN it waits up to 1000 ms for room and returns if none
    // comes; any other error, or a send of zero, also returns with the rest unsent.
    while (size > 0) {
      const ssize_t sent = ::send(fd, data, size, MSG_NOSIGNAL);
      if (sent < 0 && errno == EINTR) continue;
      if (sent < 0 && errno == EAGAIN) {
        pollfd waiting { fd, POLLOUT, 0 };
        if (::poll(&waiting, 1, 1000) != 1) return;
        continue;
      }
      if (sent <= 0) return;
      data += sent;
      size -= static_cast<size_t>(sent);
    }
  }

  // Builds an OSC message with liblo from the type string and arguments. Over UDP it is sent as
  // one datagram to the manager; over TCP it is sent as a 4-byte big-endian length followed by the
  // serialised bytes.
  template <class... Args> void send(const char* path, const char* types, Args... args) {
    if (fd < 0) return;
    lo_message message = lo_message_new();
    lo_message_add(message, types, args...);
    size_t size = 0;
    void* bytes = lo_message_serialise(message, path, nullptr, &size);
    lo_message_free(message);
    if (!bytes) return;
    if (url.protocol == OscUrl::Protocol::Udp) {
      ::sendto(fd, bytes, size, MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&manager),
          managerLength);
    } else {
      const uint32_t length = htonl(static_cast<uint32_t>(size));
      sendAll(reinterpret_cast<const char*>(&length), sizeof length);
      sendAll(static_cast<const char*>(bytes), size);
    }
    ::free(bytes);
  }

  // ---- Receiving ----

  enum class Got { Nothing, Message, Save };

  bool fromManager(const sockaddr_storage& sender) {
    // The port must be the manager's. The host must match too, except that a manager on this
    // machine may answer from any loopback address, since the client bound to the loopback.
    if (portOf(sender) != portOf(manager)) return false;
    return sameHost(sender, manager) || (managerOnThisMachine && isLoopback(sender));
  }

  void noteStranger(const sockaddr_storage& sender) {
    ++strangers;
    ++strangersUnsaid;
    // At most one report per second. Example: a first stranger is reported with count 1; four more
    // within that second only add to strangersUnsaid, and a sixth a second later is reported with
    // count 5.
    if (lastStrangerLine.isValid() && lastStrangerLine.elapsed() < 1000) return;
    lastStrangerLine.start();
    const int count = strangersUnsaid;
    strangersUnsaid = 0;
    emit owner->strangersIgnored(describe(sender), count);
  }

  // Reads one message if one is there and handles it.
  Got receiveOne() {
    if (fd < 0) return Got::Nothing;
    if (url.protocol == OscUrl::Protocol::Tcp) return receiveFromStream();
    sockaddr_storage sender {};
    socklen_t senderLength = sizeof sender;
    const ssize_t size = ::recvfrom(fd, datagram.data(), static_cast<size_t>(kMaxMessageBytes), 0,
        reinterpret_cast<sockaddr*>(&sender), &senderLength);
    // Any error, EAGAIN included, gives Nothing, which ends the caller's reading loop.
    if (size < 0) return Got::Nothing;
    if (!fromManager(sender)) {
      noteStranger(sender);
      // Message rather than Nothing, so the loops go on reading past a foreign datagram.
      return Got::Message;
    }
    return handle(datagram.data(), static_cast<size_t>(size));
  }

  Got receiveFromStream() {
    // Reads at most 4096 bytes per call and stops reading once a largest whole frame is buffered,
    // which keeps stream bounded.
    if (stream.size() < 4 + kMaxMessageBytes) {
      char chunk[4096];
      const ssize_t got = ::recv(fd, chunk, sizeof chunk, 0);
      if (got > 0) stream.append(chunk, got);
    }
    if (stream.size() < 4) return Got::Nothing;
    uint32_t length = 0;
    std::memcpy(&length, stream.constData(), 4);
    length = ntohl(length);
    if (length > kMaxMessageBytes) {
      // Not the framing of an OSC stream: nothing more can be trusted on this connection.
      ::close(fd);
      fd = -1;
      stream.clear();
      return Got::Nothing;
    }
    // The frame is incomplete: its bytes wait in stream for the next call.
    if (stream.size() < 4 + static_cast<qsizetype>(length)) return Got::Nothing;
    QByteArray message = stream.mid(4, length);
    stream.remove(0, 4 + length);
    // A trailing zero, so that reading the path as a C string in handle stops inside the copy.
    message.append('\0');
    return handle(message.data(), length);
  }

  bool messageWaitsInStream() const {
    if (stream.size() < 4) return false;
    uint32_t length = 0;
    std::memcpy(&length, stream.constData(), 4);
    return stream.size() >= 4 + static_cast<qsizetype>(ntohl(length));
  }

  Got handle(char* data, size_t size) {
    // "#bundle" with its terminating zero is 8 bytes long; bundles are counted and dropped
    // unopened.
    if (size >= 8 && std::memcmp(data, "#bundle", 8) == 0) {
      ++bundles;
      return Got::Message;
    }
    int result = 0;
    lo_message message = lo_message_deserialise(data, size, &result);
    // A message that does not decode still counts as Message, so reading goes on.
    if (!message) return Got::Message;
    // The path is the message's first string, checked by the deserialisation.
    const QByteArray path(data);
    const QByteArray types(lo_message_get_types(message));
    lo_arg** argv = lo_message_get_argv(message);
    Got got = Got::Message;
    // Answers name the request they answer in their first string argument, which is how an answer
    // to the announce is recognised.
    const bool aboutAnnounce = types.startsWith('s') && qstrcmp(oscString(argv, 0), kAnnounce) == 0;
    if (path == "/reply" || path == "/error") {
      // Answers count only while the announce waits for them.
      if (stage == Stage::Announcing && aboutAnnounce && path == "/error") refused = true;
    } else if (path == kOpen && types == "sss") {
      // Only the first open while announcing is taken; in Idle an open is ignored without a reply.
      if (stage == Stage::Announcing) {
        stage = Stage::Opened;
        open = { QString::fromUtf8(oscString(argv, 0)), QString::fromUtf8(oscString(argv, 1)),
          QString::fromUtf8(oscString(argv, 2)) };
      } else if (stage == Stage::Opened) {
        // Switching sessions in a running program is not offered: the manager restarts it.
        send("/error", "sis", kOpen, kErrNotNow, "Jinglerack cannot switch sessions");
      }
    } else if (path == kSave && types.isEmpty() && listening) {
      // An empty failure text, or no handler at all, answers OK.
      const QString failure = save ? save() : QString();
      if (failure.isEmpty())
        send("/reply", "ss", kSave, "OK");
      else
        send("/error", "sis", kSave, kErrGeneral, failure.toUtf8().constData());
      got = Got::Save;
    }
    lo_message_free(message);
    return got;
  }

  // Handles at most kMessagesPerTurn messages and kSavesPerTurn saves per call, so a flood of
  // messages cannot hold the event loop; unread data keeps the socket readable, and the notifier
  // calls again.
  void handleOneTurn() {
    int saves = 0;
    for (int i = 0; i < kMessagesPerTurn; ++i) {
      const Got got = receiveOne();
      if (got == Got::Nothing) break;
      if (got == Got::Save && ++saves >= kSavesPerTurn) break;
    }
    // Over TCP whole messages may wait in our own buffer while the socket has nothing new.
    if (messageWaitsInStream()) QTimer::singleShot(0, owner, [this] { handleOneTurn(); });
  }
};

NsmClient::NsmClient(const QByteArray& managerUrl, QObject* parent)
    : QObject(parent), d(std::make_unique<Impl>()) {
  d->owner = this;
  const std::optional<OscUrl> url = OscUrl::parse(managerUrl);
  if (!url) {
    m_failure = Failure::BadUrl;
    return;
  }
  d->url = *url;
  QString error = d->resolve();
  // A resolution error skips opening the socket; either error ends as NoSocket, with the text in
  // m_socketError.
  if (error.isEmpty()) error = url->protocol == OscUrl::Protocol::Udp ? d->openUdp() : d->openTcp();
  if (!error.isEmpty()) {
    m_failure = Failure::NoSocket;
    m_socketError = error;
  }
}

NsmClient::~NsmClient() = default;

bool NsmClient::isValid() const {
  return d->fd >= 0;
}

QString NsmClient::localAddress() const {
  sockaddr_storage local {};
  socklen_t length = sizeof local;
  if (d->fd < 0 || ::getsockname(d->fd, reinterpret_cast<sockaddr*>(&local), &length) != 0)
    return QString();
  return describe(local);
}

std::optional<NsmClient::OpenRequest> NsmClient::announceAndWaitForOpen(
    const QString& applicationName, const QString& executableName, int timeoutMs,
    const std::function<bool()>& stop) {
  if (!isValid()) return std::nullopt;
  d->stage = Impl::Stage::Announcing;
  d->send(kAnnounce, "sssiii", applicationName.toUtf8().constData(), "",
      executableName.toUtf8().constData(), kApiMajor, kApiMinor, static_cast<int>(::getpid()));
  const QDeadlineTimer deadline(timeoutMs);
  // The loop ends on an open, a refusal, the deadline, stop(), or a TCP connection that
  // receiveFromStream closed.
  while (d->stage == Impl::Stage::Announcing && !d->refused && !deadline.hasExpired()) {
    if (stop && stop()) break;
    pollfd waiting { d->fd, POLLIN, 0 };
    // Slices of at most 50 ms, so stop() is asked at least that often.
    const int slice = static_cast<int>(std::min<qint64>(deadline.remainingTime(), 50));
    // Frames already in stream are handled even though poll reports nothing new on the socket.
    if (::poll(&waiting, 1, slice) == 1 || d->messageWaitsInStream())
      while (d->stage == Impl::Stage::Announcing && !d->refused && !deadline.hasExpired()
          && d->receiveOne() != Impl::Got::Nothing) { }
    if (d->fd < 0) break;
  }
  if (d->stage == Impl::Stage::Opened) return d->open;
  // Back to Idle, so an open that arrives late is ignored rather than taken as the answer.
  if (d->stage == Impl::Stage::Announcing) d->stage = Impl::Stage::Idle;
  // stop() is asked once more here; when it answers true, the result is Stopped even after a
  // refusal.
  if (stop && stop())
    m_failure = Failure::Stopped;
  else
    m_failure = d->refused ? Failure::Refused : Failure::NoOpen;
  return std::nullopt;
}

void NsmClient::replyOpen(const QString& failure) {
  if (failure.isEmpty())
    d->send("/reply", "ss", kOpen, "OK");
  else
    d->send("/error", "sis", kOpen, kErrGeneral, failure.toUtf8().constData());
}

// The handler and the flag are set even without a socket; a second call replaces the handler but
// makes no second notifier.
void NsmClient::listen(std::function<QString()> saveHandler) {
  d->save = std::move(saveHandler);
  d->listening = true;
  if (!isValid() || d->notifier) return;
  // The notifier has no parent; Impl's destructor deletes it before it closes the descriptor.
  d->notifier = new QSocketNotifier(d->fd, QSocketNotifier::Read);
  connect(d->notifier, &QSocketNotifier::activated, this, [this] { d->handleOneTurn(); });
  // Messages that came between "open" and now are waiting already.
  QTimer::singleShot(0, this, [this] { d->handleOneTurn(); });
}

int NsmClient::strangerMessages() const {
  return d->strangers;
}

int NsmClient::droppedBundles() const {
  return d->bundles;
}
