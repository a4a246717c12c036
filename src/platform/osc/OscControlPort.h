#pragma once
// The OSC control port: a UDP socket where show-control consoles and remotes send commands.
// It is bound to one address (the loopback unless the settings say otherwise, "*" for every
// interface) and reads, decodes and hands over one message at a time; what a message means is
// decided elsewhere. Bundles and packets that do not decode are counted and dropped, never
// acted on; at most kMessagesPerTurn messages are read per turn of the event loop, so that a
// flood leaves the window free, and a flood beyond what the socket buffers is lost there.
// The port never sends to its own address and port: a reply addressed there would be read back
// as a message and answered again, for ever.
#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QVariant>
#include <functional>
#include <optional>
#include <sys/socket.h>

// Who sent a message: replies go back to that address and port.
struct OscEndpoint {
  sockaddr_storage address {};
  socklen_t length = 0;
  QString text() const; // "127.0.0.1:40000"
  // The same host at another port (a client that reads its replies on a port of its own).
  OscEndpoint atPort(quint16 port) const;
  bool operator==(const OscEndpoint& other) const;
  // 127.0.0.0/8 or ::1 (or ::ffff:127.x.y.z): a program on this machine.
  bool isLoopback() const;
  // The host part alone, "10.0.0.7": what a remote peer is known by (it may send from any port).
  QString hostText() const;
};

// A decoded message. Arguments: 'i' and 'h' as qint64, 'f' and 'd' as double, 's' and 'S' as
// QString; any other type tag gives an invalid QVariant (the tag stays in types).
struct OscMessage {
  QByteArray path;
  QByteArray types;
  QList<QVariant> args;

  // Only types 'i', 'f' and 's' are written.
  QByteArray encode() const;
  static std::optional<OscMessage> decode(const QByteArray& packet);
};

class QSocketNotifier;

class OscControlPort : public QObject {
  Q_OBJECT
 public:
  static constexpr int kMessagesPerTurn = 64;
  static constexpr qsizetype kMaxPacketBytes = 65535;

  // listen: an IPv4 or IPv6 address, or "*" for every interface; port 1 … 65535.
  OscControlPort(const QByteArray& listen, quint16 port, QObject* parent = nullptr);
  ~OscControlPort() override;

  bool isOpen() const { return m_fd >= 0; }
  const QString& error() const { return m_error; } // why it could not be opened
  QString localAddress() const;

  using Handler = std::function<void(const OscMessage& message, const OscEndpoint& sender)>;
  // Messages are read in the event loop from now on.
  void listen(Handler handler);
  void send(const OscEndpoint& to, const OscMessage& message);

  int droppedBundles() const { return m_bundles; }
  int malformedPackets() const { return m_malformed; }
  int messagesRead() const { return m_messages; }
  // Sends refused because they were addressed to this very port.
  int sendsToSelfRefused() const { return m_sendsToSelf; }

 private:
  void readTurn();
  bool isOwnAddress(const OscEndpoint& to) const;

  int m_fd = -1;
  QString m_error;
  Handler m_handler;
  QSocketNotifier* m_notifier = nullptr;
  QByteArray m_packet; // the buffer of the datagram being read, kept between reads
  // The next read turn while a flood lasts; the notifier is off meanwhile, so that one turn at
  // most is ever pending (a notifier and a turn each arming more turns would multiply them).
  QTimer m_nextTurn;
  int m_bundles = 0;
  int m_malformed = 0;
  int m_messages = 0;
  int m_sendsToSelf = 0;
};
