#pragma once
// Where the cards of the wall go, in content coordinates (the viewport's coordinates plus the
// scroll offsets). Every card has the same height, set by the template's visible items, so
// finding the card under a point or the cards in a rectangle costs the same for 10 or 10,000
// cards.
//
// Cards flow top to bottom in columns of 280 pixels, as many columns as the viewport's width
// holds. A column holds as many cards as the viewport's height shows; when the cards do not fit
// that way, the columns are balanced (each holds the card count divided by the column count,
// rounded up) and the wall scrolls vertically.
#include <QRect>
#include <vector>

namespace cardwall {

class CardWall;

class CardWallLayout {
 public:
  static constexpr int kColumnWidth = 280;
  static constexpr int kColumnLineWidth = 2;
  static constexpr int kCardWidth = 240;
  static constexpr int kCardMargin = 8; // inside the card, horizontally and vertically
  static constexpr int kLabelWidth = 89;
  static constexpr int kCaptionHeight = 26; // holds the selected card's 19-pixel caption
  static constexpr int kLineHeight = 16;
  static constexpr int kItemSpacing = 2;
  static constexpr int kPictureHeight = 150;
  static constexpr int kCardSpacing = 12; // above the first card and between cards

  void update(const CardWall& wall, QSize viewport);

  int cardCount() const { return m_count; }
  int columnCount() const { return m_columns; }
  int rowsPerColumn() const { return m_rows; }
  int cardHeight() const { return m_cardHeight; }
  QSize contentSize() const { return m_content; }

  QRect cardRect(int position) const;
  QRect captionRect(int position) const;
  QRect itemRect(int position, int itemIndex) const; // empty when the item is not shown
  int cardAt(QPoint point) const; // -1 when none
  int itemAt(int position, QPoint point) const; // -1 when on no shown item
  // Positions of the cards that meet the rectangle, in no particular order.
  std::vector<int> cardsIn(const QRect& area) const;
  // x of the 2-pixel line after each column but the last.
  std::vector<int> columnLines() const;

 private:
  QPoint cardOrigin(int position) const;

  int m_count = 0;
  int m_columns = 1;
  int m_rows = 1;
  int m_cardHeight = 0;
  QSize m_content;
  std::vector<QRect>
      m_items; // per template item, relative to the card's top left; empty when hidden
};

} // namespace cardwall
