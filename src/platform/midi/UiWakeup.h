#pragma once
// Wakes the user-interface thread from a driver's thread (JACK's process thread, RtMidi's ALSA
// thread) without posting a Qt event there, which would allocate and lock: the driver writes to
// an eventfd that a QSocketNotifier watches, at most once until the UI thread has taken the news.
// A burst of messages thus costs the driver one write and the UI thread one wake-up.
#include <QObject>
#include <atomic>

class QSocketNotifier;

namespace midi {

class UiWakeup : public QObject {
  Q_OBJECT
 public:
  explicit UiWakeup(QObject* parent = nullptr);
  ~UiWakeup() override;
  UiWakeup(const UiWakeup&) = delete;
  UiWakeup& operator=(const UiWakeup&) = delete;

  // Any thread. Writes to the eventfd only when the UI thread is not already signalled: one
  // non-blocking write of 8 bytes, no lock, no allocation.
  void wake();

  // Writes the driver threads have made since the object was made (for measurements).
  quint64 writes() const { return m_writes.load(std::memory_order_relaxed); }

 signals:
  // On the UI thread, after the signal was taken down: news that arrives while the receiver
  // works raises it again.
  void woken();

 private:
  void take();

  int m_fd = -1;
  QSocketNotifier* m_notifier = nullptr;
  std::atomic<bool> m_signalled { false };
  std::atomic<quint64> m_writes { 0 };
};

} // namespace midi
