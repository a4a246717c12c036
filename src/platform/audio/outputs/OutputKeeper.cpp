#include "audio/outputs/OutputKeeper.h"

#include "audio/AudioLog.h"

#include <QStringList>
#include <pthread.h>

namespace {

constexpr auto kRetryInterval = std::chrono::seconds(1);

QString describe(const AudioOutputState& state) {
  return QStringLiteral("%1 (%2 Hz, %3 frames)")
      .arg(state.name)
      .arg(state.sampleRate)
      .arg(state.periodFrames);
}

} // namespace

const QString OutputKeeper::kSearching = QStringLiteral("recherche…");

OutputKeeper::OutputKeeper(
    const AudioOutputOptions& options, AudioRenderer& renderer, Listener& listener)
    : m_options(options), m_renderer(renderer), m_listener(listener) {
}

OutputKeeper::~OutputKeeper() {
  stopWatching(std::chrono::steady_clock::now() + std::chrono::seconds(1));
  closeOutput();
}

void OutputKeeper::startDevice() {
  {
    std::lock_guard lock(m_outputMutex);
    m_state.reason = kSearching;
  }
  m_keeper = std::thread([this] {
    pthread_setname_np(pthread_self(), "jr-output");
    openOutput(true);
    // The search's end changes what the program shows, found or not.
    notifyChanged();
    std::unique_lock lock(m_keeperMutex);
    m_firstSearchDone = true;
    m_keeperWake.notify_all();
    lock.unlock();
    keeperLoop();
    lock.lock();
    m_keeperDone = true;
    m_keeperWake.notify_all();
  });
  std::unique_lock lock(m_keeperMutex);
  m_keeperWake.wait_for(lock, kStartupWait, [this] { return m_firstSearchDone; });
}

void OutputKeeper::startGiven(std::unique_ptr<AudioOutput> given) {
  m_listener.outputStopped();
  QString why;
  const QString name = given->name();
  std::unique_ptr<GuardedOutput> output = GuardedOutput::start(
      std::move(given), m_renderer, GuardedOutput::Clock::now() + kAnswerWait, {}, &why);
  AudioOutputState state;
  state.open = output != nullptr;
  state.reason = why;
  if (output) {
    state.name = name;
    state.sampleRate = output->sampleRate();
    state.periodFrames = output->periodFrames();
    m_listener.outputStarted(state.sampleRate, 0);
    m_lastRate = state.sampleRate;
    output->open();
  }
  std::lock_guard lock(m_outputMutex);
  m_state = state;
  m_output = std::move(output);
}

AudioOutputState OutputKeeper::state() const {
  std::lock_guard lock(m_outputMutex);
  AudioOutputState state = m_state;
  // A desktop server settles its period once the stream runs, and may change it later.
  if (state.open && m_output) state.periodFrames = m_output->periodFrames();
  return state;
}

void OutputKeeper::setChangeHandler(std::function<void()> handler) {
  std::lock_guard lock(m_outputMutex);
  m_changeHandler = std::move(handler);
}

void OutputKeeper::notifyChanged() {
  std::function<void()> handler;
  {
    std::lock_guard lock(m_outputMutex);
    handler = m_changeHandler;
  }
  if (handler) handler();
}

bool OutputKeeper::stopWatching(std::chrono::steady_clock::time_point deadline) {
  std::unique_lock lock(m_keeperMutex);
  m_keeperQuit = true;
  m_quitting.store(true, std::memory_order_release);
  m_keeperWake.notify_all();
  if (!m_keeper.joinable()) return true;
  const bool done = m_keeperWake.wait_until(lock, deadline, [this] { return m_keeperDone; });
  lock.unlock();
  if (done)
    m_keeper.join();
  else
    m_keeper.detach();
  return done;
}

