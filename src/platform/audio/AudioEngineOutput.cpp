// The engine's output side: keeping an output open across the life of its device or server,
// and the render step the output calls every period.
#include "AudioEngine.h"
#include "AudioLog.h"
#include "AudioSource.h"

#include <algorithm>
#include <chrono>
#include <cstring>

namespace {

constexpr auto kRetryInterval = std::chrono::seconds(1);

QString describe(const AudioEngine::OutputState& state) {
  return QStringLiteral("%1 (%2 Hz, %3 frames)")
      .arg(state.name)
      .arg(state.sampleRate)
      .arg(state.periodFrames);
}

} // namespace

AudioEngine::OutputState AudioEngine::outputState() const {
  std::lock_guard lock(m_outputMutex);
  return m_state;
}

void AudioEngine::setOutputHandler(std::function<void()> handler) {
  std::lock_guard lock(m_outputMutex);
  m_outputHandler = std::move(handler);
}

void AudioEngine::notifyOutputChanged() {
  std::function<void()> handler;
  {
    std::lock_guard lock(m_outputMutex);
    handler = m_outputHandler;
  }
  if (handler) handler();
}

// Start-up or keeper thread. No render runs while this is called: the previous output, if
// any, is stopped.
bool AudioEngine::openOutput(bool announce) {
  resetRenderState();
  QString why;
  std::unique_ptr<AudioOutput> output = startDeviceOutput(m_options, *this, &why);
  OutputState state;
  if (output) {
    state.open = true;
    state.name = output->name();
    state.sampleRate = output->sampleRate();
    state.periodFrames = output->periodFrames();
    m_fadeFrames = unsigned(std::max(1, state.sampleRate * kFadeMs / 1000));
    m_outputRate = state.sampleRate;
  } else {
    state.reason = why;
  }
  int oldRate = 0;
  {
    std::lock_guard lock(m_outputMutex);
    oldRate = m_state.sampleRate;
    const bool wasOpen = m_state.open;
    m_state = state;
    m_output = std::move(output);
    if (!announce && !state.open && !wasOpen) return false; // still nothing: nothing to tell
  }
  if (state.open && oldRate != 0 && oldRate != state.sampleRate) {
    // Files prepared for the old rate would play at the wrong speed.
    std::vector<Prepared> dropped;
    {
      std::lock_guard lock(m_mutex);
      dropped.swap(m_prepared);
    }
  }
  // Also after the server was away (the old rate is then forgotten): the heads are decoded at
  // the rate of the output they play on.
  if (state.open && m_headsRate.exchange(state.sampleRate) != state.sampleRate) dropAllHeads();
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

void AudioEngine::keeperLoop() {
  std::unique_lock lock(m_keeperMutex);
  while (!m_keeperQuit) {
    m_keeperWake.wait_for(lock, kRetryInterval);
    if (m_keeperQuit) break;
    lock.unlock();
    checkOutput();
    lock.lock();
  }
}

void AudioEngine::checkOutput() {
  if (m_options.backend == AudioOutputOptions::Backend::None) return;
  std::unique_ptr<AudioOutput> dead;
  QString reason;
  {
    std::lock_guard lock(m_outputMutex);
    if (m_output && m_output->alive()) return;
    if (m_state.open) {
      reason = m_output ? m_output->deathReason() : QString();
      if (reason.isEmpty()) reason = QStringLiteral("%1 went away").arg(m_state.name);
      dead = std::move(m_output);
      m_outputRate = 0;
      m_state = OutputState {};
      m_state.reason = reason;
    }
  }
  if (dead) {
    dead->stop();
    dead.reset();
    audiolog::line(QStringLiteral("audio output lost: %1").arg(reason));
    notifyOutputChanged();
  }
  if (openOutput(false)) notifyOutputChanged();
}

void AudioEngine::resetRenderState() {
  // Notes fired for the output that went away were never heard: the user-interface thread
  // fires them itself when it finds them not started.
  Command* fire = nullptr;
  while (m_fires.pop(fire))
    delete fire;
  delete m_current;
  m_current = nullptr;
  delete m_fading;
  m_fading = nullptr;
  m_fadeDone = 0;
}

// Runs on the audio thread: no locks, no allocation.
void AudioEngine::retire(Command* command) {
  // If the ring is full the decoder thread is stuck; leaking one small command is then better
  // than freeing it here.
  if (command) m_retired.push(command);
}

// Runs on the audio thread: no locks, no allocation.
void AudioEngine::start(Command* command) {
  // The sound in progress fades out beside the new one; one that has run to its end has
  // nothing left to fade.
  if (m_current && m_current->source && !m_current->source->drained()) {
    retire(m_fading);
    m_fading = m_current;
    m_fadeDone = 0;
  } else {
    retire(m_current);
  }
  m_current = command;
}

// Runs on the audio thread: no locks, no allocation.
void AudioEngine::render(float* out, unsigned int frames) {
  // The user-interface thread's latest command counts from the cycle's first frame; the notes
  // the MIDI thread fired (in this same cycle when it reads its port in this callback) from
  // their own frames, after it.
  if (Command* command = m_pending.exchange(nullptr, std::memory_order_acq_rel)) {
    m_lastCommandStarted = command->serial;
    start(command);
  }
  unsigned int done = 0;
  Command* fire = nullptr;
  while (m_fires.pop(fire)) {
    const unsigned int at = std::clamp(fire->frame, done, frames);
    renderSpan(out + 2 * done, at - done);
    done = at;
    fire->source->markStarted(m_lastCommandStarted);
    start(fire);
  }
  renderSpan(out + 2 * done, frames - done);
}

// Runs on the audio thread: no locks, no allocation.
void AudioEngine::renderSpan(float* out, unsigned int frames) {
  if (frames == 0) return;
  std::size_t copied = 0;
  if (m_current && m_current->source) copied = m_current->source->render(out, frames);
  std::memset(out + copied * 2, 0, (frames - copied) * 2 * sizeof(float));
  if (m_fading) mixFadingSource(out, frames);
}

// Runs on the audio thread: no locks, no allocation.
void AudioEngine::mixFadingSource(float* out, unsigned int frames) {
  const unsigned int fadeFrames = m_fadeFrames.load(std::memory_order_relaxed);
  unsigned int at = 0;
  while (at < frames && m_fadeDone < fadeFrames) {
    const unsigned int n = std::min({ frames - at, fadeFrames - m_fadeDone, kFadeChunkFrames });
    const std::size_t got = m_fading->source->renderFading(m_fadeBuffer, n);
    for (std::size_t i = 0; i < got; ++i) {
      // Linear to zero: the last faded frame is the one before silence.
      const float gain = float(fadeFrames - (m_fadeDone + unsigned(i) + 1)) / float(fadeFrames);
      out[2 * (at + i)] += m_fadeBuffer[2 * i] * gain;
      out[2 * (at + i) + 1] += m_fadeBuffer[2 * i + 1] * gain;
    }
    at += n;
    m_fadeDone += n;
  }
  if (m_fadeDone >= fadeFrames) {
    retire(m_fading);
    m_fading = nullptr;
    m_fadeDone = 0;
  }
}
