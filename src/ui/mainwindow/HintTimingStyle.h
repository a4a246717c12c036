#pragma once
// Tool tips appear 10 ms after the pointer rests on a control and stay 10 s: operators read
// the card names on the buttons without waiting.
#include <QProxyStyle>

class HintTimingStyle : public QProxyStyle {
 public:
  using QProxyStyle::QProxyStyle;
  int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
      QStyleHintReturn* returnData) const override;

  // Puts the style on the application once.
  static void install();
};
