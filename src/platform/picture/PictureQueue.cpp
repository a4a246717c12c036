#include "picture/PictureQueue.h"

#include <QPointer>
#include <QThread>
#include <algorithm>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>

namespace picture {
namespace {

constexpr int kExitWaitMs = 500;

// Decoding must never take the processor from the window, nor from the sound: Qt's thread
// priorities do nothing for ordinary Linux threads, the idle policy does. A decoder runs only
// when no ordinary thread of any program wants the processor, and a waking one takes it back
// at once (a nice value only lowers the decoder's share, leaving it its time slice).
void runAsIdleThread() {
  pthread_setname_np(pthread_self(), kDecoderThreadName);
  int policy = 0;
  sched_param param {};
  if (pthread_getschedparam(pthread_self(), &policy, &param) == 0 && policy == SCHED_IDLE) return;
  param.sched_priority = 0;
  if (pthread_setschedparam(pthread_self(), SCHED_IDLE, &param) != 0)
    setpriority(PRIO_PROCESS, 0, 19); // this thread only, on Linux
}

} // namespace

PictureQueue::PictureQueue(PictureCache& cache, int threads, QObject* parent)
    : QObject(parent), m_cache(cache), m_pool(std::make_unique<QThreadPool>()) {
  m_pool->setMaxThreadCount(std::max(1, threads));
}

PictureQueue::~PictureQueue() {
  cancelAll();
  // A decoder checks its cancellation between rows, but at the idle policy it may not get the
  // processor while the program closes: past the bound its pool is left to it. A cancelled
  // decode touches nothing of the queue.
  if (!m_pool->waitForDone(kExitWaitMs)) (void)m_pool.release();
}

void PictureQueue::request(const void* owner, const PictureKey& key, Format format, Done done) {
  if (const std::optional<QImage> known = m_cache.find(key)) {
    done(*known);
    return;
  }
  if (!key.isValid()) {
    done(QImage());
    return;
  }
  std::shared_ptr<Job>& job = m_jobs[key];
  if (!job) {
    job = std::make_shared<Job>();
    job->key = key;
    job->cancelled = std::make_shared<std::atomic<bool>>(false);
    QPointer<PictureQueue> self(this);
    const std::shared_ptr<Job> queued = job;
    std::shared_ptr<std::atomic<bool>> cancelled = job->cancelled;
    m_pool->start(QRunnable::create([self, queued, cancelled, key, format] {
      if (cancelled->load()) return;
      runAsIdleThread();
      const QImage image = loadPicture(key.path, format, key.target, cancelled.get());
      if (cancelled->load()) return; // the image is not the whole answer: nothing is kept
      QMetaObject::invokeMethod(
          self, [self, queued, image] { self->finished(queued, image); }, Qt::QueuedConnection);
    }));
  }
  job->waiters.push_back({ owner, std::move(done) });
  m_owners.insert(owner, key);
}

void PictureQueue::finished(const std::shared_ptr<Job>& job, const QImage& image) {
  m_cache.insert(job->key, image); // a whole decode, even when nobody waits for it any more
  const auto it = m_jobs.constFind(job->key);
  if (it == m_jobs.constEnd() || it.value() != job) return; // cancelled meanwhile
  m_jobs.erase(it);
  for (const Waiter& waiter : job->waiters)
    m_owners.remove(waiter.owner, job->key);
  // A callback may request or cancel: it works on the job's own copy of the list.
  for (const Waiter& waiter : job->waiters)
    waiter.done(image);
  if (m_jobs.isEmpty()) emit idle();
}

void PictureQueue::drop(const std::shared_ptr<Job>& job) {
  // A decode that has not started ends as it starts; one under way stops between rows.
  job->cancelled->store(true);
  m_jobs.remove(job->key);
}

void PictureQueue::cancel(const void* owner) {
  const QList<PictureKey> keys = m_owners.values(owner);
  m_owners.remove(owner);
  for (const PictureKey& key : keys) {
    const auto it = m_jobs.constFind(key);
    if (it == m_jobs.constEnd()) continue;
    const std::shared_ptr<Job> job = it.value();
    std::erase_if(job->waiters, [owner](const Waiter& w) { return w.owner == owner; });
    if (job->waiters.empty()) drop(job);
  }
  if (!keys.isEmpty() && m_jobs.isEmpty()) emit idle();
}

void PictureQueue::cancelAll() {
  const QList<std::shared_ptr<Job>> jobs = m_jobs.values();
  for (const std::shared_ptr<Job>& job : jobs)
    drop(job);
  m_owners.clear();
}

} // namespace picture
