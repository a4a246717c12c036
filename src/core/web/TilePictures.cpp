/*
 * Names and serves the PNG each web remote tile shows. tag() builds a name from the card's
 * position and the picture's identity: a hash of the file path, or the stored image's cache key.
 * png() answers only a tag equal to what tag() gives for the wall now. It then answers from the
 * byte cache, encodes a stored image at once, or queues the file's decode on m_queue and answers
 * from its callback. keep() holds the encoded PNGs in the order they were added and drops the
 * oldest to stay under kMaxCacheBytes.
 */
#include "web/TilePictures.h"

#include "cards/CardTemplate.h"
#include "cardwall/CardWall.h"

#include <QBuffer>
#include <QImage>

namespace {

const picture::Target kTileTarget { picture::Fit::ShrinkOnly, TilePictures::kTileSize };

QByteArray encodePng(const QImage& image) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}

} // namespace

TilePictures::TilePictures() = default;

QString TilePictures::tag(const cardwall::CardWall& wall, int position) {
  const cardwall::Card* card = wall.cardAt(position);
  // Positions are 1-based in the tag: position 0 gives the prefix "1-".
  const QString prefix = QString::number(position + 1) + QLatin1Char('-');
  // 'f' marks a picture from a file, named by its path's hash; the 's' below marks a stored image.
  if (const QString& file = card->itemPictureFile(ctiLogoPicture); !file.isEmpty())
    return prefix + QLatin1Char('f') + QString::number(qHash(file), 16);
  const QImage& stored = card->itemPicture(ctiLogoPicture);
  // QImage's cache key changes when the image is changed, so an edited picture gets a new tag.
  if (!stored.isNull()) return prefix + QLatin1Char('s') + QString::number(stored.cacheKey(), 16);
  return {};
}

void TilePictures::png(const cardwall::CardWall& wall, const QByteArray& tag, Done done) {
  const qsizetype dash = tag.indexOf('-');
  bool ok = false;
  // A dash at index 0 or no dash at all gives position -1; text before the dash that is not a
  // number leaves ok false.
  const int position = dash > 0 ? tag.left(dash).toInt(&ok) - 1 : -1;
  // Only a tag the wall gives now names a picture: anything else is not looked for.
  if (!ok || position < 0 || position >= wall.count()
      || TilePictures::tag(wall, position).toLatin1() != tag) {
    done({});
    return;
  }
  // The cache is looked up only after the tag matched the wall, so an old tag never returns the
  // bytes it once named.
  if (const auto cached = m_cache.constFind(tag); cached != m_cache.constEnd()) {
    done(*cached);
    return;
  }
  const cardwall::Card* card = wall.cardAt(position);
  const QString& file = card->itemPictureFile(ctiLogoPicture);
  if (file.isEmpty()) {
    const QImage& stored = card->itemPicture(ctiLogoPicture);
    const QSize kept = picture::keptSize(stored.size(), kTileTarget);
    // The image is scaled only when the size kept for the tile target differs from the stored
    // size; otherwise it is encoded as it is.
    const QByteArray bytes = encodePng(stored.size() == kept
            ? stored
            : stored.scaled(kept, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    keep(tag, bytes);
    done(bytes);
    return;
  }
  const picture::PictureKey key = picture::PictureKey::of(file, kTileTarget);
  if (!key.isValid()) {
    done({});
    return;
  }
  // One owner per request (a number, never dereferenced): each answers its own connection.
  const void* owner = reinterpret_cast<const void*>(quintptr(++m_requests));
  m_queue.request(owner, key, picture::formatOf(file), [this, tag, done](const QImage& image) {
    // A failed decode is answered empty and not cached, so a later request tries again.
    const QByteArray bytes = image.isNull() ? QByteArray() : encodePng(image);
    if (!bytes.isEmpty()) keep(tag, bytes);
    done(bytes);
  });
}

void TilePictures::keep(const QByteArray& tag, const QByteArray& png) {
  // A second answer for the same tag, such as two queued requests finishing, adds nothing, which
  // keeps m_bytes and m_order matching the cache.
  if (m_cache.contains(tag)) return;
  // Evicts from the front until the new PNG fits, or until nothing is left: with 31 MiB held and a
  // 2 MiB PNG arriving, entries go until at most 30 MiB remain. A single PNG larger than the bound
  // is still kept.
  while (!m_order.empty() && m_bytes + png.size() > kMaxCacheBytes) {
    m_bytes -= m_cache.take(m_order.front()).size();
    m_order.pop_front();
  }
  m_cache.insert(tag, png);
  m_order.push_back(tag);
  m_bytes += png.size();
}
