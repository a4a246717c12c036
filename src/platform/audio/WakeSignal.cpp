#include "WakeSignal.h"

#include <cerrno>
#include <cstdint>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

WakeSignal::WakeSignal() : m_fd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
}

WakeSignal::~WakeSignal() {
  if (m_fd >= 0) ::close(m_fd);
}

// Runs on the audio thread: no locks, no allocation.
void WakeSignal::write() {
  const std::uint64_t one = 1;
  // Non-blocking: a full counter (never reached) would only mean the worker is already due.
  [[maybe_unused]] const ssize_t written = ::write(m_fd, &one, sizeof one);
}

void WakeSignal::take() {
  // Cleared before the counter is read: a signal() after this point writes again and is seen.
  m_signalled.store(false, std::memory_order_release);
  std::uint64_t count = 0;
  [[maybe_unused]] const ssize_t got = ::read(m_fd, &count, sizeof count);
}

bool WakeSignal::wait(int otherFd) {
  pollfd fds[2] = { { m_fd, POLLIN, 0 }, { otherFd, POLLIN, 0 } };
  const nfds_t count = otherFd >= 0 ? 2 : 1;
  while (::poll(fds, count, -1) < 0 && errno == EINTR) { }
  if (fds[0].revents & POLLIN) take();
  return count == 2 && (fds[1].revents & POLLIN);
}
