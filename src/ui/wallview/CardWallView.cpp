#include "wallview/CardWallView.h"

#include "wallview/CardPainter.h"
#include "wallview/CardWallLayout.h"
#include "wallview/WallPictures.h"

#include <QCursor>
#include <QLinearGradient>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>
#include <QSet>

namespace cardwall {

namespace {
const QColor kBackgroundTop(0x80, 0xFF, 0xFF);
const QColor kBackgroundBottom(0x80, 0x80, 0xFF);
const QColor kBorder(0x7F, 0x9D, 0xB9);
constexpr int kScrollStep = 20;
} // namespace

struct CardWallView::Impl {
  explicit Impl(CardWallView* view)
      : pictures([view](const Card* card) { view->updateCard(view->m_wall->indexOf(card)); }) { }
  CardWallLayout layout;
  CardPainter painter;
  WallPictures pictures;
  int hover = -1;
};

CardWallView::CardWallView(CardWall* wall, QWidget* parent)
    : QAbstractScrollArea(parent), m_wall(wall), d(std::make_unique<Impl>(this)) {
  d->painter.setPictureSource(
      [this](const Card* card, const QString& file, QSize box, PictureSizing sizing) {
        QImage image = d->pictures.picture(card, file, box, sizing);
        if (image.isNull() && d->pictures.isPending(card)) ++m_picturesMissing;
        return image;
      });
  setFocusPolicy(Qt::StrongFocus);
  setFrameStyle(QFrame::Box | QFrame::Plain);
  setLineWidth(1);
  QPalette framePalette = palette();
  framePalette.setColor(QPalette::WindowText, kBorder);
  setPalette(framePalette);
  viewport()->setMouseTracking(true);
  viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
  // The right button raises the wall's own events and opens its own menu; no context-menu
  // event may reach the parents.
  setContextMenuPolicy(Qt::PreventContextMenu);
  viewport()->setContextMenuPolicy(Qt::PreventContextMenu);

  connect(m_wall, &CardWall::changed, this, [this] {
    d->painter.forgetPictures(); // cards may be gone and their addresses reused
    d->pictures.forgetAll(); // and what was being decoded for them is not wanted any more
    d->hover = -1;
    relayout();
  });
  connect(m_wall, &CardWall::cardChanged, this, [this](int position) {
    if (position < 0 || position >= m_wall->count()) return;
    Card* card = m_wall->cardAt(position);
    d->painter.forgetPicture(card);
    // A new picture name (the editor's OK) drops the decode of the old one.
    d->pictures.forget(card);
    updateCard(position);
  });
  connect(m_wall, &CardWall::selectionChanged, viewport(), qOverload<>(&QWidget::update));
  relayout();
}

CardWallView::~CardWallView() = default;

int CardWallView::picturesPending() const {
  return d->pictures.pending();
}

QPoint CardWallView::scrollOffset() const {
  return { horizontalScrollBar()->value(), verticalScrollBar()->value() };
}

void CardWallView::setSoundMissing(std::function<bool(const Card& card)> missing) {
  d->painter.setSoundMissing(std::move(missing));
  viewport()->update();
}

QRect CardWallView::cardRect(int position) const {
  return d->layout.cardRect(position).translated(-scrollOffset());
}

QRect CardWallView::captionRect(int position) const {
  return d->layout.captionRect(position).translated(-scrollOffset());
}

QRect CardWallView::itemRect(int position, int itemIndex) const {
  return d->layout.itemRect(position, itemIndex).translated(-scrollOffset());
}

int CardWallView::cardAtPoint(const QPoint& viewportPoint) const {
  const int position = d->layout.cardAt(viewportPoint + scrollOffset());
  // During a batch of changes (beginUpdate) the layout may still count cards that are gone.
  return position < m_wall->count() ? position : -1;
}

void CardWallView::ensureVisible(int position) {
  const QRect card = d->layout.cardRect(position);
  if (card.isEmpty()) return;
  const QRect visible(scrollOffset(), viewport()->size());
  QScrollBar* vertical = verticalScrollBar();
  if (card.top() < visible.top())
    vertical->setValue(card.top() - CardWallLayout::kCardSpacing);
  else if (card.bottom() > visible.bottom())
    vertical->setValue(card.bottom() + CardWallLayout::kCardSpacing - visible.height() + 1);
  QScrollBar* horizontal = horizontalScrollBar();
  if (card.left() < visible.left())
    horizontal->setValue(card.left());
  else if (card.right() > visible.right())
    horizontal->setValue(card.right() - visible.width() + 1);
}

void CardWallView::relayout() {
  d->layout.update(*m_wall, viewport()->size());
  const QSize content = d->layout.contentSize();
  const QSize view = viewport()->size();
  verticalScrollBar()->setRange(0, std::max(0, content.height() - view.height()));
  verticalScrollBar()->setPageStep(view.height());
  verticalScrollBar()->setSingleStep(kScrollStep);
  horizontalScrollBar()->setRange(0, std::max(0, content.width() - view.width()));
  horizontalScrollBar()->setPageStep(view.width());
  horizontalScrollBar()->setSingleStep(kScrollStep);
  viewport()->update();
}

void CardWallView::updateCard(int position) {
  const QRect rect = cardRect(position);
  if (!rect.isEmpty()) viewport()->update(rect);
}

void CardWallView::setHover(int position) {
  if (position == d->hover) return;
  const int previous = d->hover;
  d->hover = position;
  updateCard(previous);
  updateCard(position);
}

void CardWallView::paintEvent(QPaintEvent* event) {
  QPainter painter(viewport());
  const QRect area = event->rect();
  const int height = viewport()->height();
  QLinearGradient background(0, 0, 0, height);
  background.setColorAt(0, kBackgroundTop);
  background.setColorAt(1, kBackgroundBottom);
  painter.fillRect(area, background);

  const QPoint offset = scrollOffset();
  for (const int x : d->layout.columnLines())
    painter.fillRect(QRect(x - offset.x(), 0, CardWallLayout::kColumnLineWidth, height), kBorder);

  const int selected = m_wall->selectedIndex();
  const int editing = m_wall->editingIndex();
  m_picturesMissing = 0;
  for (const int position : d->layout.cardsIn(area.translated(offset))) {
    if (position >= m_wall->count()) continue; // the wall changed since the last layout
    CardPainter::Look look = CardPainter::Look::Normal;
    if (position == editing)
      look = CardPainter::Look::Editing;
    else if (position == selected)
      look = CardPainter::Look::Selected;
    else if (position == d->hover)
      look = CardPainter::Look::Hovered;
    d->painter.paint(painter, *m_wall, d->layout, position, offset, look);
  }
}

void CardWallView::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  relayout();
}

