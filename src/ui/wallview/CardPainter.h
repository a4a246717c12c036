#pragma once
// Draws one card of the wall: border, caption bar, and the template's visible items, in the
// normal, hovered, selected or being-edited look. Keeps the pictures scaled to their box so a
// repaint or a scroll step only copies pixels.
#include "cardwall/CardWall.h"
#include "wallview/CardWallLayout.h"

#include <QCache>
#include <QFont>
#include <QPixmap>
#include <functional>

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

  // Pictures held as files are asked of this source with the card, the file and the box and
  // fit they are shown in; a null image (not decoded yet, or nothing to show) leaves the box
  // empty.
  using PictureSource
      = std::function<QImage(const Card* card, const QString& file, QSize box, PictureSizing)>;
  void setPictureSource(PictureSource source) { m_source = std::move(source); }

  // Cards whose sound cannot be found: their sound-file line is drawn in dark red.
  using SoundMissing = std::function<bool(const Card& card)>;
  void setSoundMissing(SoundMissing missing) { m_soundMissing = std::move(missing); }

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

  PictureSource m_source;
  SoundMissing m_soundMissing;
  QFont m_itemFont;
  QFont m_captionFont;
  QFont m_selectedCaptionFont;
  QFont m_narrowItemFont;
  // Cost in KiB: about 64 MiB of scaled pictures, a few screens' worth of cards.
  QCache<const Card*, ScaledPicture> m_pictures { 64 * 1024 };
};

} // namespace cardwall
