/*
 * Computes the wall's geometry in update, called on each change or resize: the card height comes
 * from the template's visible items, and the rows per column come from the viewport. Every
 * rectangle and hit-test query is then answered by arithmetic on those cached values. Positions
 * run top to bottom within a column, then on to the next column, so position p sits in column p /
 * rows and row p % rows. Queries give empty rectangles or -1 for positions outside the card count,
 * and all coordinates are content coordinates.
 */
#include "wallview/CardWallLayout.h"

#include "cardwall/CardWall.h"

#include <algorithm>

namespace cardwall {

namespace {
// Horizontal distance from one column's left edge to the next, the column plus its separator line:
// 280 + 2 = 282 pixels.
constexpr int kColumnPitch = CardWallLayout::kColumnWidth + CardWallLayout::kColumnLineWidth;
// Cards are centred in their column: (280 - 240) / 2 = 20 pixels from its left edge.
constexpr int kCardLeftInColumn = (CardWallLayout::kColumnWidth - CardWallLayout::kCardWidth) / 2;
} // namespace

void CardWallLayout::update(const CardWall& wall, QSize viewport) {
  m_count = wall.count();

  // 1-pixel border, caption bar, margin, the visible items one under the other, margin, border.
  m_items.assign(wall.templateItemCount(), QRect());
  // Items span the card between its 1-pixel borders and its margins: 240 - 2 - 16 = 222 pixels.
  const int innerWidth = kCardWidth - 2 - 2 * kCardMargin;
  int y = 1 + kCaptionHeight + kCardMargin;
  bool first = true;
  for (int i = 0; i < wall.templateItemCount(); ++i) {
    const TemplateItem& item = wall.templateItem(i);
    if (!item.visible) continue;
    if (!first) y += kItemSpacing;
    first = false;
    const int height = item.type == ItemType::Picture ? kPictureHeight : kLineHeight;
    m_items[i] = QRect(1 + kCardMargin, y, innerWidth, height);
    y += height;
  }
  // For two visible lines, items cover 35 to 51, then 2 pixels of spacing, then 53 to 69, so the
  // card is 69 + 8 + 1 = 78 pixels high.
  m_cardHeight = y + kCardMargin + 1;

  const int pitch = m_cardHeight + kCardSpacing;
  // Adding one line width lets the last column count without a line after it; a 900-pixel viewport
  // gives 902 / 282 = 3 columns.
  m_columns = std::max(1, (viewport.width() + kColumnLineWidth) / kColumnPitch);
  const int rowsThatFit = std::max(1, (viewport.height() - kCardSpacing) / pitch);
  const int balancedRows = (m_count + m_columns - 1) / m_columns;
  // With 78-pixel cards (pitch 90), a 600-pixel viewport fits 6 rows; 25 cards in 3 columns need
  // 9, so rows become 9 and the wall scrolls.
  m_rows = std::max(rowsThatFit, balancedRows);
  const int usedColumns = std::max(1, (m_count + m_rows - 1) / m_rows);
  // The width covers only the columns holding cards, without the trailing line; the height stops
  // at the last card when fewer cards than rows exist.
  m_content = QSize(usedColumns * kColumnPitch - kColumnLineWidth,
      kCardSpacing + std::min(m_rows, std::max(m_count, 1)) * pitch);
}

QPoint CardWallLayout::cardOrigin(int position) const {
  const int column = position / m_rows;
  const int row = position % m_rows;
  return { column * kColumnPitch + kCardLeftInColumn,
    kCardSpacing + row * (m_cardHeight + kCardSpacing) };
}

QRect CardWallLayout::cardRect(int position) const {
  if (position < 0 || position >= m_count) return {};
  return QRect(cardOrigin(position), QSize(kCardWidth, m_cardHeight));
}

QRect CardWallLayout::captionRect(int position) const {
  if (position < 0 || position >= m_count) return {};
  return QRect(cardOrigin(position) + QPoint(1, 1), QSize(kCardWidth - 2, kCaptionHeight));
}

QRect CardWallLayout::itemRect(int position, int itemIndex) const {
  if (position < 0 || position >= m_count) return {};
  if (itemIndex < 0 || itemIndex >= static_cast<int>(m_items.size())) return {};
  const QRect& item = m_items[itemIndex];
  return item.isEmpty() ? QRect() : item.translated(cardOrigin(position));
}

int CardWallLayout::cardAt(QPoint point) const {
  if (point.x() < 0 || point.y() < kCardSpacing) return -1;
  const int column = point.x() / kColumnPitch;
  const int row = (point.y() - kCardSpacing) / (m_cardHeight + kCardSpacing);
  // Without this a row past the column's end would fold into the next column's positions.
  if (row >= m_rows) return -1;
  const int position = column * m_rows + row;
  // The contains check rejects the side gaps, the spacing between cards, and positions past the
  // count, whose rectangle is empty.
  return cardRect(position).contains(point) ? position : -1;
}

int CardWallLayout::itemAt(int position, QPoint point) const {
  const QRect card = cardRect(position);
  if (!card.contains(point)) return -1;
  const QPoint inCard = point - card.topLeft();
  for (int i = 0; i < static_cast<int>(m_items.size()); ++i)
    if (m_items[i].contains(inCard)) return i;
  return -1;
}

std::vector<int> CardWallLayout::cardsIn(const QRect& area) const {
  std::vector<int> positions;
  if (m_count == 0 || area.isEmpty()) return positions;
  const int pitch = m_cardHeight + kCardSpacing;
  const int firstColumn = std::max(0, area.left() / kColumnPitch);
  const int lastColumn = area.right() / kColumnPitch;
  const int firstRow = std::max(0, (area.top() - kCardSpacing) / pitch);
  const int lastRow = std::min(m_rows - 1, std::max(0, (area.bottom() - kCardSpacing) / pitch));
  for (int column = firstColumn; column <= lastColumn; ++column) {
    for (int row = firstRow; row <= lastRow; ++row) {
      const int position = column * m_rows + row;
      // Positions grow with the row, so the rest of this column is past the count too.
      if (position >= m_count) break;
      if (cardRect(position).intersects(area)) positions.push_back(position);
    }
  }
  return positions;
}

std::vector<int> CardWallLayout::columnLines() const {
  std::vector<int> lines;
  // The lines follow every column the viewport holds, even when fewer columns hold cards: 10 cards
  // in 3 columns still give lines at 280 and 562.
  const int usedColumns = (m_content.width() + kColumnLineWidth) / kColumnPitch;
  for (int column = 0; column + 1 < std::max(usedColumns, m_columns); ++column)
    lines.push_back(column * kColumnPitch + kColumnWidth);
  return lines;
}

} // namespace cardwall
