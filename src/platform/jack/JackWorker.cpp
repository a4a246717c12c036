#include "jack/JackWorker.h"

#include "jack/JackClient.h"

#include <jack/jack.h>
#include <pthread.h>
#include <thread>

namespace jack {

JackWorker& JackWorker::instance() {
  // Never destroyed: a close may still be under way in libjack when the program ends.
  static JackWorker* const worker = new JackWorker;
  return *worker;
}

JackWorker::JackWorker() {
  std::thread(&JackWorker::run, this).detach();
}

void JackWorker::closeClient(jack_client_t* handle) {
  {
    std::lock_guard guard(m_mutex);
    m_jobs.push_back({ handle, nullptr });
    ++m_closesPending;
  }
  m_work.notify_one();
}

void JackWorker::portAppeared(JackClient* client, jack_port_id_t port) {
  {
    std::lock_guard guard(m_mutex);
    m_jobs.push_back({ nullptr, client, port });
  }
  m_work.notify_one();
}

int JackWorker::closesPending() const {
  std::lock_guard guard(m_mutex);
  return m_closesPending;
}

bool JackWorker::waitForCloses(std::chrono::milliseconds bound) {
  std::unique_lock guard(m_mutex);
  return m_closed.wait_for(guard, bound, [this] { return m_closesPending == 0; });
}

void JackWorker::run() {
  pthread_setname_np(pthread_self(), "jr-jack-worker");
  for (;;) {
    Job job;
    {
      std::unique_lock guard(m_mutex);
      m_work.wait(guard, [this] { return !m_jobs.empty(); });
      job = m_jobs.front();
      m_jobs.pop_front();
    }
    if (job.client) {
      // Clients are never freed (see JackClient), so the pointer is still good.
      job.client->followPlayback(job.port);
      continue;
    }
    // The server is gone: closing is the one call still allowed, and deactivating would wait
    // for a process cycle that never comes.
    jack_client_close(job.close);
    {
      std::lock_guard guard(m_mutex);
      --m_closesPending;
    }
    m_closed.notify_all();
  }
}

} // namespace jack
