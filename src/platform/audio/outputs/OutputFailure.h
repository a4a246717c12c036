#pragma once

#include <QString>
#include <atomic>
#include <mutex>

// How a desktop server's output learns that it is dead, from its library's loop thread, and
// tells the engine's threads: the first reason wins (the ones that follow are its echoes).
class OutputFailure {
 public:
  // Any thread but the audio thread.
  void die(const QString& reason) {
    {
      std::lock_guard lock(m_mutex);
      if (m_reason.isEmpty()) m_reason = reason;
    }
    m_dead.store(true, std::memory_order_release);
  }
  bool dead() const { return m_dead.load(std::memory_order_acquire); }
  // What went wrong, without the output's name.
  QString reason() const {
    std::lock_guard lock(m_mutex);
    return m_reason.isEmpty() ? QStringLiteral("the server went away") : m_reason;
  }

 private:
  std::atomic<bool> m_dead { false };
  mutable std::mutex m_mutex;
  QString m_reason;
};
