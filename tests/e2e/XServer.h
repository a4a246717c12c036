#pragma once
// A private X server (Xvfb) on the first free display, for running the real window the way a
// desktop shows it. Never assumes that :0 or :99 is free: Xvfb picks the display itself and
// tells which one once it accepts connections.
#include <QProcess>
#include <QString>

namespace e2e {

class XServer {
 public:
  XServer();
  ~XServer();
  XServer(const XServer&) = delete;
  XServer& operator=(const XServer&) = delete;

  bool isRunning() const { return !m_display.isEmpty(); }
  QString error() const { return m_error; }
  // ":N", for DISPLAY.
  QString display() const { return m_display; }

 private:
  QProcess m_xvfb;
  QString m_display;
  QString m_error;
};

} // namespace e2e
