/*
 * Runs queued jobs one at a time on a single detached thread, in the order they were queued.
 * post() only queues a job. call() queues a job, takes a ticket and waits until the done count
 * reaches that ticket. It gives up when its deadline passes, or when the job under way has run
 * longer than `stuck`, which it reads from m_busySince. All this state is shared under m_mutex.
 */
#include "jack/JackWorker.h"

#include <algorithm>
#include <pthread.h>
#include <thread>

namespace jack {

JackWorker& JackWorker::instance() {
  // Never destroyed: a call may still be under way in libjack when the program ends.
  static JackWorker* const worker = new JackWorker;
  return *worker;
}

JackWorker::JackWorker() {
  std::thread(&JackWorker::run, this).detach();
}

void JackWorker::post(std::function<void()> job) {
  {
    std::lock_guard guard(m_mutex);
    m_jobs.push_back(std::move(job));
    ++m_jobsPosted;
  }
  m_work.notify_one();
}

bool JackWorker::call(
    std::function<void()> job, std::chrono::milliseconds wait, std::chrono::milliseconds stuck) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + wait;
  std::unique_lock guard(m_mutex);
  const auto held
      = [&] { return m_busySince != Clock::time_point {} && Clock::now() - m_busySince > stuck; };
  // When the worker is already held this returns false before queueing, so the job is not run at
  // all.
  if (held()) return false;
  m_jobs.push_back(std::move(job));
  // The ticket is the job's place in the queue. Jobs finish in order, so reaching it means this
  // job and every earlier one are done. Example: with 3 posted and 1 done, this call gets ticket 4
  // and returns once m_jobsDone is 4.
  const std::uint64_t ticket = ++m_jobsPosted;
  m_work.notify_one();
  // Woken when a job ends; looks at the job under way at least every tenth of `stuck`.
  const auto look = std::max(stuck / 10, std::chrono::milliseconds(1));
  while (m_jobsDone < ticket) {
    if (Clock::now() >= deadline || held()) return false;
    m_done.wait_until(guard, std::min(deadline, Clock::now() + look));
  }
  return true;
}

void JackWorker::closeClient(std::function<void()> close) {
  {
    std::lock_guard guard(m_mutex);
    // The count is raised before the job is queued, so closesPending() never misses a close that
    // is queued but not yet started.
    ++m_closesPending;
  }
  post([this, close = std::move(close)] {
    close();
    std::lock_guard guard(m_mutex);
    --m_closesPending;
  });
}

int JackWorker::closesPending() const {
  std::lock_guard guard(m_mutex);
  return m_closesPending;
}

void JackWorker::run() {
  pthread_setname_np(pthread_self(), "jr-jack-worker");
  for (;;) {
    std::function<void()> job;
    {
      std::unique_lock guard(m_mutex);
      m_work.wait(guard, [this] { return !m_jobs.empty(); });
      job = std::move(m_jobs.front());
      m_jobs.pop_front();
      m_busySince = std::chrono::steady_clock::now();
    }
    job();
    {
      std::lock_guard guard(m_mutex);
      m_busySince = {};
      ++m_jobsDone;
    }
    // This wakes every waiter, since several callers may be waiting on different tickets.
    m_done.notify_all();
  }
}

} // namespace jack
