#include "picture/PictureQueue.h"

#include <QPointer>
#include <QThread>
#include <algorithm>
#include <sys/resource.h>

namespace picture {
namespace {
constexpr int kDecoderNice = 10;
} // namespace

PictureQueue::PictureQueue(PictureCache& cache, int threads, QObject* parent)
    : QObject(parent), m_cache(cache) {
  m_pool.setMaxThreadCount(std::max(1, threads));
  // Decoding must never take the processor from the window, nor from the sound.
  m_pool.setThreadPriority(QThread::LowPriority);
}

PictureQueue::~PictureQueue() {
  cancelAll();
  m_pool.waitForDone();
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
    PictureCache* cache = &m_cache;
    std::shared_ptr<std::atomic<bool>> cancelled = job->cancelled;
    m_pool.start(QRunnable::create([self, queued, cache, cancelled, key, format] {
      if (cancelled->load()) return;
      // Qt's thread priorities do nothing for ordinary Linux threads; a nice value does: the
      // window and the sound get the processor first, the pictures take what is left.
      setpriority(PRIO_PROCESS, 0, kDecoderNice);
      const QImage image = loadPicture(key.path, format, key.target, cancelled.get());
      if (cancelled->load()) return; // the image is not the whole answer: nothing is kept
      cache->insert(key, image);
      QMetaObject::invokeMethod(
          self, [self, queued, image] { self->finished(queued, image); }, Qt::QueuedConnection);
    }));
  }
  job->waiters.push_back({ owner, std::move(done) });
  m_owners.insert(owner, key);
}

void PictureQueue::finished(const std::shared_ptr<Job>& job, const QImage& image) {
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
