#pragma once
// The cards' pictures as the web remote's tiles show them: the picture the wall shows (its
// file, as the card holds it, or the copy stored in the card), never a path from a request;
// decoded at the tile's size off the user-interface thread (picture::PictureQueue), encoded
// once as PNG and kept while it stays the same. The PNG cache is bounded; the oldest go first.
#include "picture/PictureCache.h"
#include "picture/PictureQueue.h"

#include <QByteArray>
#include <QHash>
#include <QSize>
#include <functional>
#include <list>

namespace cardwall {
class CardWall;
}

class TilePictures {
 public:
  static constexpr QSize kTileSize { 320, 200 }; // twice a tile's CSS size: sharp on tablets
  static constexpr qsizetype kMaxCacheBytes = 32 << 20;

  TilePictures();

  // A picture's name in the page's address: the card's position and the picture's version, so
  // that a browser keeps a copy exactly as long as the picture stays the same. Empty: none.
  static QString tag(const cardwall::CardWall& wall, int position);

  // The PNG of the picture a tag names, given to done (now or later, on this thread); an empty
  // array when the tag names no picture of the wall as it is now.
  using Done = std::function<void(const QByteArray& png)>;
  void png(const cardwall::CardWall& wall, const QByteArray& tag, Done done);

  qsizetype cachedBytes() const { return m_bytes; }

 private:
  void keep(const QByteArray& tag, const QByteArray& png);

  picture::PictureCache m_decoded { 16 << 20 };
  picture::PictureQueue m_queue { m_decoded, 1 };
  QHash<QByteArray, QByteArray> m_cache; // by tag
  std::list<QByteArray> m_order; // oldest first
  qsizetype m_bytes = 0;
  quintptr m_requests = 0;
};
