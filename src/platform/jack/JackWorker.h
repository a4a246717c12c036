#pragma once
// The thread that makes every libjack call of the program that may wait on a server: opening,
// activating, deactivating and closing clients, registering and unregistering ports,
// connecting them. A server that stops answering (stopped by a signal, swapped out) holds the
// worker, never a user thread: users hand their calls over and wait for the answer only as long
// as they chose, then go on without it. Made on first use and never destroyed: the program may
// end while libjack holds it.
//
// Calls run one at a time, in the order handed over, so that libjack sees the program's calls
// serialized (an unregister before the close of its client, a close before the next open).
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

namespace jack {

class JackWorker {
 public:
  static JackWorker& instance();

  // Any thread. The job runs later on the worker; nothing waits for it. A job must own what it
  // touches (or touch objects that are never freed): its caller may be gone when it runs.
  void post(std::function<void()> job);
  // Any thread but the worker's. Runs the job on the worker and waits for it until `wait`
  // passes, or until one job (this one or one before it) has held the worker longer than
  // `stuck`: the server it waits on does not answer. True when the job ran in time. A job that
  // did not is still run, later: see post().
  bool call(
      std::function<void()> job, std::chrono::milliseconds wait, std::chrono::milliseconds stuck);

  // Closes of clients handed over and not done yet (a new client joins no server before
  // they are, see JackClient).
  void closeClient(std::function<void()> close);
  int closesPending() const;

 private:
  JackWorker();
  void run();

  mutable std::mutex m_mutex;
  std::condition_variable m_work;
  std::condition_variable m_done;
  std::deque<std::function<void()>> m_jobs;
  std::uint64_t m_jobsDone = 0;
  std::uint64_t m_jobsPosted = 0;
  // When the job under way started; the epoch while idle.
  std::chrono::steady_clock::time_point m_busySince {};
  int m_closesPending = 0;
};

} // namespace jack