void CardWallView::scrollContentsBy(int, int) {
  // The background stays put while the cards move, so the whole viewport is repainted.
  viewport()->update();
  // Pictures of cards scrolled out of view are not decoded: the ones coming in go first.
  if (d->pictures.pending() > 0) {
    QSet<const Card*> inView;
    for (const int position : d->layout.cardsIn(QRect(scrollOffset(), viewport()->size())))
      if (position < m_wall->count()) inView.insert(m_wall->cardAt(position));
    d->pictures.keepPendingOnly(inView);
  }
  // The wheel moves the cards under a pointer that stays still.
  if (viewport()->underMouse()) d->hover = cardAtPoint(viewport()->mapFromGlobal(QCursor::pos()));
}

void CardWallView::mousePressEvent(QMouseEvent* event) {
  const QPoint point = event->position().toPoint();
  const int position = cardAtPoint(point);
  Card* card = position >= 0 ? m_wall->cardAt(position) : nullptr;
  // Handlers may delete cards or this view: everything is worked out before the
  // first signal, and each later signal first checks that its card is still on the wall.
  QPointer<CardWallView> self(this);
  const auto stillThere = [&] { return self && card && m_wall->indexOf(card) >= 0; };

  if (event->button() == Qt::LeftButton) {
    if (!card) return;
    const bool onCaption = captionRect(position).contains(point);
    emit onCardClick(card);
    if (onCaption && stillThere()) emit onCardCaptionClick(card);
    return;
  }
  if (event->button() != Qt::RightButton) return;
  const int item = card ? d->layout.itemAt(position, point + scrollOffset()) : -1;
  const QPoint globalPoint = event->globalPosition().toPoint();
  if (card) {
    emit onCardRightClick(card);
    if (item >= 0 && stillThere()) emit onCardItemRightClick(m_wall->indexOf(card), item);
  }
  if (self && m_popup) m_popup->exec(globalPoint);
}

void CardWallView::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) {
    // A quick second right press is a right press like the first one.
    mousePressEvent(event);
    return;
  }
  const QPoint point = event->position().toPoint();
  const int position = cardAtPoint(point);
  if (position < 0) return;
  Card* card = m_wall->cardAt(position);
  const bool onCaption = captionRect(position).contains(point);
  QPointer<CardWallView> self(this);
  emit onCardDblClick(card);
  if (onCaption && self && m_wall->indexOf(card) >= 0) emit onCardCaptionDblClick(card);
}

void CardWallView::mouseMoveEvent(QMouseEvent* event) {
  setHover(cardAtPoint(event->position().toPoint()));
  QAbstractScrollArea::mouseMoveEvent(event);
}

void CardWallView::leaveEvent(QEvent* event) {
  setHover(-1);
  QAbstractScrollArea::leaveEvent(event);
}

bool CardWallView::viewportEvent(QEvent* event) {
  // The scroll area does not pass the viewport's Leave on: the pointer may have gone onto a
  // scroll bar.
  if (event->type() == QEvent::Leave) setHover(-1);
  return QAbstractScrollArea::viewportEvent(event);
}

void CardWallView::keyPressEvent(QKeyEvent* event) {
  QPointer<CardWallView> self(this);
  emit onKeyDown(event->key(), event->modifiers(), event->isAutoRepeat(), event->timestamp());
  if (!self) return;
  // Arrows and page keys still scroll; every key stops here, as the wall has handled it.
  QAbstractScrollArea::keyPressEvent(event);
  event->accept();
}

void CardWallView::keyReleaseEvent(QKeyEvent* event) {
  QPointer<CardWallView> self(this);
  emit onKeyUp(event->key(), event->isAutoRepeat(), event->timestamp());
  if (!self) return;
  QAbstractScrollArea::keyReleaseEvent(event);
}

void CardWallView::focusOutEvent(QFocusEvent* event) {
  QPointer<CardWallView> self(this);
  emit onFocusLost();
  if (!self) return;
  QAbstractScrollArea::focusOutEvent(event);
}

} // namespace cardwall
