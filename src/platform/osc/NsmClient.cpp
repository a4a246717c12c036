/*
 * Speaks the client side of the session protocol through one OscPeerSocket. announceAndWaitForOpen
 * polls the socket itself, before any event loop runs, until "open" arrives, the announce is
 * refused, the deadline passes or stop() turns true. replyOpen answers that "open", and listen
 * then hands reading to a QSocketNotifier whose turns read a bounded number of messages. Impl
 * holds the shared state: the handshake's stage, the request received, the save handler, and the
 * counts of strangers and bundles. Messages are built and parsed with liblo, and the buffer liblo
 * serialises into is released with free().
 */
#include "osc/NsmClient.h"

#include "osc/OscPeerSocket.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QSocketNotifier>
#include <QTimer>
#include <algorithm>
#include <cstdlib>
#include <lo/lo.h>
#include <poll.h>
#include <unistd.h>
#include <utility>

namespace {

// The protocol version sent in the announce, and the codes of the "/error" replies: a general
// failure, and an "open" that cannot be honoured now.
constexpr int kApiMajor = 1;
constexpr int kApiMinor = 2;
constexpr int kErrGeneral = -1;
constexpr int kErrNotNow = -8;
const char* const kAnnounce = "/nsm/server/announce";
const char* const kOpen = "/nsm/client/open";
const char* const kSave = "/nsm/client/save";

// OSC arguments are aligned to 4 bytes only: a string is read from the argument's bytes rather
// than through the 8-byte-aligned union.
const char* oscString(lo_arg* const* argv, int index) {
  // The text lives in the parsed lo_message, so handle() copies it into a QString before
  // lo_message_free().
  return reinterpret_cast<const char*>(argv[index]);
}

} // namespace

struct NsmClient::Impl {
  NsmClient* owner = nullptr;
  std::unique_ptr<OscPeerSocket> socket;

  enum class Stage { Idle, Announcing, Opened };
  Stage stage = Stage::Idle;
  // Set by an "/error" that answers the announce; it ends the wait with Failure::Refused.
  bool refused = false;
  OpenRequest open;
  bool listening = false;
  std::function<QString()> save;
  QSocketNotifier* notifier = nullptr;
  QByteArray message; // the one being read, its buffer kept between reads

  // strangers and bundles count for the whole life of the client; strangersUnsaid counts only
  // since the last strangersIgnored signal, and lastStrangerLine times that signal.
  int strangers = 0;
  int bundles = 0;
  int strangersUnsaid = 0;
  QElapsedTimer lastStrangerLine;

  ~Impl() { delete notifier; }

  // The argument list must match `types` letter for letter ("sis" takes a string, an int and a
  // string). Nothing is sent without an open socket or when serialisation fails.
  template <class... Args> void send(const char* path, const char* types, Args... args) {
    if (!socket || !socket->isOpen()) return;
    lo_message built = lo_message_new();
    lo_message_add(built, types, args...);
    size_t size = 0;
    void* bytes = lo_message_serialise(built, path, nullptr, &size);
    lo_message_free(built);
    if (!bytes) return;
    socket->send(static_cast<const char*>(bytes), size);
    ::free(bytes);
  }

  void noteStranger(const QString& sender) {
    ++strangers;
    ++strangersUnsaid;
    // Three strangers at 0, 200 and 500 ms, then one at 1200 ms: the first signals a count of 1,
    // the next two only add up, and the fourth signals a count of 3.
    if (lastStrangerLine.isValid() && lastStrangerLine.elapsed() < 1000) return;
    lastStrangerLine.start();
    const int count = std::exchange(strangersUnsaid, 0);
    emit owner->strangersIgnored(sender, count);
  }

  // Nothing ends the current reading loop (no message there, or the connection closed); Save is
  // counted separately so that a turn can stop after its saves.
  enum class Got { Nothing, Message, Save };

  // The manager's connection ended: its socket is closed, and the notifier that watched it goes
  // (once its own signal has returned), or the event loop would be woken for ever.
  void connectionLost() {
    if (notifier) {
      notifier->setEnabled(false);
      notifier->deleteLater();
      notifier = nullptr;
    }
    emit owner->sessionLost();
  }

  // Reads one message if one is there and handles it.
  Got receiveOne() {
    if (!socket) return Got::Nothing;
    QString sender;
    switch (socket->receive(message, sender)) {
    case OscPeerSocket::Read::Nothing:
      return Got::Nothing;
    case OscPeerSocket::Read::Stranger:
      noteStranger(sender);
      return Got::Message;
    case OscPeerSocket::Read::Bundle:
      ++bundles;
      return Got::Message;
    // Reported as Nothing so that both reading loops stop on a closed connection.
    case OscPeerSocket::Read::Closed:
      connectionLost();
      return Got::Nothing;
    case OscPeerSocket::Read::Message:
      break;
    }
    return handle();
  }

