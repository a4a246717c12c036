#pragma once
// What the OSC control port's messages mean: fire a card by its position or its name, stop,
// tell the state, and keep subscribers informed. Firing and stopping are handed in, so that a
// remote's fire goes through the same dispatch as a click; the port itself only carries bytes.
//
//   /jinglerack/card/fire i       the card at this position (1 = the first)
//   /jinglerack/card/fire s       the first card with this name
//   /jinglerack/stop              as "Arrêter"
//   /jinglerack/state             replies /jinglerack/state i s f: the playing card's position
//                                 (0: none), its name and the remaining time in seconds
//   /jinglerack/subscribe         /jinglerack/state on every fire, stop and end, and every
//   /jinglerack/unsubscribe       100 ms while a card plays; renewed within 60 s or dropped
//
// Replies go to the sender's address and port. The last three also take an i: the port, on
// the sender's address, where the sender reads its replies (tools that send from a passing
// port, such as oscsend, and listen elsewhere). Only a sender on this machine may name such a
// port: from the network, a forged sender address with a port of its choice would aim the
// state at any program of another host; there the i is ignored.
//
// Anything else — an unknown path, wrong argument types, a position or a name that matches no
// card, one subscriber too many — gets /error s s (the path asked, the reason) back to its
// sender, and nothing happens.
//
// Nothing here ever answers an answer: an /error and a /jinglerack/state i s f (another
// program's reply) are dropped in silence, or two programs would answer each other for ever.
// Replies to one peer are limited by OscReplyBudget, and one peer holds a few subscriptions at
// most, so that it cannot keep the others out.
#include "osc/OscControlPort.h"
#include "triggers/OscReplyBudget.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <functional>
#include <vector>

namespace cardwall {
class CardWall;
}

class OscControl : public QObject {
  Q_OBJECT
 public:
  struct State {
    bool playing = false;
    int position = 0; // 1-based; 0 when nothing plays (or its card was deleted meanwhile)
    QString name;
    double remainingSeconds = 0;
  };
  struct Actions {
    std::function<void(int position)> fire; // 0-based, always on the wall
    std::function<void()> stop;
    std::function<State()> state;
  };

  static constexpr int kMaxSubscribers = 16;
  static constexpr int kMaxSubscribersPerPeer = 4;
  static constexpr int kSubscriptionMs = 60000;
  static constexpr int kRemainingIntervalMs = 100;

  OscControl(OscControlPort& port, const cardwall::CardWall& wall, Actions actions,
      QObject* parent = nullptr);

  // A card was fired, stopped or reached its end: subscribers hear of it.
  void stateChanged();

  int subscriberCount();
  // Replies not sent because their peer had spent its budget.
  int refusedReplies() const { return m_budget.refused(); }
  // Who a sender is for the budgets: a program on this machine by its address and port (each
  // console its own), a remote host by its address alone (it may send from any port).
  static QString peerOf(const OscEndpoint& sender);
  // Tests shorten the life of a subscription.
  void setSubscriptionMs(int ms) { m_subscriptionMs = ms; }

 private:
  void handle(const OscMessage& message, const OscEndpoint& sender);
  void fire(const OscMessage& message, const OscEndpoint& sender);
  void subscribe(const OscEndpoint& subscriber, const OscEndpoint& sender);
  void replyError(const OscEndpoint& to, const QByteArray& path, const QString& reason);
  // A reply caused by sender's message, to `to` (the sender, or the port it named).
  void reply(const OscEndpoint& sender, const OscEndpoint& to, const OscMessage& message);
  OscMessage stateMessage(const State& state) const;
  void publish();
  void dropExpired();

  struct Subscriber {
    OscEndpoint endpoint;
    QString peer; // peerOf() the sender that subscribed it
    QElapsedTimer renewed;
  };

  OscControlPort& m_port;
  const cardwall::CardWall& m_wall;
  Actions m_actions;
  std::vector<Subscriber> m_subscribers;
  int m_subscriptionMs = kSubscriptionMs;
  OscReplyBudget m_budget;
  QTimer m_remainingTimer;
};
