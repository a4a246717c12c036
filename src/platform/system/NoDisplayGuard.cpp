/*
 * Installs a Qt message handler for as long as the guard lives. A fatal message prints the guard's
 * sentence and ends the process with status 1. Messages whose category starts with "qt.qpa" are
 * held in g_held, and all others go to the previous handler or to stderr. The destructor
 * reinstalls the previous handler and replays the held messages through it.
 */
#include "system/NoDisplayGuard.h"

#include <QByteArray>
#include <cstdio>
#include <unistd.h>
#include <vector>

namespace {
// One guard at a time, during the application object's construction on the main thread.
QString g_sentence;
QtMessageHandler g_previous = nullptr;
struct HeldMessage {
  QtMsgType type;
  QByteArray category;
  QString text;
};
std::vector<HeldMessage> g_held;
} // namespace

NoDisplayGuard::NoDisplayGuard(const QString& sentence) {
  g_sentence = sentence;
  g_held.clear();
  m_previous = qInstallMessageHandler(&NoDisplayGuard::handler);
  g_previous = m_previous;
}

NoDisplayGuard::~NoDisplayGuard() {
  qInstallMessageHandler(m_previous);
  for (const HeldMessage& held : g_held) {
    // Held messages are replayed with their category only; their file, line and function are not
    // kept.
    const QMessageLogContext context(nullptr, 0, nullptr, held.category.constData());
    if (m_previous)
      m_previous(held.type, context, held.text);
    else
      std::fprintf(stderr, "%s\n", held.text.toLocal8Bit().constData());
  }
  g_held.clear();
  g_previous = nullptr;
}

void NoDisplayGuard::handler(
    QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (type == QtFatalMsg) {
    const QByteArray text = (g_sentence + QLatin1Char('\n')).toLocal8Bit();
    // Qt aborts right after this handler; the program ends here instead, as a refusal.
    if (::write(STDERR_FILENO, text.constData(), static_cast<size_t>(text.size())) < 0) { }
    ::_exit(1);
  }
  const QByteArray category(context.category ? context.category : "");
  if (category.startsWith("qt.qpa")) {
    g_held.push_back({ type, category, message });
    return;
  }
  if (g_previous)
    g_previous(type, context, message);
  else
    std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
}
