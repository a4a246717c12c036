#pragma once
// A small filled rectangle of the bottom panel that shows an Indicator's colour and, on hover,
// its hint.
#include <QWidget>

class Indicator;

class IndicatorShape : public QWidget {
  Q_OBJECT
 public:
  IndicatorShape(Indicator* indicator, QWidget* parent);
  Indicator* indicator() const { return m_indicator; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void follow();
  Indicator* m_indicator;
};
