#pragma once
// The card wall on screen: paints the cards of a CardWall in columns, scrolls when they do not
// fit, and reports mouse and key events in a fixed order (click, then caption click; right
// press, then item right press, then the pop-up menu).
#include "cardwall/CardWall.h"

#include <QAbstractScrollArea>
#include <functional>
#include <memory>

class QMenu;

namespace cardwall {

class CardWallView : public QAbstractScrollArea {
  Q_OBJECT
 public:
  explicit CardWallView(CardWall* wall, QWidget* parent = nullptr);
  ~CardWallView() override;

  CardWall* wall() const { return m_wall; }
  void setPopupMenu(QMenu* menu) { m_popup = menu; }
  QMenu* popupMenu() const { return m_popup; }

  // Geometry of a card and of its parts in viewport coordinates, for tests and hit testing.
  QRect cardRect(int position) const;
  QRect captionRect(int position) const;
  QRect itemRect(int position, int itemIndex) const; // empty when the item is not shown
  int cardAtPoint(const QPoint& viewportPoint) const; // -1 when none
  void ensureVisible(int position);

  // Tells which cards' sounds cannot be found (their sound-file line turns dark red).
  void setSoundMissing(std::function<bool(const Card& card)> missing);

  // Pictures asked for and not decoded yet; of the cards painted last, those still waiting.
  int picturesPending() const;
  int picturesMissingInLastPaint() const { return m_picturesMissing; }

 signals:
  void onCardClick(cardwall::Card* card);
  void onCardCaptionClick(cardwall::Card* card);
  void onCardDblClick(cardwall::Card* card);
  void onCardCaptionDblClick(cardwall::Card* card);
  void onCardRightClick(cardwall::Card* card);
  void onCardItemRightClick(int cardPosition, int itemIndex);
  // Keys while the wall has the focus, with the event's time stamp (milliseconds); the wall
  // losing the focus means the keys it saw go down will not be seen going up.
  void onKeyDown(int key, Qt::KeyboardModifiers modifiers, bool autoRepeat, quint64 timestamp);
  void onKeyUp(int key, bool autoRepeat, quint64 timestamp);
  void onFocusLost();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;
  bool viewportEvent(QEvent* event) override;

 private:
  struct Impl;
  QPoint scrollOffset() const;
  void relayout();
  void updateCard(int position);
  void setHover(int position);
  CardWall* m_wall;
  QMenu* m_popup = nullptr;
  int m_picturesMissing = 0;
  std::unique_ptr<Impl> d;
};

} // namespace cardwall
