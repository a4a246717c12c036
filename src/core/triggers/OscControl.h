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
// port, such as oscsend, and listen elsewhere).
//
// Anything else — an unknown path, wrong argument types, a position or a name that matches no
// card, one subscriber too many — gets /error s s (the path asked, the reason) back to its
// sender, and nothing happens.
#include "osc/OscControlPort.h"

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
  static constexpr int kSubscriptionMs = 60000;
  static constexpr int kRemainingIntervalMs = 100;

  OscControl(OscControlPort& port, const cardwall::CardWall& wall, Actions actions,
      QObject* parent = nullptr);

  // A card was fired, stopped or reached its end: subscribers hear of it.
  void stateChanged();

  int subscriberCount();
  // Tests shorten the life of a subscription.
  void setSubscriptionMs(int ms) { m_subscriptionMs = ms; }

 private:
  void handle(const OscMessage& message, const OscEndpoint& sender);
  void fire(const OscMessage& message, const OscEndpoint& sender);
  void subscribe(const OscEndpoint& subscriber, const OscEndpoint& sender);
  void replyError(const OscEndpoint& to, const QByteArray& path, const QString& reason);
  OscMessage stateMessage(const State& state) const;
  void publish();
  void dropExpired();

  struct Subscriber {
    OscEndpoint endpoint;
    QElapsedTimer renewed;
  };

  OscControlPort& m_port;
  const cardwall::CardWall& m_wall;
  Actions m_actions;
  std::vector<Subscriber> m_subscribers;
  int m_subscriptionMs = kSubscriptionMs;
  QTimer m_remainingTimer;
};
