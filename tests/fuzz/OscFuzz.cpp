// The OSC control port on any datagram: a console, a phone app or anything on the network may
// write to it. The decoder gives a message or nothing; what a message means is then decided
// by the real OscControl over a real card wall, the datagram arriving through the loopback.
#include "FuzzSupport.h"
#include "cards/CardSet.h"
#include "osc/OscControlPort.h"
#include "triggers/OscControl.h"

#include <QCoreApplication>
#include <arpa/inet.h>
#include <cstdlib>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

struct Console {
  quint16 replyPort = 0;
  // Sends the datagrams and hears the replies.
  int fd = fuzz::loopbackSocket(SOCK_DGRAM | SOCK_NONBLOCK, replyPort);
  std::unique_ptr<OscControlPort> port;
  sockaddr_in portAddress {};
  CardSet cards;
  std::unique_ptr<OscControl> control;
  int fired = 0;

  Console() {
    quint16 free = 0;
    ::close(fuzz::loopbackSocket(SOCK_DGRAM, free));
    port = std::make_unique<OscControlPort>("127.0.0.1", free);
    if (!port->isOpen()) std::abort();
    portAddress.sin_family = AF_INET;
    portAddress.sin_port = htons(free);
    portAddress.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    for (const char* name : { "Générique", "Applause", "" })
      cards.lstCards.append()->setCaption(QString::fromUtf8(name));
    OscControl::Actions actions;
    actions.fire = [this](int position) {
      if (position < 0 || position >= cards.lstCards.count()) std::abort();
      ++fired;
    };
    actions.stop = [] {};
    actions.state = [this] { return OscControl::State { fired % 2 == 1, 1, "Applause", 1.5 }; };
    control = std::make_unique<OscControl>(*port, cards.lstCards, actions);
  }

  // A message that asks for its replies at a port of the sender's choice is only decoded: the
  // fuzzer must not write to other programs' ports on this machine.
  bool repliesElsewhere(const OscMessage& message) const {
    if (message.types != "i" || !message.path.startsWith("/jinglerack/")) return false;
    const qint64 asked = message.args.value(0).toLongLong();
    return asked >= 1 && asked <= 65535 && asked != replyPort;
  }

  void deliver(const QByteArray& datagram) {
    ::sendto(fd, datagram.constData(), size_t(datagram.size()), 0,
        reinterpret_cast<const sockaddr*>(&portAddress), sizeof portAddress);
    // The datagram is in the port's socket already: one turn reads it, a second runs what
    // the first left for later.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    char reply[70000];
    while (::recv(fd, reply, sizeof reply, MSG_DONTWAIT) >= 0) { }
  }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Console* console = new Console;
  const QByteArray packet = fuzz::viewOf(data, size);
  const std::optional<OscMessage> message = OscMessage::decode(packet);
  if (message) {
    (void)message->encode();
    if (console->repliesElsewhere(*message)) return 0;
  }
  if (size <= size_t(OscControlPort::kMaxPacketBytes)) console->deliver(QByteArray(packet));
  return 0;
}
