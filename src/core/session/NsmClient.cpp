/*
 * Joins an NSM session manager over OSC through liblo: the constructor reads the manager's
 * address, opens a socket of the same protocol and registers four handlers that share one Impl as
 * their user data. announceAndWaitForOpen sends the announce and polls that socket until a handler
 * sets the "open" or "refused" flag, or the deadline passes. replyOpen answers the open, and
 * listen then hands the socket to a QSocketNotifier so that later "save" and "open" messages are
 * read in the Qt event loop. The calls are meant to come in that order: announce, then reply, then
 * listen.
 */
#include "session/NsmClient.h"

#include "base/uRes.h"

#include <QDeadlineTimer>
#include <QSocketNotifier>
#include <algorithm>
#include <lo/lo.h>
#include <unistd.h>

namespace {

// OSC arguments are aligned to 4 bytes only: a string is read from the argument's bytes rather
// than through the 8-byte-aligned union.
const char* oscString(const lo_arg* argument) {
  return reinterpret_cast<const char*>(argument);
}
constexpr int kApiMajor = 1;
constexpr int kApiMinor = 2;
constexpr int kErrGeneral = -1;
constexpr int kErrNotNow = -8;
const char* const kAnnounce = "/nsm/server/announce";
const char* const kOpen = "/nsm/client/open";
const char* const kSave = "/nsm/client/save";
} // namespace

// State shared between the client and the static liblo callbacks, which receive it as their
// user-data pointer. The flags are set only by the handlers and read by announceAndWaitForOpen.
struct NsmClient::Impl {
  lo_address manager = nullptr;
  lo_server server = nullptr;
  QSocketNotifier* notifier = nullptr;
  bool announced = false;
  bool refused = false;
  bool opened = false;
  OpenRequest open;
  std::function<QString()> save;

  // "/reply" and "/error" are registered with no type filter, so the first argument's type is
  // checked here. argc is tested first, so types[0] is never read for a message without arguments.
  static bool about(const char* command, const char* types, lo_arg** argv, int argc) {
    return argc >= 1 && types[0] == 's' && QByteArray(oscString(argv[0])) == command;
  }
  // A reply whose first argument names the announce only records that the manager answered.
  // Returning 0 tells liblo the message was handled.
  static int onReply(
      const char*, const char* types, lo_arg** argv, int argc, lo_message, void* self) {
    auto* d = static_cast<Impl*>(self);
    if (about(kAnnounce, types, argv, argc)) d->announced = true;
    return 0;
  }
  // An error naming the announce ends the wait in announceAndWaitForOpen without an open request.
  static int onError(
      const char*, const char* types, lo_arg** argv, int argc, lo_message, void* self) {
    auto* d = static_cast<Impl*>(self);
    if (about(kAnnounce, types, argv, argc)) d->refused = true;
    return 0;
  }
  // Registered with "sss", so argv always holds three strings here: path, display name and client
  // id, in that order.
  static int onOpen(const char*, const char*, lo_arg** argv, int, lo_message, void* self) {
    auto* d = static_cast<Impl*>(self);
    // Only the first open is kept. Any later one is answered with an error, and the request
    // already stored is left unchanged.
    if (d->opened) {
      // Switching sessions in a running program is not offered: the manager restarts it.
      d->send("/error", "sis", kOpen, kErrNotNow, "Jinglerack cannot switch sessions");
      return 0;
    }
    d->opened = true;
    d->open = { QString::fromUtf8(oscString(argv[0])), QString::fromUtf8(oscString(argv[1])),
      QString::fromUtf8(oscString(argv[2])) };
    return 0;
  }
  // With no save handler installed, the empty failure text makes the save report success.
  static int onSave(const char*, const char*, lo_arg**, int, lo_message, void* self) {
    auto* d = static_cast<Impl*>(self);
    const QString failure = d->save ? d->save() : QString();
    if (failure.isEmpty())
      d->send("/reply", "ss", kSave, "OK");
    else
      d->send("/error", "sis", kSave, kErrGeneral, failure.toUtf8().constData());
    return 0;
  }

