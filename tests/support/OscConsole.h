#pragma once
// A show-control console played by the test: a liblo socket on a port of its own that sends
// OSC messages to the program and collects what comes back. It is read while the test waits,
// on the test's thread, so the program's event loop runs meanwhile.
#include "WaitUntil.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <arpa/inet.h>
#include <cstdint>
#include <cstring>
#include <lo/lo.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

// A UDP port on the loopback that was free a moment ago: for the program's OSC port.
inline int freeUdpPort() {
  const int probe = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in address {};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(probe, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(probe);
  return ntohs(address.sin_port);
}

class OscConsole {
 public:
  struct Message {
    QString path;
    QByteArray types;
    QStringList args; // every argument as text
  };

  explicit OscConsole(int programPort) : m_programPort(programPort) {
    m_server = lo_server_new_with_proto(nullptr, LO_UDP, nullptr);
    lo_server_add_method(m_server, nullptr, nullptr, &OscConsole::onMessage, this);
    m_program = lo_address_new("127.0.0.1", QByteArray::number(programPort).constData());
  }
  ~OscConsole() {
    lo_address_free(m_program);
    lo_server_free(m_server);
  }
  OscConsole(const OscConsole&) = delete;
  OscConsole& operator=(const OscConsole&) = delete;

  int port() const { return lo_server_get_port(m_server); }

  // types: 'i', 'f' and 's' take the next argument; others ('T', 'N'...) take none.
  void send(const QByteArray& path, const QByteArray& types, const QVariantList& args = {}) {
    lo_message message = lo_message_new();
    qsizetype next = 0;
    for (char type : types) {
      switch (type) {
      case 'i':
        lo_message_add_int32(message, args.value(next++).toInt());
        break;
      case 'f':
        lo_message_add_float(message, args.value(next++).toFloat());
        break;
      case 's':
        lo_message_add_string(message, args.value(next++).toString().toUtf8().constData());
        break;
      case 'T':
        lo_message_add_true(message);
        break;
      default:
        lo_message_add_nil(message);
        break;
      }
    }
    lo_send_message_from(m_program, m_server, path.constData(), message);
    lo_message_free(message);
  }

  // Raw bytes from the console's own port (malformed packets, bundles).
  void sendRaw(const QByteArray& bytes) {
    sockaddr_in to {};
    to.sin_family = AF_INET;
    to.sin_port = htons(quint16(m_programPort));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::sendto(lo_server_get_socket_fd(m_server), bytes.constData(), size_t(bytes.size()), 0,
        reinterpret_cast<const sockaddr*>(&to), sizeof to);
  }

  // Reads what came in, without waiting.
  const std::vector<Message>& received() {
    while (lo_server_recv_noblock(m_server, 0) > 0) { }
    return m_received;
  }
  void clear() {
    received();
    m_received.clear();
  }
  // Waits for the first message with that path received since the last clear().
  bool waitFor(const QString& path, Message* found = nullptr, int limitMs = 5000) {
    return waitUntil(
        [&] {
          for (const Message& message : received())
            if (message.path == path) {
              if (found) *found = message;
              return true;
            }
          return false;
        },
        limitMs);
  }

 private:
  static int onMessage(
      const char* path, const char* types, lo_arg** argv, int argc, lo_message, void* self) {
    Message received { QString::fromUtf8(path), QByteArray(types), {} };
    for (int i = 0; i < argc; ++i) {
      // Arguments are aligned to 4 bytes only: read from their bytes.
      if (types[i] == 's') {
        received.args << QString::fromUtf8(reinterpret_cast<const char*>(argv[i]));
      } else if (types[i] == 'i') {
        std::int32_t value;
        std::memcpy(&value, argv[i], sizeof value);
        received.args << QString::number(value);
      } else if (types[i] == 'f') {
        float value;
        std::memcpy(&value, argv[i], sizeof value);
        received.args << QString::number(double(value));
      } else {
        received.args << QStringLiteral("?");
      }
    }
    static_cast<OscConsole*>(self)->m_received.push_back(received);
    return 0;
  }

  int m_programPort;
  lo_server m_server = nullptr;
  lo_address m_program = nullptr;
  std::vector<Message> m_received;
};
