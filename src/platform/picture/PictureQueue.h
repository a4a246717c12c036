#pragma once
// Decodes pictures off the user-interface thread, on a small pool of idle-priority threads,
// into a PictureCache. Requests for the same picture share one decode. Each request has an
// owner (a card, for the wall); cancelling an owner drops its requests, and a decode that no
// request waits for any more stops between rows. Answers come on the queue's own thread, which
// also files them in the cache: a decoding thread, which runs at the idle policy and so may be
// held off the processor for long, never holds the lock that every paint takes.
#include "picture/PictureCache.h"

#include <QHash>
#include <QObject>
#include <QThreadPool>
#include <functional>
#include <memory>
#include <vector>

namespace picture {

// The name the decoding threads carry (in ps, top, gdb).
inline constexpr char kDecoderThreadName[] = "jr-pictures";

class PictureQueue : public QObject {
  Q_OBJECT
 public:
  static constexpr int kDefaultThreads = 2;

  explicit PictureQueue(
      PictureCache& cache, int threads = kDefaultThreads, QObject* parent = nullptr);
  // Cancels everything and waits a moment for the decodes under way (each stops between rows);
  // one that does not stop in time is left to end on its own.
  ~PictureQueue() override;

  using Done = std::function<void(const QImage&)>;
  // Queues the decode of the key's file with the format's decoder, unless the cache holds the
  // answer already; done then runs later on this object's thread, with a null image when the
  // file shows nothing, unless the owner was cancelled meanwhile.
  void request(const void* owner, const PictureKey& key, Format format, Done done);
  void cancel(const void* owner);
  void cancelAll();
  // Decodes queued or under way.
  int pending() const { return static_cast<int>(m_jobs.size()); }
  // For tests and benchmarks: waits (without serving events) until the pool is idle.
  void waitForDecodes() { m_pool->waitForDone(); }

 signals:
  void idle(); // the last pending decode has answered

 private:
  struct Waiter {
    const void* owner;
    Done done;
  };
  struct Job {
    PictureKey key;
    std::shared_ptr<std::atomic<bool>> cancelled;
    std::vector<Waiter> waiters;
  };
  void finished(const std::shared_ptr<Job>& job, const QImage& image);
  void drop(const std::shared_ptr<Job>& job);

  PictureCache& m_cache;
  std::unique_ptr<QThreadPool> m_pool;
  QHash<PictureKey, std::shared_ptr<Job>> m_jobs;
  QMultiHash<const void*, PictureKey> m_owners;
};

} // namespace picture
