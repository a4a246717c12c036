/*
 * Remembers, per card, the file and fit last asked for. A miss in the shared cache becomes one
 * queued decode, whose completion clears the card's pending mark and calls back the view.
 * Forgetting a card, or scrolling it out of view, cancels its queued decode.
 */
#include "wallview/WallPictures.h"

#include <QSet>

namespace cardwall {

picture::Target pictureTarget(QSize box, PictureSizing sizing) {
  switch (sizing) {
  case PictureSizing::Natural:
    return { picture::Fit::Crop, box };
  case PictureSizing::Stretch:
    return { picture::Fit::Stretch, box };
  case PictureSizing::StretchKeepRatio:
    return { picture::Fit::KeepRatio, box };
  }
  return { picture::Fit::KeepRatio, box };
}

WallPictures::WallPictures(std::function<void(const Card*)> ready)
    : m_queue(picture::PictureCache::shared()), m_ready(std::move(ready)) {
}

QImage WallPictures::picture(
    const Card* card, const QString& file, QSize box, PictureSizing sizing) {
  const picture::Target target = pictureTarget(box, sizing);
  Shown& shown = m_shown[card];
  // A different file or fit drops the old entry and its decode; the recursive call then finds a
  // matching entry and goes on below.
  if (shown.file != file || shown.key.target != target) {
    forget(card);
    Shown& fresh = m_shown[card];
    fresh.file = file;
    // The file's length and time are read once per card and picture, not at every paint.
    fresh.key = picture::PictureKey::of(file, target);
    fresh.format = picture::formatOf(file);
    return picture(card, file, box, sizing);
  }
  if (const std::optional<QImage> known = picture::PictureCache::shared().find(shown.key))
    return *known;
  // An invalid key or a decode already queued gives a null image without asking the queue again.
  if (!shown.key.isValid() || m_pending.contains(card)) return {};
  m_pending.insert(card);
  m_queue.request(card, shown.key, shown.format, [this, card](const QImage&) {
    m_pending.remove(card);
    m_ready(card);
  });
  return {};
}

void WallPictures::forget(const Card* card) {
  if (m_pending.remove(card)) m_queue.cancel(card);
  m_shown.remove(card);
}

void WallPictures::forgetAll() {
  m_queue.cancelAll();
  m_pending.clear();
  m_shown.clear();
}

void WallPictures::keepPendingOnly(const QSet<const Card*>& inView) {
  // The loop runs over a copy because it removes entries from m_pending.
  const QSet<const Card*> pending = m_pending;
  for (const Card* card : pending)
    if (!inView.contains(card)) {
      m_pending.remove(card);
      m_queue.cancel(card);
    }
}

} // namespace cardwall
