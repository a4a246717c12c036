/*
 * Keeps one entry per client address. fail starts a fresh window once the last one is older than
 * kWindowMs, and the kMaxFailures-th failure within a window locks the address for m_lockMs and
 * resets the count. Time comes from a monotonic clock started on first use.
 */
#include "web/KeyFailures.h"

namespace web {

namespace {

// An IPv4 client seen through an IPv6 socket is the same client.
QString nameOf(const QHostAddress& address) {
  bool ok = false;
  const quint32 v4 = address.toIPv4Address(&ok);
  return ok ? QHostAddress(v4).toString() : address.toString();
}

} // namespace

qint64 KeyFailures::now() const {
  // Started lazily, so a const query can read it too.
  if (!m_clock.isValid()) const_cast<QElapsedTimer&>(m_clock).start();
  return m_clock.elapsed();
}

void KeyFailures::fail(const QHostAddress& address) {
  ++m_total;
  const qint64 t = now();
  const QString name = nameOf(address);
  // Only a new address causes an eviction; an address that is already counted keeps its entry.
  if (!m_entries.contains(name) && m_entries.size() >= kMaxAddresses) forgetOldest();
  Entry& entry = m_entries[name];
  if (entry.count == 0 || t - entry.firstMs > kWindowMs) {
    entry.count = 0;
    entry.firstMs = t;
  }
  // Example: ten wrong keys within a minute lock the address until t + 60000. The count resets, so
  // ten more are needed to lock it again.
  if (++entry.count >= kMaxFailures) {
    entry.lockedUntilMs = t + m_lockMs;
    entry.count = 0;
  }
}

bool KeyFailures::isLocked(const QHostAddress& address) const {
  const auto found = m_entries.constFind(nameOf(address));
  return found != m_entries.constEnd() && found->lockedUntilMs > now();
}

void KeyFailures::forgetOldest() {
  auto oldest = m_entries.begin();
  for (auto it = m_entries.begin(); it != m_entries.end(); ++it)
    if (std::max(it->firstMs, it->lockedUntilMs) < std::max(oldest->firstMs, oldest->lockedUntilMs))
      oldest = it;
  m_entries.erase(oldest);
}

} // namespace web
