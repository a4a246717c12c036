/*
 * Serves OSC requests arriving on the port: firing a card by 1-based position or by caption,
 * stopping, sending the current state once, and subscribing to it. Requests and the replies they
 * cause go through handle, and every reply or error to a request is charged to the sender's peer
 * in m_budget. A refused charge drops the reply silently. Subscribers are pushed the state by
 * publish, on stateChanged and every kRemainingIntervalMs while a card plays. A subscription
 * lapses after m_subscriptionMs unless it is subscribed again, and dropExpired runs before each
 * count or send.
 */
#include "triggers/OscControl.h"

#include "base/uRes.h"
#include "cardwall/CardWall.h"

#include <algorithm>

namespace {

const QByteArray kFire = "/jinglerack/card/fire";
const QByteArray kStop = "/jinglerack/stop";
const QByteArray kState = "/jinglerack/state";
const QByteArray kSubscribe = "/jinglerack/subscribe";
const QByteArray kUnsubscribe = "/jinglerack/unsubscribe";
const QByteArray kError = "/error";
// What /jinglerack/state replies with: the same path, so a reply reaching us is not a request.
const QByteArray kStateReplyTypes = "isf";
// A path or a name quoted back in an error: enough to recognise it, never a packet's worth.
constexpr qsizetype kQuotedBytes = 200;

// A 250-character name comes back as its first 200 characters plus an ellipsis.
QString quoted(const QString& text) {
  return text.size() > kQuotedBytes ? text.left(kQuotedBytes) + QStringLiteral("…") : text;
}

} // namespace

OscControl::OscControl(
    OscControlPort& port, const cardwall::CardWall& wall, Actions actions, QObject* parent)
    : QObject(parent), m_port(port), m_wall(wall), m_actions(std::move(actions)) {
  // The timer only refreshes the remaining time. publish starts it while something plays and stops
  // it otherwise or when no subscriber is left.
  m_remainingTimer.setInterval(kRemainingIntervalMs);
  connect(&m_remainingTimer, &QTimer::timeout, this, &OscControl::publish);
  m_port.listen(
      [this](const OscMessage& message, const OscEndpoint& sender) { handle(message, sender); });
}

QString OscControl::peerOf(const OscEndpoint& sender) {
  // Loopback senders are told apart by their endpoint's full text, so that several local programs
  // each get their own limits. Remote senders are grouped by host alone.
  return sender.isLoopback() ? sender.text() : sender.hostText();
}

void OscControl::handle(const OscMessage& message, const OscEndpoint& sender) {
  const QByteArray& path = message.path;
  // Messages this module sends itself (/error, and /jinglerack/state with types "isf") are dropped
  // when they come back, so that two instances cannot answer each other forever.
  if (path == kError || (path == kState && message.types == kStateReplyTypes)) return;
  if (path == kFire) {
    fire(message, sender);
  } else if (path == kStop) {
    if (!message.types.isEmpty()) {
      replyError(sender, path, uRes::kOscErrTypes.arg(QStringLiteral("aucun")));
      return;
    }
    if (m_actions.stop) m_actions.stop();
  } else if (path == kState || path == kSubscribe || path == kUnsubscribe) {
    OscEndpoint replyTo = sender;
    if (message.types == "i") {
      const qint64 port = message.args.value(0).toLongLong();
      if (port < 1 || port > 65535) {
        replyError(sender, path, uRes::kOscErrTypes.arg(QStringLiteral("aucun, ou i (port)")));
        return;
      }
      // A reply port is honoured only from a loopback sender. A remote sender's port is checked
      // but its replies still go to its own address, so no third host can be targeted.
      if (sender.isLoopback()) replyTo = sender.atPort(quint16(port));
    } else if (!message.types.isEmpty()) {
      replyError(sender, path, uRes::kOscErrTypes.arg(QStringLiteral("aucun, ou i (port)")));
      return;
    }
    if (path == kState) {
      reply(sender, replyTo, stateMessage(m_actions.state ? m_actions.state() : State()));
    } else if (path == kSubscribe) {
      subscribe(replyTo, sender);
    } else {
      // Removes every subscription to that endpoint. An endpoint that has none is simply ignored,
      // with no error.
      m_subscribers.erase(std::remove_if(m_subscribers.begin(), m_subscribers.end(),
                              [&](const Subscriber& s) { return s.endpoint == replyTo; }),
          m_subscribers.end());
    }
  } else {
    replyError(sender, path, uRes::kOscErrUnknownPath);
  }
}

