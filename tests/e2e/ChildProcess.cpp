/*
 * Starts child processes tied to the test process, stops them after a grace period, and runs short
 * commands: runCommand starts its child through startTiedToTest and hands a timed-out one to
 * stopChild.
 */
#include "ChildProcess.h"

#include <csignal>
#include <sys/prctl.h>

namespace e2e {

void startTiedToTest(QProcess& process, const QString& program, const QStringList& arguments) {
  // Runs in the child between fork and exec, so the program itself gets SIGKILL when its parent
  // dies.
  process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
  process.start(program, arguments);
}

void stopChild(QProcess& process, int graceMs) {
  if (process.state() == QProcess::NotRunning) return;
  process.terminate();
  if (!process.waitForFinished(graceMs)) {
    process.kill();
    process.waitForFinished(graceMs);
  }
}

int runCommand(const QString& program, const QStringList& arguments, QString* output, int timeoutMs,
    const QProcessEnvironment& environment) {
  QProcess process;
  process.setProcessEnvironment(environment);
  process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  startTiedToTest(process, program, arguments);
  if (!process.waitForStarted(timeoutMs)) return -1;
  if (!process.waitForFinished(timeoutMs)) {
    stopChild(process, 1000);
    return -1;
  }
  if (output) *output = QString::fromUtf8(process.readAllStandardOutput()).trimmed();
  // A crash also counts as -1.
  return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

} // namespace e2e
