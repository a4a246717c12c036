/*
 * Drives an X display by running xdotool and ImageMagick's import as child processes, each with
 * DISPLAY set to the display given at construction. The waiting methods repeat an xdotool search
 * or focus check every 100 ms through pollUntil, until it succeeds or the limit passes. Each
 * command answers in text, which is parsed here into window ids, titles and rectangles.
 */
#include "XOperator.h"

#include "ChildProcess.h"
#include "Poll.h"

namespace e2e {

XOperator::XOperator(const QString& display)
    : m_environment(QProcessEnvironment::systemEnvironment()) {
  // Overrides any inherited DISPLAY, so every child talks to this display and not to the
  // desktop's.
  m_environment.insert(QStringLiteral("DISPLAY"), display);
}

bool XOperator::xdotool(const QStringList& arguments, QString* output) {
  // Success is a zero exit status; the output, when asked for, is the command's text.
  return runCommand(QStringLiteral("xdotool"), arguments, output, 30000, m_environment) == 0;
}

QString XOperator::waitForWindow(const QString& titlePattern, int limitMs) {
  QString found;
  pollUntil(
      [&] {
        QString ids;
        xdotool({ QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                    QStringLiteral("--name"), titlePattern },
            &ids);
        // The search prints one id per line: only the first line is kept, trimmed of its line
        // break, and empty output keeps the poll going.
        found = ids.section(QLatin1Char('\n'), 0, 0).trimmed();
        return !found.isEmpty();
      },
      limitMs, 100);
  return found;
}

bool XOperator::waitForNoWindow(const QString& titlePattern, int limitMs) {
  return pollUntil(
      [&] {
        QString ids;
        xdotool({ QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                    QStringLiteral("--name"), titlePattern },
            &ids);
        // The exit status is ignored here: only empty output counts as no matching window.
        return ids.isEmpty();
      },
      limitMs, 100);
}

QString XOperator::windowTitle(const QString& window) {
  QString title;
  xdotool({ QStringLiteral("getwindowname"), window }, &title);
  return title;
}

QRect XOperator::windowGeometry(const QString& window) {
  QString shell;
  if (!xdotool({ QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), window }, &shell))
    return {};
  int x = 0, y = 0, width = 0, height = 0;
  // The shell form gives lines such as "WIDTH=640"; other keys are skipped, and a key that is
  // absent leaves its value at 0.
  for (const QString& line : shell.split(QLatin1Char('\n'))) {
    const QString name = line.section(QLatin1Char('='), 0, 0);
    const int value = line.section(QLatin1Char('='), 1).toInt();
    if (name == QLatin1String("X")) x = value;
    if (name == QLatin1String("Y")) y = value;
    if (name == QLatin1String("WIDTH")) width = value;
    if (name == QLatin1String("HEIGHT")) height = value;
  }
  return { x, y, width, height };
}

bool XOperator::focus(const QString& window, int limitMs) {
  return pollUntil(
      [&] {
        xdotool({ QStringLiteral("windowfocus"), window });
        QString focused;
        xdotool({ QStringLiteral("getwindowfocus") }, &focused);
        // The focus request is repeated on each try, and the id read back must equal the given
        // string exactly.
        return focused == window;
      },
      limitMs, 100);
}

bool XOperator::click(const QString& window, QPoint point, int button, int repeat) {
  return xdotool({ QStringLiteral("mousemove"), QStringLiteral("--window"), window,
      QString::number(point.x()), QString::number(point.y()), QStringLiteral("click"),
      QStringLiteral("--repeat"), QString::number(repeat), QString::number(button) });
}

bool XOperator::key(const QString& keys) {
  return xdotool({ QStringLiteral("key"), keys });
}

bool XOperator::type(const QString& text) {
  // 30 ms between keystrokes.
  return xdotool({ QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("30"), text });
}

QImage XOperator::screenshot(const QString& path, const QString& window) {
  // An empty id captures the whole screen through the root window.
  const QString source = window.isEmpty() ? QStringLiteral("root") : window;
  if (runCommand(QStringLiteral("import"), { QStringLiteral("-window"), source, path }, nullptr,
          30000, m_environment)
      != 0)
    return {};
  // The image is read back from the file that import wrote.
  return QImage(path);
}

} // namespace e2e
