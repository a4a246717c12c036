#include "journal/AsRunLog.h"

#include "base/uRes.h"
#include "journal/JournalFile.h"

#include <QDir>
#include <QStandardPaths>
#include <QThread>
#include <csignal>

AsRunLog::AsRunLog(QObject* parent)
    : QObject(parent), m_folder(defaultFolder()),
      m_clock([] { return QDateTime::currentDateTime(); }), m_reply(std::make_shared<Reply>()),
      m_thread(new QThread), m_writer(new QObject) {
  m_reply->log = this;
  // Under a file-size limit (ulimit -f) the write that reaches it would otherwise kill the
  // program; ignored, it fails with EFBIG and the log says so like any full disk.
  std::signal(SIGXFSZ, SIG_IGN);
  m_thread->setObjectName(QStringLiteral("as-run log"));
  m_writer->moveToThread(m_thread);
  m_thread->start();
}

AsRunLog::~AsRunLog() {
  // Queued behind the lines still waiting, so that they are written first.
  QMetaObject::invokeMethod(
      m_writer, [thread = m_thread] { thread->quit(); }, Qt::QueuedConnection);
  const bool done = m_thread->wait(2000);
  {
    const std::lock_guard lock(m_reply->mutex);
    m_reply->log = nullptr;
  }
  if (done) {
    delete m_writer;
    delete m_thread;
  }
  // Otherwise the writer is stuck in a write that does not return (a dead network disk):
  // freeing it under that thread would be worse than the memory at the end of the process.
}

QString AsRunLog::defaultFolder() {
  return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation))
      .filePath(QStringLiteral("jinglerack/journal"));
}

QString AsRunLog::todayFile() const {
  return QDir(m_folder).filePath(journalcsv::fileNameOf(now().date()));
}

void AsRunLog::write(const JournalLine& line) {
  if (!m_enabled) return;
  if (m_lastStart.isValid() && line.started < m_lastStart)
    tell(uRes::kJournalClockBack.arg(
        line.started.toString(Qt::ISODateWithMs), m_lastStart.toString(Qt::ISODateWithMs)));
  m_lastStart = line.started;
  if (m_waiting.load() >= kMaxWaitingLines) {
    if (!m_backlogTold)
      tell(uRes::kJournalCannotWrite.arg(m_folder, uRes::kJournalBacklog.arg(kMaxWaitingLines)));
    m_backlogTold = true;
    return;
  }
  ++m_waiting;
  const QString folder = m_folder;
  const QDate day = line.started.date();
  const QByteArray record = journalcsv::record(line);
  QMetaObject::invokeMethod(
      m_writer,
      [reply = m_reply, folder, day, record] {
        // The writer's thread.
        const QString problem = journalfile::append(folder, day, record);
        const QString fileName = QDir(folder).filePath(journalcsv::fileNameOf(day));
        const std::lock_guard lock(reply->mutex);
        if (AsRunLog* log = reply->log)
          QMetaObject::invokeMethod(
              log, [log, fileName, problem] { log->finished(fileName, problem); },
              Qt::QueuedConnection);
      },
      Qt::QueuedConnection);
}

void AsRunLog::finished(const QString& fileName, const QString& problem) {
  --m_waiting;
  if (m_waiting.load() == 0) m_backlogTold = false;
  if (problem.isEmpty()) {
    m_lastProblem.clear();
    emit written(fileName);
    return;
  }
  if (problem != m_lastProblem) tell(problem);
  m_lastProblem = problem;
}

void AsRunLog::tell(const QString& message) {
  emit problem(message);
}
