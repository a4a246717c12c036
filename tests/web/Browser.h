#pragma once
// A real headless Chromium (through Selenium and Debian's python3), driven from a test whose
// event loop keeps running while it waits, so that a server in the test's own process answers
// the browser meanwhile.
#include <QJsonValue>
#include <QProcess>
#include <QStringList>

class Browser {
 public:
  explicit Browser(const QStringList& chromiumArguments = {});
  ~Browser();

  bool isReady() const { return m_ready; }
  QString error() const { return m_error; }

  bool open(const QString& url);
  bool click(const QString& css);
  QStringList texts(const QString& css);
  QString text(const QString& css); // the first match's, empty when none
  QJsonValue js(const QString& script);

 private:
  QJsonValue call(const QJsonObject& command, bool* ok = nullptr);
  QJsonValue readAnswer(bool* ok, int limitMs);

  QProcess m_process;
  QByteArray m_output;
  bool m_ready = false;
  QString m_error;
};
