#pragma once

#include "audio/analysis/LoudnessMeter.h"
#include "audio/sources/StampedCache.h"

#include <QString>
#include <QStringList>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <vector>

// Measures the loudness of sound files in the background, each distinct file once, and keeps
// the figures in a cache file (path and file identity: size, modification time, inode, status
// change time) so that a show opens measured the second time, and a file replaced by another,
// even under its old date, is measured anew. Its one thread runs at idle priority (processor and
// disk), so a measure never delays a fire or a note: it only uses what nothing else wants.
//
// The cache file is only ever read as a regular file of sane size; a corrupt or truncated one
// gives what its good lines hold (figures no measure can give are dropped), one that cannot be
// written is left as it is, and a FIFO or a device there is neither read nor replaced.
class LoudnessService {
 public:
  // `cacheFile` empty: figures are kept for the run only. Without `background`, nothing is
  // measured until measureNow() (the check tool measures on its own thread).
  explicit LoudnessService(const QString& cacheFile, bool background = true);
  // Stops a measure under way (within one chunk of decoding) and saves the figures.
  ~LoudnessService();
  LoudnessService(const LoudnessService&) = delete;
  LoudnessService& operator=(const LoudnessService&) = delete;

  // Called on the measuring thread after each file is done, measured or found undecodable.
  void setMeasuredHandler(std::function<void(const QString& fileName)> handler);

  // The figure of the file as it is now, when it was measured.
  std::optional<LoudnessFigure> find(const QString& fileName) const;
  // True when the file as it is now could not be decoded: it is not levelled.
  bool undecodable(const QString& fileName) const;

  // Queues the files that have no figure yet for their present size and time; each once.
  void measure(const QStringList& fileNames);
  // Forgets the file's figure and measures it again: the figure did not match what it plays.
  void measureAgain(const QString& fileName);
  // Files queued or being measured.
  int pending() const;
  // Waits until nothing is queued or being measured, up to `timeoutMs`. False on timeout.
  bool waitIdle(int timeoutMs) const;
  // Writes the cache file now when figures were measured since it was last written (it is also
  // written when the queue runs empty, and at the end).
  void save() const;

  // Measures the queue now, on the caller's thread and `threads` - 1 more, at normal priority
  // (the check tool, tests of the cache); then writes the cache file.
  void measureNow(int threads = 1);

 private:
  struct Job {
    QString fileName;
    int attempts = 0;
  };
  void load();
  void run();
  bool measureOne(Job job);
  void startThread();
  void drainQueue();

  const QString m_cacheFile;
  const bool m_background;
  StampedCache<LoudnessFigure> m_figures;
  StampedCache<bool> m_undecodable;
  std::function<void(const QString&)> m_handler;

  mutable std::mutex m_mutex;
  mutable std::condition_variable m_idle;
  std::condition_variable m_wake;
  std::deque<Job> m_queue;
  std::set<QString> m_queued; // in m_queue or being measured
  bool m_busy = false;
  bool m_quit = false;
  std::atomic<bool> m_cancel { false };
  // Figures measured since the cache file was last written: only then is it written.
  mutable std::atomic<bool> m_unsaved { false };
  int m_sinceSave = 0;
  mutable std::mutex m_saveMutex;
  std::thread m_thread;
};
