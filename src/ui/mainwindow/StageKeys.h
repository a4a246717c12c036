#pragma once
// The show's keys belong to the card wall: while the main window is active and no modal dialog
// or menu is open, the space bar and F1–F12 reach the wall whichever of the window's widgets
// holds the focus (the menu bar left in keyboard mode by Escape, a tool button reached with
// Tab), and a menu that closes hands the focus back to the wall. An open menu keeps its own keys.
#include <QObject>

class QMenuBar;
class QWidget;

class StageKeys : public QObject {
 public:
  // Watches the application's key events for `window`; `wall` is the widget the keys belong to.
  StageKeys(QWidget* window, QWidget* wall, QMenuBar* menuBar);
  ~StageKeys() override;

  static bool isStageKey(int key);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  bool keysGoToTheWall() const;
  void wallTakesTheFocusBack();

  QWidget* m_window;
  QWidget* m_wall;
  bool m_forwarding = false;
};
