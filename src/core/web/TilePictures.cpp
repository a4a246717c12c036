#include "web/TilePictures.h"

#include "cards/CardTemplate.h"
#include "cardwall/CardWall.h"

#include <QBuffer>
#include <QImage>

QByteArray TilePictures::png(const cardwall::CardWall& wall, int position, qint64 version) {
  if (position < 0 || position >= wall.count()) return {};
  const cardwall::Card* card = wall.cardAt(position);
  if (!card->hasItemPicture(ctiLogoPicture)) return {};
  const QImage& picture = card->itemPicture(ctiLogoPicture);
  if (picture.isNull() || picture.cacheKey() != version) return {};
  const auto cached = m_cache.constFind(version);
  if (cached != m_cache.constEnd()) return *cached;

  const QImage tile = picture.width() > kTileSize.width() || picture.height() > kTileSize.height()
      ? picture.scaled(kTileSize, Qt::KeepAspectRatio, Qt::SmoothTransformation)
      : picture;
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  tile.save(&buffer, "PNG");
  while (!m_order.empty() && m_bytes + bytes.size() > kMaxCacheBytes) {
    m_bytes -= m_cache.take(m_order.front()).size();
    m_order.pop_front();
  }
  m_cache.insert(version, bytes);
  m_order.push_back(version);
  m_bytes += bytes.size();
  return bytes;
}
