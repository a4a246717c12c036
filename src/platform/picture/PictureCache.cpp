#include "picture/PictureCache.h"

#include <QFileInfo>
#include <QHashFunctions>
#include <QMutexLocker>

namespace picture {

PictureKey PictureKey::of(const QString& path, const Target& target) {
  const QFileInfo info(path);
  if (!info.isFile()) return {};
  return { path, info.size(), info.lastModified().toMSecsSinceEpoch(), target };
}

size_t qHash(const PictureKey& key, size_t seed) {
  return qHashMulti(seed, key.path, key.fileSize, key.modified, static_cast<int>(key.target.fit),
      key.target.box.width(), key.target.box.height());
}

PictureCache::PictureCache(qint64 budgetBytes)
    : m_images(static_cast<qsizetype>(std::max<qint64>(1, budgetBytes / 1024))) {
}

PictureCache& PictureCache::shared() {
  static PictureCache cache;
  return cache;
}

std::optional<QImage> PictureCache::find(const PictureKey& key) const {
  QMutexLocker lock(&m_mutex);
  if (const QImage* image = m_images.object(key)) return *image;
  return std::nullopt;
}

void PictureCache::insert(const PictureKey& key, const QImage& image) {
  if (!key.isValid()) return;
  const qint64 bytes = image.sizeInBytes();
  const auto cost = static_cast<qsizetype>(std::max<qint64>(1, bytes / 1024));
  QMutexLocker lock(&m_mutex);
  m_images.insert(key, new QImage(image), cost); // a picture larger than the budget is dropped
}

void PictureCache::clear() {
  QMutexLocker lock(&m_mutex);
  m_images.clear();
}

qint64 PictureCache::bytes() const {
  QMutexLocker lock(&m_mutex);
  return static_cast<qint64>(m_images.totalCost()) * 1024;
}

int PictureCache::count() const {
  QMutexLocker lock(&m_mutex);
  return static_cast<int>(m_images.count());
}

} // namespace picture
