#pragma once

#include <atomic>

// Wakes one sleeping worker thread from any thread, the audio thread included: an eventfd the
// worker sleeps on, written at most once until the worker has taken the wake-up, so a burst of
// signals (every period of a draining ring) costs one system call, never a lock or a wait.
class WakeSignal {
 public:
  WakeSignal();
  ~WakeSignal();
  WakeSignal(const WakeSignal&) = delete;
  WakeSignal& operator=(const WakeSignal&) = delete;

  // Runs on the audio thread: no locks, no allocation.
  void signal() {
    if (!m_signalled.exchange(true, std::memory_order_acq_rel)) write();
  }

  // Worker side: sleeps until signalled or until `otherFd` (-1: none) is readable; returns
  // whether `otherFd` is. Takes the wake-up, so the next signal() writes again.
  bool wait(int otherFd);
  // Worker side, for engines without threads: takes a pending wake-up without sleeping.
  void take();

 private:
  void write();

  int m_fd = -1;
  std::atomic<bool> m_signalled { false };
};
