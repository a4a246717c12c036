/*
 * Keeps a token bucket per peer: take() refills the peer's bucket for the time elapsed, capped at
 * kBurst, then spends one reply if a whole one is left. A new peer at a full table first makes
 * room.
 */
#include "triggers/OscReplyBudget.h"

#include <algorithm>

OscReplyBudget::OscReplyBudget() {
  m_clock.start();
}

// Example: 10 replies left, 500 ms later: 10 + 500 × 20 / 1000 = 20.
void OscReplyBudget::refill(Bucket& bucket, qint64 nowMs) const {
  bucket.replies = std::min<double>(
      kBurst, bucket.replies + double(nowMs - bucket.updatedMs) * kPerSecond / 1000.0);
  bucket.updatedMs = nowMs;
}

void OscReplyBudget::forgetIdlePeers(qint64 nowMs) {
  for (auto it = m_buckets.begin(); it != m_buckets.end();) {
    refill(*it, nowMs);
    // A full bucket equals a fresh one, so erasing it loses nothing.
    it = it->replies >= kBurst ? m_buckets.erase(it) : std::next(it);
  }
  // Every one of them still busy (peers by the hundred): start afresh rather than grow.
  if (m_buckets.size() >= kPeersKept) m_buckets.clear();
}

bool OscReplyBudget::take(const QString& peer) {
  const qint64 now = m_clock.elapsed();
  if (!m_buckets.contains(peer) && m_buckets.size() >= kPeersKept) forgetIdlePeers(now);
  auto it = m_buckets.find(peer);
  if (it == m_buckets.end()) it = m_buckets.insert(peer, Bucket { double(kBurst), now });
  refill(*it, now);
  if (it->replies < 1) {
    ++m_refused;
    return false;
  }
  it->replies -= 1;
  return true;
}
