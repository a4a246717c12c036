#include "wallview/CardPainter.h"

#include "cards/CardTemplate.h"
#include "dialogs/AppFonts.h"

#include <QLinearGradient>
#include <QPainter>
#include <algorithm>

namespace cardwall {

namespace {
const QColor kHoverBorder(0xC0, 0xC0, 0xC0);
const QColor kNormalBorder(0x80, 0x80, 0x80);
const QColor kSelectedTop(0xFF, 0x80, 0x40);
const QColor kSelectedBottom(0xFF, 0x00, 0x00);
const QColor kSelectedCaptionBorder(0x80, 0x00, 0x00);
const QColor kEditingTop(0xFF, 0x00, 0xFF);
const QColor kEditingBottom(0xFF, 0x00, 0x80);

// The wall's own colours are fixed, caption text and its background together: the wall keeps
// its light look on a dark desktop theme, where the theme's button face would turn dark under
// the black caption. They are the button face, window, window text and tool-tip background of
// Qt's default (light) palette, so the look with the default theme is the same.
const QColor kCardBackground(0xFF, 0xFF, 0xFF);
const QColor kEditingBackground(0xFF, 0xFF, 0xDC);
const QColor kCaptionBar(0xEF, 0xEF, 0xEF);
const QColor kCaptionText(0x00, 0x00, 0x00);
const QColor kItemText(0x00, 0x00, 0x00);
// A sound that will not play: dark enough to read on white, red enough to see across the wall.
const QColor kMissingFileText(0x9B, 0x00, 0x00);

// The wall's fonts are 11 pixels high whatever the screen's density.
QFont wallFont(int pixelSize, bool bold) {
  return appfonts::sans(pixelSize, bold);
}
} // namespace

CardPainter::CardPainter()
    : m_itemFont(wallFont(11, false)), m_captionFont(wallFont(11, true)),
      m_selectedCaptionFont(wallFont(19, true)), m_narrowItemFont(appfonts::narrow(11)) {
}

void CardPainter::paint(QPainter& painter, const CardWall& wall, const CardWallLayout& layout,
    int position, const QPoint& scrollOffset, Look look) {
  const Card& card = *wall.cardAt(position);
  const QRect cardRect = layout.cardRect(position).translated(-scrollOffset);
  const bool highlighted = look == Look::Selected || look == Look::Editing;

  painter.fillRect(cardRect, look == Look::Editing ? kEditingBackground : kCardBackground);
  const QColor border = highlighted ? kCaptionBar
      : look == Look::Hovered       ? kHoverBorder
                                    : kNormalBorder;
  painter.setPen(border);
  painter.setBrush(Qt::NoBrush);
  painter.drawRect(cardRect.adjusted(0, 0, -1, -1));

  // Caption bar
  const QRect caption = layout.captionRect(position).translated(-scrollOffset);
  if (highlighted) {
    QLinearGradient gradient(caption.topLeft(), caption.bottomLeft());
    gradient.setColorAt(0, look == Look::Editing ? kEditingTop : kSelectedTop);
    gradient.setColorAt(1, look == Look::Editing ? kEditingBottom : kSelectedBottom);
    painter.fillRect(caption, gradient);
    if (look == Look::Selected) {
      painter.setPen(kSelectedCaptionBorder);
      painter.drawRect(caption.adjusted(0, 0, -1, -1));
    }
    painter.setPen(Qt::white);
    painter.setFont(m_selectedCaptionFont);
  } else {
    painter.fillRect(caption, kCaptionBar);
    painter.setPen(kCaptionText);
    painter.setFont(m_captionFont);
  }
  const QRect captionText
      = caption.adjusted(CardWallLayout::kCardMargin, 0, -CardWallLayout::kCardMargin, 0);
  painter.drawText(captionText, Qt::AlignLeft | Qt::AlignVCenter,
      painter.fontMetrics().elidedText(card.caption(), Qt::ElideRight, captionText.width()));

  // Visible items
  painter.setFont(m_itemFont);
  painter.setPen(kItemText);
  const QFontMetrics metrics = painter.fontMetrics();
  for (int i = 0; i < wall.templateItemCount(); ++i) {
    const QRect box = layout.itemRect(position, i).translated(-scrollOffset);
    if (box.isEmpty()) continue;
    const TemplateItem& item = wall.templateItem(i);
    if (item.type == ItemType::Picture) {
      if (const QString& file = card.itemPictureFile(i); !file.isEmpty()) {
        // Decoded at the box's size already: drawn as it is, at the top, centred across.
        const QImage image = m_source ? m_source(&card, file, box.size(), item.sizing) : QImage();
        if (!image.isNull())
          painter.drawImage(box.topLeft() + QPoint((box.width() - image.width()) / 2, 0), image);
        continue;
      }
      const QImage& image = card.itemPicture(i);
      if (image.isNull()) continue;
      const ScaledPicture& picture = scaled(&card, image, item.sizing, box.size());
      painter.drawPixmap(box.topLeft() + picture.offset, picture.pixmap);
      continue;
    }
    QRect valueBox = box;
    if (item.showCaption) {
      const QRect labelBox(box.left(), box.top(), CardWallLayout::kLabelWidth, box.height());
      painter.drawText(labelBox, Qt::AlignLeft | Qt::AlignVCenter,
          metrics.elidedText(item.caption, Qt::ElideRight, labelBox.width()));
      valueBox.setLeft(labelBox.right() + 1);
    }
    const Qt::Alignment align
        = (item.alignRight ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter;
    const QString text = card.itemText(i);
    if (i == ctiTrigEventTypeStr) {
      // The summary ends with the card's key, the one thing the operator looks for on it: it is
      // never shortened, but drawn narrower when the normal face does not hold it.
      if (metrics.horizontalAdvance(text) > valueBox.width()) painter.setFont(m_narrowItemFont);
      painter.drawText(valueBox, align, text);
      painter.setFont(m_itemFont);
      continue;
    }
    // A value across the card is a file path: it keeps its start and its file name.
    const Qt::TextElideMode elide = item.showCaption ? Qt::ElideRight : Qt::ElideMiddle;
    const bool missing = i == ctiAudioFileName && m_soundMissing && m_soundMissing(card);
    if (missing) painter.setPen(kMissingFileText);
    painter.drawText(valueBox, align, metrics.elidedText(text, elide, valueBox.width()));
    if (missing) painter.setPen(kItemText);
  }
}

const CardPainter::ScaledPicture& CardPainter::scaled(
    const Card* card, const QImage& image, PictureSizing sizing, QSize box) {
  if (ScaledPicture* cached = m_pictures.object(card)) {
    if (cached->imageKey == image.cacheKey() && cached->sizing == sizing && cached->box == box)
      return *cached;
  }
  auto* picture = new ScaledPicture;
  picture->imageKey = image.cacheKey();
  picture->sizing = sizing;
  picture->box = box;
  // Qt scales 32-bit pixels several times faster than the 24-bit ones JPEGs decode to.
  const auto source = [&image] {
    return image.depth() == 32 ? image : image.convertToFormat(QImage::Format_RGB32);
  };
  QImage fitted;
  switch (sizing) {
  case PictureSizing::Natural:
    // At its own size, at the top of the box, centred across; what overflows is cut off.
    fitted = image.copy(
        0, 0, std::min(image.width(), box.width()), std::min(image.height(), box.height()));
    break;
  case PictureSizing::Stretch:
    fitted = source().scaled(box, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    break;
  case PictureSizing::StretchKeepRatio:
    fitted = source().scaled(box, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    break;
  }
  picture->offset = QPoint((box.width() - fitted.width()) / 2, 0);
  picture->pixmap = QPixmap::fromImage(std::move(fitted));
  const qint64 bytes = static_cast<qint64>(picture->pixmap.width()) * picture->pixmap.height() * 4;
  const int costKiB = static_cast<int>(std::max<qint64>(1, bytes / 1024));
  m_pictures.insert(card, picture, costKiB); // a box is far smaller than the cache
  if (const ScaledPicture* kept = m_pictures.object(card)) return *kept;
  static const ScaledPicture kNone;
  return kNone;
}

} // namespace cardwall
