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
  // The counter is read first, then the flag taken down. The other way round, a wake() between
  // the two would write a count that this read swallows while its flag stays up: no wake()
  // would write again, and this thread would never hear of MIDI again. This way a wake() before
  // the flag is down is covered by the receiver, which runs next, and one after it writes again.
  std::uint64_t count = 0;
  [[maybe_unused]] const ssize_t read = ::read(m_fd, &count, sizeof count);
  m_signalled.exchange(false, std::memory_order_acq_rel); // acquires what the signaller wrote
  emit woken();
}

} // namespace midi
