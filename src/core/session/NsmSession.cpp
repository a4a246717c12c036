/*
 * Turns NSM_URL into the program's start-up state. StartNsmSession builds an NsmClient, wires its
 * log signals, announces and waits for "open", then makes the session folder. It returns an
 * NsmStart that holds either the client and folder, an interruption flag, or a one-line notice
 * explaining why the program runs outside the session.
 */
#include "session/NsmSession.h"

#include "base/uRes.h"

#include <QDir>
#include <algorithm>

namespace {

// NSM_URL as the operator may read it: printable ASCII and short, or only its length.
QString shownValue(const QByteArray& value) {
  // A value that is not printable ASCII, or is longer than 120 bytes, is shown only by its length.
  // A 200-byte URL, for example, gives just "200".
  constexpr int kShownBytes = 120;
  const bool printable
      = std::all_of(value.cbegin(), value.cend(), [](char c) { return c >= 0x20 && c < 0x7F; });
  if (!printable || value.size() > kShownBytes) return uRes::kNsmUnreadableValue.arg(value.size());
  return QString::fromLatin1(value);
}

} // namespace

QString NsmFailureText(const NsmClient& client, const QByteArray& nsmUrl) {
  // The None, NoOpen and Stopped cases all fall through to the "no open" text, so the result is
  // never empty.
  switch (client.failure()) {
  case NsmClient::Failure::BadUrl:
    return uRes::kNsmBadUrl.arg(shownValue(nsmUrl));
  case NsmClient::Failure::NoSocket:
    return uRes::kNsmNoSocket.arg(client.socketError());
  case NsmClient::Failure::Refused:
    return uRes::kNsmRefused;
  case NsmClient::Failure::None:
  case NsmClient::Failure::NoOpen:
  case NsmClient::Failure::Stopped:
    break;
  }
  return uRes::kNsmNoOpen;
}

QString NsmStrangersText(const QString& sender, int count) {
  // The count fills the lowest-numbered placeholder, and the sender fills the next one.
  return uRes::kNsmStrangers.arg(count).arg(sender);
}

NsmStart StartNsmSession(const QByteArray& nsmUrl, const QString& programName, int timeoutMs,
    const std::function<bool()>& stop, const std::function<void(const QString&)>& log) {
  NsmStart start;
  // An empty URL returns the default NsmStart: no client, no notice, not interrupted.
  if (nsmUrl.isEmpty()) return start;
  auto client = std::make_unique<NsmClient>(nsmUrl);
  // Connected before the announce, so strangers and a lost session are logged even during the
  // wait.
  if (log) {
    QObject::connect(client.get(), &NsmClient::strangersIgnored,
        [log](const QString& sender, int count) { log(NsmStrangersText(sender, count)); });
    QObject::connect(client.get(), &NsmClient::sessionLost, [log] { log(uRes::kNsmLost); });
  }
  // An invalid client is never announced. Its failure is then the one the constructor recorded.
  const auto open = client->isValid()
      ? client->announceAndWaitForOpen(uRes::kAppName, programName, timeoutMs, stop)
      : std::nullopt;
  // A stop during the wait is returned as it is, with no notice.
  if (client->failure() == NsmClient::Failure::Stopped) {
    start.interrupted = true;
    return start;
  }
  QString reason;
  if (!open) {
    reason = NsmFailureText(*client, nsmUrl);
  } else if (open->path.isEmpty() || !QDir().mkpath(open->path)) {
    reason = uRes::kNsmCannotCreate.arg(open->path);
    client->replyOpen(reason);
  }
  if (!reason.isEmpty()) {
    start.notice = uRes::kNsmIgnored.arg(reason);
    return start;
  }
  // Only on success does the client move to the caller. On every other path it is destroyed here,
  // which closes its socket.
  start.folder = open->path;
  start.client = std::move(client);
  return start;
}
