// The program as the client of a session manager that sends anything: the fuzzer plays the
// manager on the loopback, over UDP or TCP as NSM_URL may say. The input's first byte picks
// what is fuzzed; the rest is an OSC stream as TCP carries it (each message after its length
// in four bytes, big-endian), cut into datagrams by those lengths over UDP:
//   bit 0 clear: UDP, set: TCP;
//   bit 1 set: the rest is NSM_URL's text instead, read and refused without a socket;
//   bit 2 set: the program fails to open the session it was given.
// The messages arrive before the announce, so that those up to "open" are taken while the
// program waits for it and the rest once it listens.
#include "FuzzSupport.h"
#include "osc/NsmClient.h"
#include "osc/OscUrl.h"
#include "session/NsmSession.h"

#include <QCoreApplication>
#include <arpa/inet.h>
#include <cstdlib>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

struct Manager {
  quint16 udpPort = 0;
  int udp = fuzz::loopbackSocket(SOCK_DGRAM, udpPort);
  quint16 tcpPort = 0;
  int tcp = fuzz::loopbackSocket(SOCK_STREAM, tcpPort);
};

void drain(int fd) {
  char bytes[70000];
  while (::recv(fd, bytes, sizeof bytes, MSG_DONTWAIT) > 0) { }
}

// The datagrams of an OSC stream; a length past the end takes what is left.
std::vector<QByteArray> datagramsOf(const QByteArray& stream) {
  std::vector<QByteArray> datagrams;
  qsizetype at = 0;
  while (at + 4 <= stream.size()) {
    uint32_t length = 0;
    std::memcpy(&length, stream.constData() + at, 4);
    at += 4;
    const qsizetype taken = std::min<qsizetype>(ntohl(length), stream.size() - at);
    datagrams.push_back(stream.mid(at, taken));
    at += taken;
  }
  return datagrams;
}

void sendDatagrams(const Manager& manager, const NsmClient& client, const QByteArray& stream) {
  const QString local = client.localAddress();
  sockaddr_in to {};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  to.sin_port = htons(quint16(local.mid(local.lastIndexOf(u':') + 1).toUInt()));
  for (const QByteArray& datagram : datagramsOf(stream))
    ::sendto(manager.udp, datagram.constData(), size_t(datagram.size()), 0,
        reinterpret_cast<const sockaddr*>(&to), sizeof to);
}

void readUrl(const QByteArray& text) {
  if (OscUrl::parse(text)) return; // a valid address would be resolved and written to
  const NsmClient client(text);
  if (client.isValid()) std::abort();
  (void)NsmFailureText(client, text);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const Manager manager;
  if (size == 0) return 0;
  const bool tcp = data[0] & 1;
  const QByteArray stream = fuzz::viewOf(data + 1, size - 1);
  if (data[0] & 2) {
    readUrl(stream);
    return 0;
  }

  const QByteArray url = QByteArray(tcp ? "osc.tcp" : "osc.udp")
      + "://127.0.0.1:" + QByteArray::number(tcp ? manager.tcpPort : manager.udpPort) + "/";
  NsmClient client(url);
  if (!client.isValid()) std::abort();
  int connection = -1;
  if (tcp) {
    connection = ::accept4(manager.tcp, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) std::abort();
    if (!stream.isEmpty()) (void)::send(connection, stream.constData(), size_t(stream.size()), 0);
  } else {
    sendDatagrams(manager, client, stream);
  }

  if (!stream.isEmpty()) {
    // One look at what came, then the wait ends as a close signal would end it.
    int looks = 0;
    const auto open = client.announceAndWaitForOpen(
        "Jinglerack", "jinglerack", 5000, [&] { return looks++ > 0; });
    if (open) client.replyOpen(data[0] & 4 ? QStringLiteral("dossier interdit") : QString());
  }
  int saves = 0;
  client.listen([&] { return ++saves % 2 ? QString() : QStringLiteral("disque plein"); });
  for (int turn = 0; turn < 4 + stream.size() / 64; ++turn)
    QCoreApplication::processEvents();

  drain(tcp ? connection : manager.udp);
  if (connection >= 0) ::close(connection);
  return 0;
}