  // Sent from the server's own socket, so the manager's answers come back to the port this client
  // listens on.
  template <class... Args> void send(const char* path, const char* types, Args... args) {
    lo_send_from(manager, server, LO_TT_IMMEDIATE, path, types, args...);
  }
};

// An unset or empty NSM_URL gives null, which means the program runs outside any session.
std::unique_ptr<NsmClient> NsmClient::fromEnvironment() {
  const QString url = qEnvironmentVariable("NSM_URL");
  if (url.isEmpty()) return nullptr;
  return std::make_unique<NsmClient>(url);
}

NsmClient::NsmClient(const QString& managerUrl, QObject* parent)
    : QObject(parent), d(std::make_unique<Impl>()) {
  // If the URL cannot be parsed, manager stays null. isValid then reports false, and
  // announceAndWaitForOpen returns at once.
  d->manager = lo_address_new_from_url(managerUrl.toUtf8().constData());
  if (!d->manager) {
    m_error = uRes::kNsmBadUrl.arg(managerUrl);
    return;
  }
  // The manager answers to the address the messages come from: one socket for both ways.
  d->server = lo_server_new_with_proto(nullptr, lo_address_get_protocol(d->manager), nullptr);
  if (!d->server) {
    m_error = uRes::kNsmNoSocket;
    return;
  }
  // Each handler receives d.get(), so Impl must outlive the server, and it does, since the server
  // is freed in the destructor.
  lo_server_add_method(d->server, "/reply", nullptr, &Impl::onReply, d.get());
  lo_server_add_method(d->server, "/error", nullptr, &Impl::onError, d.get());
  lo_server_add_method(d->server, kOpen, "sss", &Impl::onOpen, d.get());
  lo_server_add_method(d->server, kSave, "", &Impl::onSave, d.get());
}

// The notifier is deleted before the server frees its socket, so it never watches a closed
// descriptor.
NsmClient::~NsmClient() {
  delete d->notifier;
  if (d->server) lo_server_free(d->server);
  if (d->manager) lo_address_free(d->manager);
}

bool NsmClient::isValid() const {
  return d->manager && d->server;
}

std::optional<NsmClient::OpenRequest> NsmClient::announceAndWaitForOpen(
    const QString& executableName, int timeoutMs) {
  if (!isValid()) return std::nullopt;
  // The announce arguments are the application name, an empty capability list, the executable
  // name, the API version 1.2 and the process id.
  d->send(kAnnounce, "sssiii", uRes::kAppName.toUtf8().constData(), "",
      executableName.toUtf8().constData(), kApiMajor, kApiMinor, static_cast<int>(::getpid()));
  const QDeadlineTimer deadline(timeoutMs);
  // Each wait lasts at most 50 ms, so the flags and the deadline are checked often. For example,
  // with 120 ms left the call waits 50 ms; with 30 ms left it waits 30.
  while (!d->opened && !d->refused && !deadline.hasExpired())
    lo_server_recv_noblock(
        d->server, static_cast<int>(std::min<qint64>(deadline.remainingTime(), 50)));
  // An open that arrived wins over a refusal seen in the same wait.
  if (d->opened) return d->open;
  m_error = d->refused ? uRes::kNsmRefused : uRes::kNsmNoOpen;
  return std::nullopt;
}

void NsmClient::replyOpen(const QString& failure) {
  if (failure.isEmpty())
    d->send("/reply", "ss", kOpen, "OK");
  else
    d->send("/error", "sis", kOpen, kErrGeneral, failure.toUtf8().constData());
}

// The save handler is replaced on every call, even when the client is invalid or already
// listening; the notifier is created only once.
void NsmClient::listen(std::function<QString()> saveHandler) {
  d->save = std::move(saveHandler);
  if (!isValid() || d->notifier) return;
  d->notifier = new QSocketNotifier(lo_server_get_socket_fd(d->server), QSocketNotifier::Read);
  connect(d->notifier, &QSocketNotifier::activated, this, [this] {
    // All pending messages are drained, because one activation may stand for several datagrams.
    while (lo_server_recv_noblock(d->server, 0) > 0) { }
  });
}
