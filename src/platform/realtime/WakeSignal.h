#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

class QSocketNotifier;

// Wakes one sleeping thread from any thread, the audio thread included: an eventfd the woken
// side sleeps on, written at most once until that side has taken the wake-up, so a burst of
// signals (every period of a draining ring, every message of a MIDI burst) costs one system
// call, never a lock, a wait or an allocation. The woken side is either a worker thread that
// sleeps in wait(), or a thread with a Qt event loop (the user interface's) that a socket
// notifier wakes: a Qt event posted from a real-time thread would allocate and lock.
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

  // Event-loop side: from now on the calling thread's event loop takes each wake-up and then
  // runs `woken`, where news that arrives while it works raises the signal again. Called once.
  void notifyInEventLoop(std::function<void()> woken);

  // Writes to the eventfd since the object was made (for measurements).
  std::uint64_t writes() const { return m_writes.load(std::memory_order_relaxed); }

 private:
  void write();

  int m_fd = -1;
  std::atomic<bool> m_signalled { false };
  std::atomic<std::uint64_t> m_writes { 0 };
  std::unique_ptr<QSocketNotifier> m_notifier;
};
