#pragma once
// The pictures of the wall's cards that are held as files: each is decoded at the size of its
// box, off the user-interface thread, through the program's shared picture cache. A card
// whose picture is not decoded yet shows an empty box until it is.
#include "cardwall/CardWall.h"
#include "picture/PictureQueue.h"

#include <QHash>
#include <functional>

namespace cardwall {

class WallPictures {
 public:
  // ready is called on the user-interface thread when a card's picture has been decoded.
  explicit WallPictures(std::function<void(const Card*)> ready);

  // The picture to draw now, or a null image; asks for the decode when it is not known.
  QImage picture(const Card* card, const QString& file, QSize box, PictureSizing sizing);
  // The card's picture changed or the card is gone: its pending decode is dropped.
  void forget(const Card* card);
  void forgetAll();
  // Drops the pending decodes of cards that are not in view any more.
  void keepPendingOnly(const QSet<const Card*>& inView);

  int pending() const { return static_cast<int>(m_pending.size()); }
  bool isPending(const Card* card) const { return m_pending.contains(card); }
  picture::PictureQueue& queue() { return m_queue; }

 private:
  struct Shown {
    QString file;
    picture::PictureKey key;
    picture::Format format = picture::Format::None;
  };
  picture::PictureQueue m_queue;
  std::function<void(const Card*)> m_ready;
  QHash<const Card*, Shown> m_shown;
  QSet<const Card*> m_pending;
};

// How a picture item's sizing fits its picture to the box.
picture::Target pictureTarget(QSize box, PictureSizing sizing);

} // namespace cardwall
