#pragma once
// Decoded pictures shared by every card and view of the program: a file shown by many cards
// is decoded once. An entry is known by the file's path, length and modification time and by
// the size it was decoded for, so a file edited on disk is read again. The cache holds a
// bounded number of bytes and drops the least recently used pictures first.
// Every paint looks pictures up here: the lock is held for bookkeeping only, never while a
// picture is decoded or a dropped one's memory is given back.
#include "picture/PictureLoader.h"

#include <QHash>
#include <QImage>
#include <QMutex>
#include <QString>
#include <list>
#include <optional>

namespace picture {

struct PictureKey {
  QString path;
  qint64 fileSize = -1;
  qint64 modified = 0; // milliseconds since the epoch
  Target target;

  // Reads the file's length and time; an invalid key when there is no such file.
  static PictureKey of(const QString& path, const Target& target);
  bool isValid() const { return fileSize >= 0; }
  bool operator==(const PictureKey&) const = default;
};
size_t qHash(const PictureKey& key, size_t seed = 0);

class PictureCache {
 public:
  static constexpr qint64 kDefaultBudget = 64LL * 1024 * 1024;

  explicit PictureCache(qint64 budgetBytes = kDefaultBudget);

  // The cache every view and dialog shares.
  static PictureCache& shared();

  // Nothing when the key is unknown; a null image when the file is known to show nothing.
  std::optional<QImage> find(const PictureKey& key) const;
  void insert(const PictureKey& key, const QImage& image);
  void clear();
  qint64 bytes() const;
  int count() const;

 private:
  struct Entry {
    QImage image;
    qint64 bytes = 0;
    std::list<PictureKey>::iterator use; // its place in m_uses
  };

  const qint64 m_budget;
  mutable QMutex m_mutex;
  QHash<PictureKey, Entry> m_images;
  mutable std::list<PictureKey> m_uses; // most recently used first
  qint64 m_bytes = 0;
};

} // namespace picture
