#include "mainwindow/StageKeys.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QScopedValueRollback>
#include <QTimer>

StageKeys::StageKeys(QWidget* window, QWidget* wall, QMenuBar* menuBar)
    : QObject(window), m_window(window), m_wall(wall) {
  qApp->installEventFilter(this);
  // Escape on an open menu leaves the menu bar in keyboard mode, holding the focus, where the
  // space bar would open "Fichier" again. Once the menu has closed (and no other menu opened in
  // its place, as the arrow keys do), the wall takes the focus back; the menu bar leaves its
  // keyboard mode as it loses the focus.
  for (QAction* entry : menuBar->actions()) {
    if (QMenu* menu = entry->menu()) {
      connect(menu, &QMenu::aboutToHide, this,
          [this] { QTimer::singleShot(0, this, [this] { wallTakesTheFocusBack(); }); });
    }
  }
}

StageKeys::~StageKeys() {
  qApp->removeEventFilter(this);
}

bool StageKeys::isStageKey(int key) {
  return key == Qt::Key_Space || (key >= Qt::Key_F1 && key <= Qt::Key_F12);
}

bool StageKeys::keysGoToTheWall() const {
  return m_window->isActiveWindow() && !QApplication::activePopupWidget()
      && !QApplication::activeModalWidget();
}

void StageKeys::wallTakesTheFocusBack() {
  if (!keysGoToTheWall()) return;
  QWidget* focus = QApplication::focusWidget();
  if (focus && focus->window() != m_window) return;
  if (focus != m_wall) m_wall->setFocus(Qt::OtherFocusReason);
}

bool StageKeys::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease) return false;
  // Only the key's first receiver, the focus widget: a key the wall leaves unhandled travels on
  // to the wall's parents and must not come back to it.
  QWidget* focus = QApplication::focusWidget();
  if (m_forwarding || watched != (focus ? focus : m_window)) return false;
  if (focus == m_wall || m_wall->isAncestorOf(focus)) return false;
  if (focus && focus->window() != m_window) return false;
  if (!isStageKey(static_cast<QKeyEvent*>(event)->key()) || !keysGoToTheWall()) return false;
  // The press moves the focus too, so that the release (and any repeat) reaches the wall
  // directly, and the wall sees the key go up as it saw it go down.
  m_wall->setFocus(Qt::OtherFocusReason);
  const QScopedValueRollback forwarding(m_forwarding, true);
  QCoreApplication::sendEvent(m_wall, event);
  return true;
}
