/*
 * Keeps measured frame counts per path behind one mutex; find returns a count only while the
 * file's current size and modification time equal the stored ones.
 */
#include "LengthCache.h"

#include <QDateTime>
#include <QFileInfo>

std::int64_t LengthCache::find(const QString& fileName) const {
  const QFileInfo info(fileName);
  // A missing path or a directory gives -1 without taking the lock.
  if (!info.isFile()) return -1;
  std::lock_guard lock(m_mutex);
  const auto found = m_entries.find(fileName);
  if (found == m_entries.end() || found->second.size != info.size()
      || found->second.modified != info.lastModified().toMSecsSinceEpoch())
    return -1;
  return found->second.frames;
}

void LengthCache::store(
    const QString& fileName, qint64 size, qint64 modified, std::int64_t frames) {
  Entry entry { size, modified, frames };
  std::lock_guard lock(m_mutex);
  m_entries[fileName] = entry;
}