  Got handle() {
    int result = 0;
    lo_message parsed
        = lo_message_deserialise(message.data(), static_cast<size_t>(message.size()), &result);
    // A packet liblo rejects still counts as a message read, so the loop goes on to the next one.
    if (!parsed) return Got::Message;
    // The path is the message's first string, checked by the deserialisation.
    const QByteArray path(message.constData());
    const QByteArray types(lo_message_get_types(parsed));
    lo_arg** argv = lo_message_get_argv(parsed);
    Got got = Got::Message;
    // The first argument of a "/reply" or "/error" names the path being answered; only answers
    // about the announce matter here.
    const bool aboutAnnounce = types.startsWith('s') && qstrcmp(oscString(argv, 0), kAnnounce) == 0;
    if (path == "/reply" || path == "/error") {
      // Answers count only while the announce waits for them.
      if (stage == Stage::Announcing && aboutAnnounce && path == "/error") refused = true;
    } else if (path == kOpen && types == "sss") {
      // In Idle, after the wait has given up, an "open" is ignored without an answer.
      if (stage == Stage::Announcing) {
        stage = Stage::Opened;
        open = { QString::fromUtf8(oscString(argv, 0)), QString::fromUtf8(oscString(argv, 1)),
          QString::fromUtf8(oscString(argv, 2)) };
      } else if (stage == Stage::Opened) {
        // Switching sessions in a running program is not offered: the manager restarts it.
        send("/error", "sis", kOpen, kErrNotNow, "Jinglerack cannot switch sessions");
      }
    } else if (path == kSave && types.isEmpty() && listening) {
      // With no handler given, the save is answered "OK" without anything being written.
      const QString failure = save ? save() : QString();
      if (failure.isEmpty())
        send("/reply", "ss", kSave, "OK");
      else
        send("/error", "sis", kSave, kErrGeneral, failure.toUtf8().constData());
      // Counts as a save whether it succeeded or failed.
      got = Got::Save;
    }
    // Freed only after every oscString() use above, whose pointers lead into it.
    lo_message_free(parsed);
    return got;
  }

  // With kMessagesPerTurn at 16 and kSavesPerTurn at 1, a turn ends after 16 messages or at its
  // first save, whichever comes first.
  void handleOneTurn() {
    int saves = 0;
    for (int i = 0; i < kMessagesPerTurn; ++i) {
      const Got got = receiveOne();
      if (got == Got::Nothing) break;
      if (got == Got::Save && ++saves >= kSavesPerTurn) break;
    }
    // Over TCP whole messages may wait in our own buffer while the socket has nothing new.
    if (socket && socket->messageWaiting())
      QTimer::singleShot(0, owner, [this] { handleOneTurn(); });
  }
};

// A bad URL leaves the socket null, so isValid() is false and every later call returns early;
// failure() says which step failed.
NsmClient::NsmClient(const QByteArray& managerUrl, QObject* parent)
    : QObject(parent), d(std::make_unique<Impl>()) {
  d->owner = this;
  const std::optional<OscUrl> url = OscUrl::parse(managerUrl);
  if (!url) {
    m_failure = Failure::BadUrl;
    return;
  }
  d->socket = std::make_unique<OscPeerSocket>(*url);
  if (!d->socket->isOpen()) {
    m_failure = Failure::NoSocket;
    m_socketError = d->socket->error();
  }
}

NsmClient::~NsmClient() = default;

bool NsmClient::isValid() const {
  return d->socket && d->socket->isOpen();
}

QString NsmClient::localAddress() const {
  return d->socket ? d->socket->localAddress() : QString();
}

std::optional<NsmClient::OpenRequest> NsmClient::announceAndWaitForOpen(
    const QString& applicationName, const QString& executableName, int timeoutMs,
    const std::function<bool()>& stop) {
  if (!isValid()) return std::nullopt;
  // Set before the announce leaves, so that an answer read in the loop below already counts.
  d->stage = Impl::Stage::Announcing;
  // The empty string is the capabilities argument; the process id ends the announce.
  d->send(kAnnounce, "sssiii", applicationName.toUtf8().constData(), "",
      executableName.toUtf8().constData(), kApiMajor, kApiMinor, static_cast<int>(::getpid()));
  const QDeadlineTimer deadline(timeoutMs);
  const auto waiting = [&] { return d->stage == Impl::Stage::Announcing && !d->refused; };
  while (waiting() && !deadline.hasExpired() && isValid()) {
    if (stop && stop()) break;
    pollfd readable { d->socket->fd(), POLLIN, 0 };
    // Slices of at most 50 ms keep stop() checked that often: with 120 ms left, polls of 50, 50
    // and 20 ms.
    const int slice = static_cast<int>(std::min<qint64>(deadline.remainingTime(), 50));
    // messageWaiting() covers whole messages already buffered, which poll() cannot see on the
    // descriptor.
    if (::poll(&readable, 1, slice) == 1 || d->socket->messageWaiting())
      while (waiting() && !deadline.hasExpired() && d->receiveOne() != Impl::Got::Nothing) { }
  }
  // An "open" that arrived wins even when stop() turned true afterwards.
  if (d->stage == Impl::Stage::Opened) return d->open;
  // Back to Idle, so that an "open" arriving later is ignored.
  d->stage = Impl::Stage::Idle;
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

void NsmClient::listen(std::function<QString()> saveHandler) {
  d->save = std::move(saveHandler);
  d->listening = true;
  if (!isValid() || d->notifier) return;
  // Without a parent: Impl's destructor deletes it, or connectionLost() hands it to deleteLater().
  d->notifier = new QSocketNotifier(d->socket->fd(), QSocketNotifier::Read);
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
