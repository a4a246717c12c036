#pragma once
// How many replies the OSC control port still sends to one peer: a burst at once, then a steady
// rate. A peer that asks without end — a flood, or a loop through another program that answers
// every reply — gets no more than that, and the window keeps its time for the show. Refused
// replies are counted, not logged one by one.
#include <QElapsedTimer>
#include <QHash>
#include <QString>

class OscReplyBudget {
 public:
  static constexpr int kBurst = 40;
  static constexpr int kPerSecond = 20;
  // Peers remembered at most; beyond, those whose budget is whole again are forgotten.
  static constexpr int kPeersKept = 256;

  OscReplyBudget();
  // Takes one reply from the peer's budget; false when it is spent.
  bool take(const QString& peer);
  int refused() const { return m_refused; }

 private:
  struct Bucket {
    double replies = kBurst;
    qint64 updatedMs = 0;
  };
  void refill(Bucket& bucket, qint64 nowMs) const;
  void forgetIdlePeers(qint64 nowMs);

  QElapsedTimer m_clock;
  QHash<QString, Bucket> m_buckets;
  int m_refused = 0;
};
