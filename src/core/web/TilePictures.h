#pragma once
// The cards' pictures as the web remote's tiles show them: scaled down by the program from the
// picture the wall already holds (never read from disk on a request), encoded once as PNG and
// kept until the picture changes. The cache is bounded; the oldest entries go first.
#include <QByteArray>
#include <QHash>
#include <QSize>
#include <list>

namespace cardwall {
class CardWall;
}

class TilePictures {
 public:
  static constexpr QSize kTileSize { 320, 200 }; // twice a tile's CSS size: sharp on tablets
  static constexpr qsizetype kMaxCacheBytes = 32 << 20;

  // The PNG of the card at position (0-based) whose picture has this version (its cache key),
  // or an empty array when the card has no such picture now.
  QByteArray png(const cardwall::CardWall& wall, int position, qint64 version);

  qsizetype cachedBytes() const { return m_bytes; }

 private:
  QHash<qint64, QByteArray> m_cache; // by picture version
  std::list<qint64> m_order; // oldest first
  qsizetype m_bytes = 0;
};
