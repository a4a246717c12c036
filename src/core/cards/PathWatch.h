#pragma once
// Keeps the answers about a show's files true while it is open, off the window's thread: a
// thread of its own resolves every stored path (PathPass: a deadline per folder to search),
// then watches, through inotify, one watch per folder, the folder of every file found and,
// while files are missing, the folders they may appear in. A file deleted, renamed away, made
// unreadable or copied into place changes its folder; the thread then resolves again once the
// folder has settled and hands the new answers to the window's thread.
//
// The thread is never joined: a lookup on a share that stopped answering cannot be
// interrupted, and closing the program must not wait for it. It ends by itself when told, or
// with the process.
#include "cards/PathPass.h"

#include <QObject>
#include <chrono>
#include <memory>

namespace cardpaths {

class PathWatchThread;

class PathWatch : public QObject {
  Q_OBJECT
 public:
  // A copy into a watched folder changes it many times: the pass waits this long after the
  // last change.
  static constexpr std::chrono::milliseconds kSettleTime { 300 };
  // While a folder to search does not answer, it is tried again this often.
  static constexpr std::chrono::milliseconds kSilentRetry { 10000 };

  explicit PathWatch(QObject* parent = nullptr);
  ~PathWatch() override;

  // Replaces what is resolved and watched; answers come through passDone.
  void submit(PathPassRequest request);
  // Blocks until the answer to the last request has come, and delivers it now (for the
  // pre-show check and tests; the window never waits). False when the limit passed first.
  bool waitForAnswers(std::chrono::milliseconds limit);
  // Folders watched after the last pass.
  int watchedFolderCount() const;

 signals:
  // New answers to the last request (a pass after a change delivers them again, whole).
  void passDone(const cardpaths::PathPassResult& result);

 private:
  friend class PathWatchThread;
  struct Shared;
  void deliver(quint64 request, quint64 serial, const PathPassResult& result);

  std::shared_ptr<Shared> m_shared;
  quint64 m_lastRequest = 0;
  quint64 m_deliveredSerial = 0;
};

} // namespace cardpaths
