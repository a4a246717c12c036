/*
 * Starts Xvfb as a child and blocks in the constructor until it prints its display number, or sets
 * m_error and leaves the display empty, so isRunning() is false. The destructor stops the child in
 * either case.
 */
#include "XServer.h"

#include "ChildProcess.h"

#include <QElapsedTimer>

namespace e2e {

namespace {
constexpr int kStartLimitMs = 30000;
}

XServer::XServer() {
  m_xvfb.setProcessChannelMode(QProcess::SeparateChannels);
  // Standard error is discarded; standard output stays separate, since it carries the display
  // number.
  m_xvfb.setStandardErrorFile(QProcess::nullDevice());
  // -displayfd: Xvfb chooses a free display and writes its number on our pipe when ready.
  startTiedToTest(m_xvfb, QStringLiteral("Xvfb"),
      { QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
          QStringLiteral("0"), QStringLiteral("1280x1024x24"), QStringLiteral("-nolisten"),
          QStringLiteral("tcp") });
  if (!m_xvfb.waitForStarted(kStartLimitMs)) {
    m_error = QStringLiteral("Xvfb does not start: %1").arg(m_xvfb.errorString());
    return;
  }
  QByteArray answer;
  QElapsedTimer clock;
  clock.start();
  // Ends on a full line, after 30 s, or when Xvfb exits; 500 ms reads let an exit be seen quickly.
  while (!answer.contains('\n') && clock.elapsed() < kStartLimitMs
      && m_xvfb.state() == QProcess::Running) {
    m_xvfb.waitForReadyRead(500);
    answer += m_xvfb.readAllStandardOutput();
  }
  bool isNumber = false;
  // For an answer of "7\n", number is 7 and the display becomes ":7".
  const int number = answer.trimmed().toInt(&isNumber);
  if (!answer.contains('\n') || !isNumber) {
    m_error = QStringLiteral("Xvfb did not report its display (it said \"%1\")")
                  .arg(QString::fromUtf8(answer));
    // A server that never reported its display is stopped.
    stopChild(m_xvfb);
    return;
  }
  m_display = QStringLiteral(":%1").arg(number);
}

XServer::~XServer() {
  stopChild(m_xvfb);
}

} // namespace e2e