void OscControl::fire(const OscMessage& message, const OscEndpoint& sender) {
  int position = -1;
  if (message.types == "i") {
    const qint64 asked = message.args.value(0).toLongLong();
    if (asked < 1 || asked > m_wall.count()) {
      replyError(sender, message.path, uRes::kOscErrPosition.arg(asked).arg(m_wall.count()));
      return;
    }
    // The position is 1-based on the wire: 3 becomes index 2. With 5 cards, 0 and 6 are refused.
    position = int(asked - 1);
  } else if (message.types == "s") {
    const QString name = message.args.value(0).toString();
    // Exact, case-sensitive caption match. The first card found wins when several share a caption.
    for (int i = 0; i < m_wall.count() && position < 0; ++i)
      if (m_wall.cardAt(i)->caption() == name) position = i;
    if (position < 0) {
      replyError(sender, message.path, uRes::kOscErrName.arg(quoted(name)));
      return;
    }
  } else {
    replyError(sender, message.path, uRes::kOscErrTypes.arg(QStringLiteral("i ou s")));
    return;
  }
  if (m_actions.fire) m_actions.fire(position);
}

void OscControl::subscribe(const OscEndpoint& subscriber, const OscEndpoint& sender) {
  // Expired subscribers are dropped first so that they count against neither limit.
  dropExpired();
  auto known = std::find_if(m_subscribers.begin(), m_subscribers.end(),
      [&](const Subscriber& s) { return s.endpoint == subscriber; });
  if (known == m_subscribers.end()) {
    const QString peer = peerOf(sender);
    // The per-peer limit is checked before the global one, so a single peer filling its share is
    // told about its own limit.
    if (std::count_if(m_subscribers.begin(), m_subscribers.end(),
            [&](const Subscriber& s) { return s.peer == peer; })
        >= kMaxSubscribersPerPeer) {
      replyError(sender, kSubscribe, uRes::kOscErrPeerSubscribers.arg(kMaxSubscribersPerPeer));
      return;
    }
    if (int(m_subscribers.size()) >= kMaxSubscribers) {
      replyError(sender, kSubscribe, uRes::kOscErrSubscribers.arg(kMaxSubscribers));
      return;
    }
    m_subscribers.push_back({ subscriber, peer, {} });
    known = m_subscribers.end() - 1;
  }
  // A new or repeated subscribe restarts the expiry clock. Subscribing again is how a subscription
  // is kept alive.
  known->renewed.start();
  // The state at once: a new subscriber need not wait for the next change.
  const State state = m_actions.state ? m_actions.state() : State();
  reply(sender, subscriber, stateMessage(state));
  if (state.playing && !m_remainingTimer.isActive()) m_remainingTimer.start();
}

void OscControl::replyError(const OscEndpoint& to, const QByteArray& path, const QString& reason) {
  OscMessage error;
  error.path = "/error";
  error.types = "ss";
  error.args = { quoted(QString::fromUtf8(path)), reason };
  reply(to, to, error);
}

void OscControl::reply(
    const OscEndpoint& sender, const OscEndpoint& to, const OscMessage& message) {
  // The budget is charged to the requesting peer even when the reply goes to another local port,
  // so redirection does not escape the limit.
  if (m_budget.take(peerOf(sender))) m_port.send(to, message);
}

OscMessage OscControl::stateMessage(const State& state) const {
  OscMessage message;
  message.path = kState;
  message.types = "isf";
  message.args = { state.position, state.name, state.remainingSeconds };
  return message;
}

void OscControl::stateChanged() {
  publish();
}

void OscControl::publish() {
  dropExpired();
  if (m_subscribers.empty()) {
    m_remainingTimer.stop();
    return;
  }
  const State state = m_actions.state ? m_actions.state() : State();
  const OscMessage message = stateMessage(state);
  // Pushes to subscribers bypass the budget: they are limited by the subscriber caps instead.
  for (const Subscriber& subscriber : m_subscribers)
    m_port.send(subscriber.endpoint, message);
  if (state.playing) {
    if (!m_remainingTimer.isActive()) m_remainingTimer.start();
  } else {
    m_remainingTimer.stop();
  }
}

void OscControl::dropExpired() {
  m_subscribers.erase(
      std::remove_if(m_subscribers.begin(), m_subscribers.end(),
          [&](const Subscriber& s) { return s.renewed.hasExpired(m_subscriptionMs); }),
      m_subscribers.end());
}

int OscControl::subscriberCount() {
  dropExpired();
  return int(m_subscribers.size());
}
