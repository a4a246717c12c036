#pragma once
// Draws one card of the wall: border, caption bar, and the template's visible items, in the
// normal, hovered, selected or being-edited look. Keeps the pictures scaled to their box so a
// repaint or a scroll step only copies pixels.
#include "cardwall/CardWall.h"
#include "wallview/CardWallLayout.h"

#include <QCache>
#include <QFont>
#include <QPixmap>

class QPainter;

namespace cardwall {

class CardPainter {
 public:
  enum class Look { Normal, Hovered, Selected, Editing };

  CardPainter();

  // Paints the card at a position; scrollOffset turns the layout's content coordinates into
  // the painter's (viewport) coordinates.
  void paint(QPainter& painter, const CardWall& wall, const CardWallLayout& layout, int position,
      const QPoint& scrollOffset, Look look);

  void forgetPicture(const Card* card) { m_pictures.remove(card); }
  void forgetPictures() { m_pictures.clear(); }

 private:
  struct ScaledPicture {
    qint64 imageKey = 0; // QImage::cacheKey of the picture it was made from
    PictureSizing sizing = PictureSizing::Natural;
    QSize box;
    QPixmap pixmap;
    QPoint offset; // inside the box
  };
  const ScaledPicture& scaled(
      const Card* card, const QImage& image, PictureSizing sizing, QSize box);

  QFont m_itemFont;
  QFont m_captionFont;
  QFont m_selectedCaptionFont;
  QFont m_narrowItemFont;
  // Cost in KiB: about 64 MiB of scaled pictures, a few screens' worth of cards.
  QCache<const Card*, ScaledPicture> m_pictures { 64 * 1024 };
};

} // namespace cardwall
