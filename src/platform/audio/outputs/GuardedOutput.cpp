#include "audio/outputs/GuardedOutput.h"

#include "audio/outputs/RenderGate.h"

#include <condition_variable>
#include <mutex>
#include <pthread.h>
#include <thread>

namespace {

// How long the destructor waits for an output that was not closed before.
constexpr auto kDestroyWait = std::chrono::milliseconds(300);
// How often a wait looks at its cancel check.
constexpr auto kCancelLook = std::chrono::milliseconds(20);

} // namespace

// What the caller and the output's threads share: whichever lets go last frees it, the output
// with it.
struct GuardedOutput::Shared {
  Shared(std::unique_ptr<AudioOutput> output, AudioRenderer& renderer)
      : output(std::move(output)), gate(renderer) { }

  // Until `done`, the deadline or a cancel; true when done.
  bool waitFor(std::unique_lock<std::mutex>& lock, const bool& done, Clock::time_point deadline,
      const Cancel& cancel) {
    while (!done) {
      if (Clock::now() >= deadline || (cancel && cancel())) return false;
      changed.wait_until(lock, std::min(deadline, Clock::now() + kCancelLook));
    }
    return true;
  }

  std::unique_ptr<AudioOutput> output;
  RenderGate gate;
  std::mutex mutex;
  std::condition_variable changed;
  bool startDone = false;
  bool started = false;
  bool abandoned = false;
  bool stopDone = false;
  QString why;
};

GuardedOutput::GuardedOutput(std::shared_ptr<Shared> shared) : m_shared(std::move(shared)) {
}

std::unique_ptr<GuardedOutput> GuardedOutput::start(std::unique_ptr<AudioOutput> output,
    AudioRenderer& renderer, Clock::time_point deadline, const Cancel& cancel, QString* why) {
  auto shared = std::make_shared<Shared>(std::move(output), renderer);
  std::thread([shared] {
    pthread_setname_np(pthread_self(), "jr-output-open");
    QString reason;
    const bool started = shared->output->start(shared->gate, &reason);
    std::unique_lock lock(shared->mutex);
    // An output that failed, or that the caller gave up on, goes here: its library may hold
    // this thread again while it lets go.
    if (!started || shared->abandoned) {
      lock.unlock();
      shared->output.reset();
      lock.lock();
    }
    shared->startDone = true;
    shared->started = started;
    shared->why = reason;
    shared->changed.notify_all();
  }).detach();

  std::unique_lock lock(shared->mutex);
  if (!shared->waitFor(lock, shared->startDone, deadline, cancel)) {
    shared->abandoned = true;
    if (why) *why = QStringLiteral("the server does not answer");
    return nullptr;
  }
  if (!shared->started) {
    if (why) *why = shared->why;
    return nullptr;
  }
  return std::unique_ptr<GuardedOutput>(new GuardedOutput(shared));
}

GuardedOutput::~GuardedOutput() {
  close(Clock::now() + kDestroyWait);
}

void GuardedOutput::open() {
  m_shared->gate.open();
}

bool GuardedOutput::close(Clock::time_point deadline, const Cancel& cancel) {
  if (m_closed) return true;
  m_closed = true;
  m_shared->gate.close();
  std::thread([shared = m_shared] {
    pthread_setname_np(pthread_self(), "jr-output-close");
    shared->output->stop();
    shared->output.reset();
    std::lock_guard lock(shared->mutex);
    shared->stopDone = true;
    shared->changed.notify_all();
  }).detach();
  std::unique_lock lock(m_shared->mutex);
  return m_shared->waitFor(lock, m_shared->stopDone, deadline, cancel);
}

bool GuardedOutput::quietFor(std::chrono::nanoseconds span) const {
  return m_shared->gate.quietFor(span);
}

// The output is there until close(): only the close thread frees it.
bool GuardedOutput::alive() const {
  return !m_closed && m_shared->output->alive();
}
QString GuardedOutput::deathReason() const {
  return m_closed ? QString() : m_shared->output->deathReason();
}
int GuardedOutput::sampleRate() const {
  return m_closed ? 0 : m_shared->output->sampleRate();
}
unsigned int GuardedOutput::periodFrames() const {
  return m_closed ? 0 : m_shared->output->periodFrames();
}
QString GuardedOutput::name() const {
  return m_closed ? QString() : m_shared->output->name();
}
bool GuardedOutput::wantsReopen() const {
  return !m_closed && m_shared->output->wantsReopen();
}
std::unique_ptr<AudioOutput> GuardedOutput::reopened() const {
  return m_closed ? nullptr : m_shared->output->reopened();
}
