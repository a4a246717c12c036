/*
 * Paints the Indicator's colour and keeps its tooltip current, repainting on every changed signal.
 */
#include "mainwindow/IndicatorShape.h"

#include "base/Indicator.h"

#include <QPainter>

IndicatorShape::IndicatorShape(Indicator* indicator, QWidget* parent)
    : QWidget(parent), m_indicator(indicator) {
  connect(indicator, &Indicator::changed, this, &IndicatorShape::follow);
  follow();
}

void IndicatorShape::follow() {
  setToolTip(m_indicator->hint());
  update();
}

void IndicatorShape::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setPen(Qt::black);
  p.setBrush(m_indicator->color());
  // Shrunk by one pixel so the black border's right and bottom edges fall inside the widget.
  p.drawRect(rect().adjusted(0, 0, -1, -1));
}
