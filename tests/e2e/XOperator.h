#pragma once
// The operator's hands and eyes on an X display: finds windows by their title, clicks, presses
// keys and types with xdotool, and looks at the screen through ImageMagick's `import`.
#include <QImage>
#include <QPoint>
#include <QProcessEnvironment>
#include <QRect>
#include <QString>
#include <QStringList>

namespace e2e {

class XOperator {
 public:
  explicit XOperator(const QString& display);

  // The X id of the first visible window whose title matches the regular expression, once it
  // shows; empty after `limitMs`.
  QString waitForWindow(const QString& titlePattern, int limitMs);
  // True once no visible window matches any more.
  bool waitForNoWindow(const QString& titlePattern, int limitMs);
  QString windowTitle(const QString& window);
  // Where the window lies on the screen (no window manager: no frame around it).
  QRect windowGeometry(const QString& window);
  // Gives the window the keyboard focus and waits until the X server says it has it.
  bool focus(const QString& window, int limitMs = 10000);

  // `point` is in the window's own coordinates.
  bool click(const QString& window, QPoint point, int button = 1, int repeat = 1);
  bool key(const QString& keys);
  bool type(const QString& text);

  // The window (or the whole screen for an empty id) as an image, also written to `path`.
  QImage screenshot(const QString& path, const QString& window = QString());

 private:
  bool xdotool(const QStringList& arguments, QString* output = nullptr);

  QProcessEnvironment m_environment;
};

} // namespace e2e
