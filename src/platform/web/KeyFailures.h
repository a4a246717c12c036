#pragma once
// Wrong keys counted by the address they came from: after kMaxFailures within kWindowMs, the
// address is refused for kLockMs. The table is bounded: when full, the oldest entry goes.
#include <QElapsedTimer>
#include <QHash>
#include <QHostAddress>

namespace web {

class KeyFailures {
 public:
  static constexpr int kMaxFailures = 10;
  static constexpr qint64 kWindowMs = 60000;
  static constexpr qint64 kLockMs = 60000;
  static constexpr int kMaxAddresses = 1024;

  void fail(const QHostAddress& address);
  bool isLocked(const QHostAddress& address) const;
  int failures() const { return m_total; } // every wrong key since the start

  // Tests shorten the lock.
  void setLockMs(qint64 ms) { m_lockMs = ms; }

 private:
  struct Entry {
    int count = 0;
    qint64 firstMs = 0; // start of the counting window
    qint64 lockedUntilMs = -1;
  };
  qint64 now() const;
  void forgetOldest();

  QElapsedTimer m_clock;
  QHash<QString, Entry> m_entries;
  qint64 m_lockMs = kLockMs;
  int m_total = 0;
};

} // namespace web
