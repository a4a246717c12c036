#include "midi/UiWakeup.h"

#include <QSocketNotifier>
#include <cstdint>
#include <sys/eventfd.h>
#include <unistd.h>

namespace midi {

UiWakeup::UiWakeup(QObject* parent) : QObject(parent) {
  m_fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (m_fd < 0) return; // no descriptor left: wake() then does nothing and news waits
  m_notifier = new QSocketNotifier(m_fd, QSocketNotifier::Read, this);
  connect(m_notifier, &QSocketNotifier::activated, this, &UiWakeup::take);
}

UiWakeup::~UiWakeup() {
  if (m_notifier) m_notifier->setEnabled(false);
  if (m_fd >= 0) ::close(m_fd);
}

// Runs on the audio thread: no locks, no allocation.
void UiWakeup::wake() {
  if (m_fd < 0 || m_signalled.exchange(true, std::memory_order_acq_rel)) return;
  const std::uint64_t one = 1;
  // Cannot block (EFD_NONBLOCK) and cannot fail short of a counter at its maximum, which a
  // descriptor read at every wake-up never reaches.
  [[maybe_unused]] const ssize_t written = ::write(m_fd, &one, sizeof one);
  m_writes.fetch_add(1, std::memory_order_relaxed);
}

void UiWakeup::take() {
  // Down before the counter is read: a wake() after this point writes again, so news that
  // arrives while the receiver works is never left unsignalled.
  m_signalled.store(false, std::memory_order_seq_cst);
  std::uint64_t count = 0;
  [[maybe_unused]] const ssize_t read = ::read(m_fd, &count, sizeof count);
  emit woken();
}

} // namespace midi
