/*
 * Turns SIGTERM, SIGINT and SIGHUP into a Qt signal. The constructor opens a non-blocking socket
 * pair and installs onCloseSignal, which stores the number in g_received and writes it as one byte
 * into the pair. startWatching attaches a read notifier whose readSignal drains the bytes and
 * emits closeRequested. The destructor restores the actions kept in g_previous and closes the
 * pair.
 */
#include "system/CloseSignals.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <iterator>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr int kSignals[] = { SIGTERM, SIGINT, SIGHUP };
int g_pipe[2] = { -1, -1 };
volatile sig_atomic_t g_received = 0;
// One saved action per entry of kSignals, in the same order, so the destructor can give each back.
struct sigaction g_previous[3];

void onCloseSignal(int signalNumber) {
  // errno is restored because the interrupted code may sit between a failing call and its reading
  // of errno.
  const int saved = errno;
  g_received = signalNumber;
  const unsigned char byte = static_cast<unsigned char>(signalNumber);
  // A full pipe already holds a close request: dropping this one loses nothing.
  if (::write(g_pipe[1], &byte, 1) < 0) { }
  errno = saved;
}

} // namespace

CloseSignals::CloseSignals(QObject* parent) : QObject(parent) {
  // Without the pair no handler is installed and m_installed stays false, so both the destructor
  // and startWatching do nothing.
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, g_pipe) != 0) return;
  g_received = 0;
  m_installed = true;
  for (size_t i = 0; i < std::size(kSignals); ++i) {
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = onCloseSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(kSignals[i], &action, &g_previous[i]);
  }
  if (QCoreApplication::instance()) startWatching();
}

CloseSignals::~CloseSignals() {
  if (!m_installed) return;
  for (size_t i = 0; i < std::size(kSignals); ++i)
    ::sigaction(kSignals[i], &g_previous[i], nullptr);
  delete m_notifier;
  ::close(g_pipe[0]);
  ::close(g_pipe[1]);
  g_pipe[0] = g_pipe[1] = -1;
}

void CloseSignals::startWatching() {
  if (!m_installed || m_notifier) return;
  m_notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, this);
  connect(m_notifier, &QSocketNotifier::activated, this, &CloseSignals::readSignal);
}

int CloseSignals::received() {
  return g_received;
}

QString CloseSignals::signalName(int signalNumber) {
  switch (signalNumber) {
  case SIGTERM:
    return QStringLiteral("SIGTERM");
  case SIGINT:
    return QStringLiteral("SIGINT");
  case SIGHUP:
    return QStringLiteral("SIGHUP");
  default:
    return QStringLiteral("signal %1").arg(signalNumber);
  }
}

void CloseSignals::readSignal() {
  unsigned char byte = 0;
  int last = 0;
  // The pair is non-blocking, so the loop ends when it is empty; queued signals collapse into one
  // emission of the last, e.g. SIGINT then SIGTERM gives closeRequested(SIGTERM).
  while (::read(g_pipe[0], &byte, 1) == 1)
    last = byte;
  if (last != 0) emit closeRequested(last);
}