void OutputKeeper::closeOutput() {
  std::unique_ptr<GuardedOutput> output;
  {
    std::lock_guard lock(m_outputMutex);
    output = std::move(m_output);
  }
  if (output) output->close(GuardedOutput::Clock::now() + kCloseWait);
}

std::unique_ptr<GuardedOutput> OutputKeeper::startChoice(
    const DeviceOutputChoice& choice, QString* why) {
  return GuardedOutput::start(
      choice.make(), m_renderer, GuardedOutput::Clock::now() + kAnswerWait,
      [this] { return quitting(); }, why);
}

// Keeper thread. No render reaches the renderer: the previous output, if any, is closed. The
// output starts rendering into the engine, at its place `rank` among the choices.
void OutputKeeper::useOutput(std::unique_ptr<GuardedOutput> output, int rank) {
  AudioOutputState state;
  state.open = true;
  state.name = output->name();
  state.sampleRate = output->sampleRate();
  state.periodFrames = output->periodFrames();
  m_listener.outputStarted(state.sampleRate, m_lastRate);
  m_lastRate = state.sampleRate;
  m_rank = rank;
  m_toldPeriod = state.periodFrames; // said with the output
  m_lastBetterLook = std::chrono::steady_clock::now();
  output->open();
  std::lock_guard lock(m_outputMutex);
  m_state = state;
  m_output = std::move(output);
}

// Keeper thread. No render runs while this is called: the previous output, if any, is
// closed. Each output in turn is given kAnswerWait to start.
bool OutputKeeper::openOutput(bool announce) {
  m_listener.outputStopped();
  QStringList reasons;
  const std::vector<DeviceOutputChoice> choices = deviceOutputChoices(m_options);
  for (int rank = 0; rank < int(choices.size()) && !quitting(); ++rank) {
    QString reason;
    if (std::unique_ptr<GuardedOutput> output = startChoice(choices[rank], &reason)) {
      useOutput(std::move(output), rank);
      break;
    }
    reasons << choices[rank].label + QStringLiteral(": ") + reason;
  }
  AudioOutputState state;
  {
    std::lock_guard lock(m_outputMutex);
    const bool wasOpen = m_state.open;
    if (!m_output) {
      m_rank = -1;
      m_state = AudioOutputState {};
      m_state.reason = reasons.isEmpty() ? QStringLiteral("no output asked for")
                                         : reasons.join(QStringLiteral("; "));
    }
    state = m_state;
    if (!announce && !state.open && !wasOpen) return false; // still nothing: nothing to tell
  }
  // A tool that asked for no output has nothing to tell.
  if (m_options.backend == AudioOutputOptions::Backend::None) return false;
  if (state.open)
    audiolog::line(
        (announce ? QStringLiteral("audio output: %1") : QStringLiteral("audio output back: %1"))
            .arg(describe(state)));
  else
    audiolog::line(QStringLiteral("no audio output: %1").arg(state.reason));
  return state.open;
}

// Keeper thread: nothing but silence went out for kQuietForMove.
bool OutputKeeper::outputQuiet() const {
  std::lock_guard lock(m_outputMutex);
  return m_output && m_output->quietFor(kQuietForMove);
}

// Keeper thread: `next`, started, takes the place of the output in use, at `rank`, unless a
// sound was fired while it started: the change then waits for the next silence.
bool OutputKeeper::swapWhenQuiet(std::unique_ptr<GuardedOutput> next, int rank) {
  if (!outputQuiet()) return false;
  std::unique_ptr<GuardedOutput> old;
  {
    std::lock_guard lock(m_outputMutex);
    old = std::move(m_output);
  }
  old->close(GuardedOutput::Clock::now() + kAnswerWait, [this] { return quitting(); });
  old.reset();
  m_listener.outputStopped();
  useOutput(std::move(next), rank);
  return true;
}

