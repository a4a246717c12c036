#include "realtime/WakeSignal.h"

#include <QSocketNotifier>
#include <cerrno>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

WakeSignal::WakeSignal() : m_fd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
}

WakeSignal::~WakeSignal() {
  // The notifier goes before its descriptor.
  m_notifier.reset();
  if (m_fd >= 0) ::close(m_fd);
}

// Runs on the audio thread: no locks, no allocation.
void WakeSignal::write() {
  // No descriptor (none was left at start): the signal is lost, as a wake-up without a sleeper.
  if (m_fd < 0) return;
  const std::uint64_t one = 1;
  // Non-blocking: a full counter (never reached) would only mean the woken side is already due.
  [[maybe_unused]] const ssize_t written = ::write(m_fd, &one, sizeof one);
  m_writes.fetch_add(1, std::memory_order_relaxed);
}

void WakeSignal::take() {
  // The counter is read first, then the flag cleared. The other way round, a signal() between
  // the two would write a count that this read swallows while its flag stays up: no signal()
  // would write again, and the woken side would sleep for good (a decoder that never refills,
  // a user interface deaf to MIDI). This way a signal() before the flag is cleared is covered
  // by the round the woken side does next, and one after it writes again.
  std::uint64_t count = 0;
  [[maybe_unused]] const ssize_t got = ::read(m_fd, &count, sizeof count);
  m_signalled.exchange(false, std::memory_order_acq_rel); // acquires what the signaller wrote
}

bool WakeSignal::wait(int otherFd) {
  pollfd fds[2] = { { m_fd, POLLIN, 0 }, { otherFd, POLLIN, 0 } };
  const nfds_t count = otherFd >= 0 ? 2 : 1;
  while (::poll(fds, count, -1) < 0 && errno == EINTR) { }
  if (fds[0].revents & POLLIN) take();
  return count == 2 && (fds[1].revents & POLLIN);
}

void WakeSignal::notifyInEventLoop(std::function<void()> woken) {
  if (m_fd < 0 || m_notifier) return;
  m_notifier = std::make_unique<QSocketNotifier>(m_fd, QSocketNotifier::Read);
  QObject::connect(m_notifier.get(), &QSocketNotifier::activated, [this, woken = std::move(woken)] {
    take();
    if (woken) woken();
  });
}
