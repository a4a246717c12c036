#pragma once
// Starts the helper programs of the end-to-end tests (the X server, the program under test) so
// that they die with the test process, also when the test itself is killed by a time limit:
// a forgotten X server or player would disturb every run after it.
#include <QProcess>
#include <QString>
#include <QStringList>

namespace e2e {

// Starts `program` as a child that the kernel kills when this process ends.
void startTiedToTest(QProcess& process, const QString& program, const QStringList& arguments);

// Asks politely, then insists: SIGTERM, a few seconds to finish, SIGKILL.
void stopChild(QProcess& process, int graceMs = 5000);

// Runs a short command to its end. Returns its exit code (-1 when it could not run or took
// longer than `timeoutMs`) and, if asked, what it printed on standard output.
int runCommand(const QString& program, const QStringList& arguments, QString* output = nullptr,
    int timeoutMs = 30000,
    const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment());

} // namespace e2e
