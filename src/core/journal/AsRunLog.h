#pragma once
// The as-run log: finished lines go to the file of the day each sound started, one file per
// day in the log's folder. Lines are appended on a thread of the log's own, in the order they
// were finished, each in one write as soon as it is handed over, so that a crash or a kill
// loses nothing but the sound in progress. The user-interface thread never waits on the disk:
// a disk that hangs lets lines queue in memory, up to kMaxWaitingLines, past which the next
// ones are dropped and said to be.
#include "journal/JournalLine.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

class QThread;

class AsRunLog : public QObject {
  Q_OBJECT
 public:
  using Clock = std::function<QDateTime()>;
  static constexpr int kMaxWaitingLines = 1000;

  explicit AsRunLog(QObject* parent = nullptr);
  // Waits up to 2 s for the lines still queued; a writer stuck on a dead disk is left behind.
  ~AsRunLog() override;

  // "~/.local/share/jinglerack/journal" (under $XDG_DATA_HOME when set).
  static QString defaultFolder();

  void setEnabled(bool enabled) { m_enabled = enabled; }
  bool enabled() const { return m_enabled; }
  void setFolder(const QString& folder) { m_folder = folder; }
  QString folder() const { return m_folder; }
  // The time lines are stamped with (tests set their own).
  void setClock(Clock clock) { m_clock = std::move(clock); }
  QDateTime now() const { return m_clock(); }
  // Today's file, as now() has it.
  QString todayFile() const;

  // Queues a finished line for the file of the day it started.
  void write(const JournalLine& line);

 signals:
  // Why lines are not written: once, until a line is written again or the reason changes.
  void problem(const QString& message);
  // A line is in its file (tests, and the log's dialog while it is open).
  void written(const QString& fileName);

 private:
  void finished(const QString& fileName, const QString& problem);
  void tell(const QString& message);

  bool m_enabled = true;
  QString m_folder;
  Clock m_clock;
  QDateTime m_lastStart;
  QString m_lastProblem;
  // Where the writer's thread reports: null once this log is gone (a writer stuck on a dead
  // disk outlives it).
  struct Reply {
    std::mutex mutex;
    AsRunLog* log = nullptr;
  };
  std::shared_ptr<Reply> m_reply;
  QThread* m_thread;
  QObject* m_writer; // lives on m_thread
  std::atomic<int> m_waiting { 0 };
  bool m_backlogTold = false;
};
