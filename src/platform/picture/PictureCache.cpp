/*
 * Keeps decoded pictures in a hash keyed by path, file length, modification time and target, next
 * to a list of the same keys ordered by use, so the least recently used entry can be found at the
 * list's back when the byte budget is exceeded. find moves a hit to the front; insert first
 * removes any old entry for the key, then evicts from the back until the new picture fits. Every
 * member takes the one mutex, and pictures removed by insert or clear are gathered in a local
 * container so their memory goes back only after the lock is released.
 */
#include "picture/PictureCache.h"

#include <QFileInfo>
#include <QHashFunctions>
#include <QMutexLocker>
#include <algorithm>
#include <vector>

namespace picture {

PictureKey PictureKey::of(const QString& path, const Target& target) {
  const QFileInfo info(path);
  // A missing path or a directory gives the default key, whose fileSize of -1 makes it invalid, so
  // insert refuses it.
  if (!info.isFile()) return {};
  return { path, info.size(), info.lastModified().toMSecsSinceEpoch(), target };
}

// Hashes the same fields that operator== compares, so equal keys always land in the same bucket.
size_t qHash(const PictureKey& key, size_t seed) {
  return qHashMulti(seed, key.path, key.fileSize, key.modified, static_cast<int>(key.target.fit),
      key.target.box.width(), key.target.box.height());
}

PictureCache::PictureCache(qint64 budgetBytes) : m_budget(budgetBytes) {
}

PictureCache& PictureCache::shared() {
  static PictureCache cache;
  return cache;
}

std::optional<QImage> PictureCache::find(const PictureKey& key) const {
  QMutexLocker lock(&m_mutex);
  const auto it = m_images.constFind(key);
  if (it == m_images.constEnd()) return std::nullopt;
  // splice relinks the node without invalidating the iterator stored in the entry, which is why
  // m_uses can be reordered from this const method.
  m_uses.splice(m_uses.begin(), m_uses, it->use);
  return it->image; // shares the pixels: no copy under the lock
}

void PictureCache::insert(const PictureKey& key, const QImage& image) {
  if (!key.isValid()) return;
  // A null image, the answer for a file that shows nothing, is charged one byte, so it still takes
  // a place in the budget.
  const qint64 bytes = std::max<qint64>(1, image.sizeInBytes());
  // Pictures dropped here are freed once the lock is let go.
  std::vector<QImage> dropped;
  QMutexLocker lock(&m_mutex);
  if (const auto it = m_images.find(key); it != m_images.end()) {
    dropped.push_back(std::move(it->image));
    m_bytes -= it->bytes;
    m_uses.erase(it->use);
    m_images.erase(it);
  }
  // The old entry for the key is already gone, so an oversized replacement leaves no entry at all
  // for it.
  if (bytes > m_budget) return; // a picture larger than the budget is not kept
  // Each key in m_uses has its entry in m_images, so the lookup of the back key succeeds; with a
  // 64 MiB budget, 60 MiB held and 10 MiB arriving, entries are dropped until at most 54 MiB
  // remain.
  while (m_bytes + bytes > m_budget && !m_uses.empty()) {
    const auto oldest = m_images.find(m_uses.back());
    dropped.push_back(std::move(oldest->image));
    m_bytes -= oldest->bytes;
    m_images.erase(oldest);
    m_uses.pop_back();
  }
  m_uses.push_front(key);
  m_images.insert(key, { image, bytes, m_uses.begin() });
  m_bytes += bytes;
  lock.unlock();
}

void PictureCache::clear() {
  QHash<PictureKey, Entry> dropped;
  QMutexLocker lock(&m_mutex);
  // Swapping moves every entry into the local hash, which is destroyed only after the lock is let
  // go.
  dropped.swap(m_images);
  m_uses.clear();
  m_bytes = 0;
  lock.unlock();
}

qint64 PictureCache::bytes() const {
  QMutexLocker lock(&m_mutex);
  return m_bytes;
}

int PictureCache::count() const {
  QMutexLocker lock(&m_mutex);
  return static_cast<int>(m_images.size());
}

} // namespace picture
