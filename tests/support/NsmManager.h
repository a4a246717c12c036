#pragma once
// A session manager played by the test: a real OSC server on a UDP port of this machine,
// speaking the NSM protocol the way nsmd does. It answers an announce with the reply and an
// "open" of the folder it was given, records every message it receives, and sends "save" on
// request. It runs on liblo's own thread, so a client may block while it waits for the answer.
#include <QDeadlineTimer>
#include <QString>
#include <QStringList>
#include <QTest>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <lo/lo.h>
#include <mutex>
#include <vector>

// OSC arguments are aligned to 4 bytes only: they are read from their bytes, not through the
// 8-byte-aligned union.
inline std::int32_t oscInt(const lo_arg* argument) {
  std::int32_t value;
  std::memcpy(&value, argument, sizeof value);
  return value;
}

class NsmManager {
 public:
  struct Message {
    QString path;
    QStringList args; // every argument as text
  };

  // sessionPath: the prefix sent with "open"; refuse: answer the announce with an error;
  // answer false: the announce is only recorded, the test answers with answerAnnounce().
  explicit NsmManager(const QString& sessionPath, bool refuse = false, bool answer = true)
      : m_sessionPath(sessionPath.toUtf8()), m_refuse(refuse), m_answer(answer) {
    m_thread = lo_server_thread_new_with_proto(nullptr, LO_UDP, nullptr);
    lo_server_thread_add_method(m_thread, nullptr, nullptr, &NsmManager::onMessage, this);
    lo_server_thread_start(m_thread);
  }
  ~NsmManager() {
    lo_server_thread_stop(m_thread);
    lo_server_thread_free(m_thread);
    if (m_client) lo_address_free(m_client);
  }

  QString url() const {
    return QStringLiteral("osc.udp://127.0.0.1:%1/").arg(lo_server_thread_get_port(m_thread));
  }

  std::vector<Message> messages() const {
    std::lock_guard lock(m_mutex);
    return m_messages;
  }
  // The first message with that path whose first argument is firstArg (any when empty), waiting
  // for it while the Qt event loop runs.
  bool waitFor(const QString& path, const QString& firstArg, Message* found = nullptr,
      int timeoutMs = 10000) const {
    return QTest::qWaitFor(
        [&] {
          for (const Message& message : messages())
            if (message.path == path && (firstArg.isEmpty() || message.args.value(0) == firstArg)) {
              if (found) *found = message;
              return true;
            }
          return false;
        },
        timeoutMs);
  }

  void sendSave() { sendToClient("/nsm/client/save", ""); }
  void answerAnnounce() {
    sendToClient(
        "/reply", "ssss", "/nsm/server/announce", "Bienvenue", "Test manager", ":server-control:");
    sendToClient("/nsm/client/open", "sss", m_sessionPath.constData(), "Jinglerack", "nJRTEST");
  }
  // A bundle time-tagged far in the future, holding a save, from the manager's own port.
  void sendFutureBundle() {
    const lo_timetag future { 0xF0000000u, 0 };
    lo_bundle bundle = lo_bundle_new(future);
    lo_message save = lo_message_new();
    lo_bundle_add_message(bundle, "/nsm/client/save", save);
    lo_address client;
    {
      std::lock_guard lock(m_mutex);
      client = m_client;
    }
    if (client) lo_send_bundle_from(client, lo_server_thread_get_server(m_thread), bundle);
    lo_bundle_free_recursive(bundle);
  }
  // The client's address as the announce came from it ("osc.udp://127.0.0.1:40000/").
  QByteArray clientUrl() const {
    std::lock_guard lock(m_mutex);
    if (!m_client) return {};
    char* url = lo_address_get_url(m_client);
    const QByteArray text(url);
    ::free(url);
    return text;
  }

 private:
  static int onMessage(const char* path, const char* types, lo_arg** argv, int argc,
      lo_message message, void* self) {
    auto* manager = static_cast<NsmManager*>(self);
    Message received { QString::fromUtf8(path), {} };
    for (int i = 0; i < argc; ++i) {
      switch (types[i]) {
      case 's':
        received.args << QString::fromUtf8(reinterpret_cast<const char*>(argv[i]));
        break;
      case 'i':
        received.args << QString::number(oscInt(argv[i]));
        break;
      default:
        received.args << QStringLiteral("?");
        break;
      }
    }
    if (received.path == QLatin1String("/nsm/server/announce") && !manager->m_answer) {
      const lo_address source = lo_message_get_source(message);
      std::lock_guard lock(manager->m_mutex);
      if (manager->m_client) lo_address_free(manager->m_client);
      manager->m_client
          = lo_address_new(lo_address_get_hostname(source), lo_address_get_port(source));
    } else if (received.path == QLatin1String("/nsm/server/announce")) {
      const lo_address source = lo_message_get_source(message);
      {
        std::lock_guard lock(manager->m_mutex);
        if (manager->m_client) lo_address_free(manager->m_client);
        manager->m_client
            = lo_address_new(lo_address_get_hostname(source), lo_address_get_port(source));
      }
      if (manager->m_refuse) {
        manager->sendToClient("/error", "sis", "/nsm/server/announce", -2, "incompatible");
      } else {
        manager->sendToClient("/reply", "ssss", "/nsm/server/announce", "Bienvenue", "Test manager",
            ":server-control:");
        manager->sendToClient(
            "/nsm/client/open", "sss", manager->m_sessionPath.constData(), "Jinglerack", "nJRTEST");
      }
    }
    std::lock_guard lock(manager->m_mutex);
    manager->m_messages.push_back(received);
    return 0;
  }

  template <class... Args> void sendToClient(const char* path, const char* types, Args... args) {
    lo_address client;
    {
      std::lock_guard lock(m_mutex);
      client = m_client;
    }
    if (client)
      lo_send_from(
          client, lo_server_thread_get_server(m_thread), LO_TT_IMMEDIATE, path, types, args...);
  }

  QByteArray m_sessionPath;
  bool m_refuse;
  bool m_answer;
  lo_server_thread m_thread = nullptr;
  lo_address m_client = nullptr;
  mutable std::mutex m_mutex;
  std::vector<Message> m_messages;
};