// Keeper thread, on a live output. With the automatic choice, an output better than the one in
// use that answers now takes over, between sounds: after a second of silence, never cutting
// a sound in progress. A forced backend never moves.
bool OutputKeeper::moveToBetter() {
  using Clock = std::chrono::steady_clock;
  if (m_options.backend != AudioOutputOptions::Backend::Automatic || m_rank <= 0) return false;
  if (Clock::now() - m_lastBetterLook < kBetterLook) return false;
  m_lastBetterLook = Clock::now();
  if (!outputQuiet()) return false;
  const std::vector<DeviceOutputChoice> choices = deviceOutputChoices(m_options);
  for (int rank = 0; rank < m_rank && rank < int(choices.size()) && !quitting(); ++rank) {
    QString reason;
    std::unique_ptr<GuardedOutput> better = startChoice(choices[rank], &reason);
    if (!better) continue;
    if (!swapWhenQuiet(std::move(better), rank)) return false;
    audiolog::line(QStringLiteral("audio output moved to a better one: %1").arg(describe(state())));
    return true;
  }
  return false;
}

// Keeper thread, on a live output whose device now runs at another rate (its server moved the
// stream): opened again at the device's rate, between sounds as above. Until then the server
// converts, and the sound goes on.
bool OutputKeeper::reopenAtDeviceRate() {
  std::unique_ptr<AudioOutput> fresh;
  {
    std::lock_guard lock(m_outputMutex);
    if (!m_output || !m_output->wantsReopen() || !m_output->quietFor(kQuietForMove)) return false;
    fresh = m_output->reopened();
  }
  if (!fresh) return false;
  QString reason;
  std::unique_ptr<GuardedOutput> next = GuardedOutput::start(
      std::move(fresh), m_renderer, GuardedOutput::Clock::now() + kAnswerWait,
      [this] { return quitting(); }, &reason);
  if (!next || !swapWhenQuiet(std::move(next), m_rank)) return false;
  audiolog::line(
      QStringLiteral("audio output opened again at its device's rate: %1").arg(describe(state())));
  return true;
}

// Keeper thread: the period a desktop server settles on once the stream runs (or changes
// later) is told once, as the output was.
void OutputKeeper::tellSettledPeriod() {
  const AudioOutputState now = state();
  if (!now.open || now.periodFrames == m_toldPeriod) return;
  m_toldPeriod = now.periodFrames;
  audiolog::line(QStringLiteral("audio output period: %1 frames").arg(now.periodFrames));
}

void OutputKeeper::keeperLoop() {
  std::unique_lock lock(m_keeperMutex);
  while (!m_keeperQuit) {
    m_keeperWake.wait_for(lock, kRetryInterval);
    if (m_keeperQuit) break;
    lock.unlock();
    checkOutput();
    lock.lock();
  }
}

void OutputKeeper::checkOutput() {
  if (m_options.backend == AudioOutputOptions::Backend::None) return;
  std::unique_ptr<GuardedOutput> dead;
  QString reason;
  {
    std::unique_lock lock(m_outputMutex);
    if (m_output && m_output->alive()) {
      lock.unlock();
      if (reopenAtDeviceRate() || moveToBetter()) notifyChanged();
      tellSettledPeriod();
      return;
    }
    if (m_state.open) {
      reason = m_output ? m_output->deathReason() : QString();
      if (reason.isEmpty()) reason = QStringLiteral("%1 went away").arg(m_state.name);
      dead = std::move(m_output);
      m_state = AudioOutputState {};
      m_state.reason = reason;
    }
  }
  if (dead) {
    m_listener.outputLost();
    // Also after the server was away, the next output's rate is taken as new.
    m_lastRate = 0;
    // A server that froze may hold the close: the keeper goes on without it.
    dead->close(GuardedOutput::Clock::now() + kAnswerWait, [this] { return quitting(); });
    dead.reset();
    audiolog::line(QStringLiteral("audio output lost: %1").arg(reason));
    notifyChanged();
  }
  if (openOutput(false)) notifyChanged();
}
