#pragma once
// A JACK server of the test's own, on the dummy driver, that the test may stop and start again
// (as an operator's server restarts). While it exists, JACK clients of this process join it:
// JACK_DEFAULT_SERVER names it. The server is told to stop when the test process ends, even a
// crashed one, and is always waited for, since a half-dead server blocks the next start.
#include <QCoreApplication>
#include <QProcess>
#include <QThread>
#include <atomic>
#include <csignal>
#include <sys/prctl.h>

class PrivateJackServer {
 public:
  PrivateJackServer()
      : m_name(QStringLiteral("jr-private-%1-%2")
                   .arg(QCoreApplication::applicationPid())
                   .arg(s_serial++)),
        m_previous(qgetenv("JACK_DEFAULT_SERVER")) {
    qputenv("JACK_DEFAULT_SERVER", m_name.toUtf8());
    start();
  }
  ~PrivateJackServer() {
    stop();
    qputenv("JACK_DEFAULT_SERVER", m_previous);
  }
  PrivateJackServer(const PrivateJackServer&) = delete;
  PrivateJackServer& operator=(const PrivateJackServer&) = delete;

  // True once the server answers.
  bool start() {
    m_jackd.setProgram(QStringLiteral("jackd"));
    m_jackd.setArguments({ QStringLiteral("--no-realtime"), QStringLiteral("-n"), m_name,
        QStringLiteral("-S"), QStringLiteral("-d"), QStringLiteral("dummy"), QStringLiteral("-r"),
        QStringLiteral("48000"), QStringLiteral("-p"), QStringLiteral("256") });
    m_jackd.setProcessChannelMode(QProcess::MergedChannels);
    m_jackd.setStandardOutputFile(QProcess::nullDevice());
    // SIGTERM, not SIGKILL: a server that is killed stays in JACK's registry of servers,
    // which holds only a few, and the next servers of the machine could not start.
    m_jackd.setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGTERM); });
    m_jackd.start();
    if (!m_jackd.waitForStarted(5000)) return false;
    for (int i = 0; i < 100; ++i) {
      if (answers()) return true;
      if (m_jackd.state() != QProcess::Running) return false;
      QThread::msleep(50);
    }
    return false;
  }

  // Freezes the server as a machine under a debugger, in swap or stopped by a signal does: it
  // keeps its clients and answers nothing until thawed.
  void freeze() {
    if (m_jackd.state() == QProcess::Running) ::kill(pid_t(m_jackd.processId()), SIGSTOP);
    m_frozen = true;
  }
  void thaw() {
    if (m_frozen && m_jackd.state() == QProcess::Running)
      ::kill(pid_t(m_jackd.processId()), SIGCONT);
    m_frozen = false;
  }

  // Stops the server as a shutdown does (its clients are told) and waits until it is gone.
  void stop() {
    thaw();
    if (m_jackd.state() == QProcess::NotRunning) return;
    m_jackd.terminate();
    if (!m_jackd.waitForFinished(5000)) {
      m_jackd.kill();
      m_jackd.waitForFinished(5000);
    }
  }

 private:
  static bool answers() {
    QProcess lsp;
    lsp.setStandardOutputFile(QProcess::nullDevice());
    lsp.setStandardErrorFile(QProcess::nullDevice());
    lsp.start(QStringLiteral("jack_lsp"), {});
    return lsp.waitForFinished(5000) && lsp.exitStatus() == QProcess::NormalExit
        && lsp.exitCode() == 0;
  }

  static inline std::atomic<int> s_serial { 0 };
  const QString m_name;
  const QByteArray m_previous;
  QProcess m_jackd;
  bool m_frozen = false;
};
