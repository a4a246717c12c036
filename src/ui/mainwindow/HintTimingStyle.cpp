/*
 * A proxy style that shows tool tips after 10 ms and keeps them for 10 s, leaving every other hint
 * to the wrapped style.
 */
#include "mainwindow/HintTimingStyle.h"

#include <QApplication>

int HintTimingStyle::styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
    QStyleHintReturn* returnData) const {
  if (hint == SH_ToolTip_WakeUpDelay) return 10;
  if (hint == SH_ToolTip_FallAsleepDelay) return 10000;
  return QProxyStyle::styleHint(hint, option, widget, returnData);
}

void HintTimingStyle::install() {
  // Installing twice would wrap the proxy in another proxy.
  if (dynamic_cast<HintTimingStyle*>(QApplication::style())) return;
  // Built from the current style's name, so the look is unchanged.
  QApplication::setStyle(new HintTimingStyle(QApplication::style()->name()));
}
