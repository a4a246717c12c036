/*
 * Drives a Python script, run as a child process with the given Chromium arguments, through a line
 * protocol. Each command goes to the script's standard input as one compact JSON line. Each answer
 * comes back on standard output as one JSON line holding ok, error and value. The first answer
 * tells whether the browser started. Every wait goes through waitUntil, bounded by a limit.
 */
#include "Browser.h"

#include "WaitUntil.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

constexpr int kStartLimitMs = 60000;
constexpr int kCommandLimitMs = 30000;

} // namespace

Browser::Browser(const QStringList& chromiumArguments) {
  m_process.setProgram(QStringLiteral("/usr/bin/python3"));
  m_process.setArguments(
      QStringList { QStringLiteral(JR_SOURCE_DIR "/tests/web/browser.py") } + chromiumArguments);
  m_process.setProcessChannelMode(QProcess::SeparateChannels);
  m_process.start();
  bool ok = false;
  // The script's first answer line is the start-up signal, and a minute is allowed for it.
  readAnswer(&ok, kStartLimitMs);
  m_ready = ok;
  if (!ok)
    m_error = QStringLiteral("the browser did not start: ")
        + QString::fromUtf8(m_process.readAllStandardError()).right(2000);
}

Browser::~Browser() {
  m_process.closeWriteChannel();
  // Closing standard input gives the script end of input. If it has not exited within ten seconds,
  // it is killed and given five more seconds to finish.
  if (!waitUntil([&] { return m_process.state() == QProcess::NotRunning; }, 10000)) {
    m_process.kill();
    m_process.waitForFinished(5000);
  }
}

// Output is appended to m_output on each poll, because one read may bring part of an answer line
// or more than one. The wait ends at the first newline or when the process has stopped.
QJsonValue Browser::readAnswer(bool* ok, int limitMs) {
  *ok = false;
  qsizetype end = -1;
  waitUntil(
      [&] {
        m_output += m_process.readAllStandardOutput();
        end = m_output.indexOf('\n');
        return end >= 0 || m_process.state() == QProcess::NotRunning;
      },
      limitMs);
  if (end < 0) {
    m_error = QStringLiteral("no answer from the browser");
    return {};
  }
  // Only the first line is parsed and removed, so any later line stays for the next answer. A line
  // that is not a JSON object parses as an empty object, which reads as not ok.
  const QJsonObject answer = QJsonDocument::fromJson(m_output.left(end)).object();
  m_output.remove(0, end + 1);
  *ok = answer.value("ok").toBool();
  if (!*ok) m_error = answer.value("error").toString();
  return answer.value("value");
}

QJsonValue Browser::call(const QJsonObject& command, bool* ok) {
  bool done = false;
  m_process.write(QJsonDocument(command).toJson(QJsonDocument::Compact) + '\n');
  const QJsonValue value = readAnswer(&done, kCommandLimitMs);
  // ok may be null, and m_error keeps the reason when the answer is not ok.
  if (ok) *ok = done;
  return value;
}

bool Browser::open(const QString& url) {
  bool ok = false;
  call({ { "op", "open" }, { "url", url } }, &ok);
  return ok;
}

bool Browser::click(const QString& css) {
  bool ok = false;
  call({ { "op", "click" }, { "css", css } }, &ok);
  return ok;
}

QStringList Browser::texts(const QString& css) {
  QStringList result;
  for (const QJsonValue& text : call({ { "op", "texts" }, { "css", css } }).toArray())
    result.append(text.toString());
  return result;
}

QString Browser::text(const QString& css) {
  // value(0) gives an empty string when nothing matches.
  return texts(css).value(0);
}

QJsonValue Browser::js(const QString& script) {
  return call({ { "op", "js" }, { "script", script } });
}
