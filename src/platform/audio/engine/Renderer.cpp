#include "audio/engine/Renderer.h"

#include "audio/engine/AudioEngineTimes.h"
#include "audio/sources/AudioSource.h"
#include "realtime/WakeSignal.h"

#include <algorithm>
#include <cstring>

Renderer::Renderer(WakeSignal& decoderWake) : m_decoderWake(decoderWake) {
}

Renderer::~Renderer() {
  // No render runs any more: what it held can be freed here.
  reset();
  freeRetired();
  delete m_pending.exchange(nullptr);
}

std::uint64_t Renderer::play(const std::shared_ptr<AudioSource>& source) {
  m_lastGiven = new RenderCommand { source, ++m_commandSerial };
  // A command the render step has not taken yet is simply replaced: only the latest matters.
  delete m_pending.exchange(m_lastGiven, std::memory_order_acq_rel);
  return m_commandSerial;
}

bool Renderer::withdrawUntaken(std::uint64_t serial) {
  if (serial != m_commandSerial) return false;
  auto* silence = new RenderCommand { nullptr, m_commandSerial + 1 };
  RenderCommand* expected = m_lastGiven;
  if (!m_pending.compare_exchange_strong(expected, silence, std::memory_order_acq_rel)) {
    delete silence;
    return false;
  }
  ++m_commandSerial;
  m_lastGiven = silence;
  delete expected; // never seen by the render step
  return true;
}

void Renderer::setSampleRate(int sampleRate) {
  m_fadeFrames.store(enginetimes::fadeFrames(sampleRate), std::memory_order_relaxed);
}

void Renderer::reset() {
  // Notes fired for the output that went away were never heard: the user-interface thread
  // fires them itself when it finds them not started.
  RenderCommand* fire = nullptr;
  while (m_fires.pop(fire))
    delete fire;
  delete m_current;
  m_current = nullptr;
  delete m_fading;
  m_fading = nullptr;
  m_fadeDone = 0;
}

void Renderer::freeRetired(
    const std::function<void(const std::shared_ptr<AudioSource>&)>& retired) {
  RenderCommand* command = nullptr;
  while (m_retired.pop(command)) {
    if (retired && command->source) retired(command->source);
    delete command;
  }
}

// Runs on the audio thread: no locks, no allocation.
void Renderer::retire(RenderCommand* command) {
  // If the ring is full the decoder thread has not run for hundreds of commands; leaking the
  // command (and the source it holds) is then better than freeing it here, but it is counted.
  if (!command) return;
  if (!m_retired.push(command)) m_leaked.fetch_add(1, std::memory_order_relaxed);
  m_decoderWake.signal();
}

// Runs on the audio thread: no locks, no allocation.
void Renderer::start(RenderCommand* command) {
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
void Renderer::render(float* out, unsigned int frames) {
  // The user-interface thread's latest command counts from the cycle's first frame; the notes
  // the MIDI thread fired (in this same cycle when it reads its port in this callback) from
  // their own frames, after it.
  if (RenderCommand* command = m_pending.exchange(nullptr, std::memory_order_acq_rel)) {
    m_lastCommandStarted = command->serial;
    start(command);
  }
  unsigned int done = 0;
  RenderCommand* fire = nullptr;
  bool fired = false;
  while (m_fires.pop(fire)) {
    // Given up by the user-interface thread, which then plays the card itself.
    if (!fire->source->claimStart(m_lastCommandStarted)) {
      retire(fire);
      continue;
    }
    const unsigned int at = std::clamp(fire->frame, done, frames);
    renderSpan(out + 2 * done, at - done);
    done = at;
    start(fire);
    fired = true;
  }
  renderSpan(out + 2 * done, frames - done);
  // The decoder thread opens a fired file behind its head, tells the user-interface thread it
  // started, refills a ring running low and reports an end.
  AudioSource* playing = m_current ? m_current->source.get() : nullptr;
  if (fired || (playing && playing->wantsDecoder())) m_decoderWake.signal();
  m_framesRendered.fetch_add(frames, std::memory_order_relaxed);
}

// Runs on the audio thread: no locks, no allocation.
void Renderer::renderSpan(float* out, unsigned int frames) {
  if (frames == 0) return;
  std::size_t copied = 0;
  if (m_current && m_current->source) copied = m_current->source->render(out, frames);
  std::memset(out + copied * 2, 0, (frames - copied) * 2 * sizeof(float));
  if (m_fading) mixFadingSource(out, frames);
}

// Runs on the audio thread: no locks, no allocation.
void Renderer::mixFadingSource(float* out, unsigned int frames) {
  const unsigned int fadeFrames = m_fadeFrames.load(std::memory_order_relaxed);
  unsigned int at = 0;
  while (at < frames && m_fadeDone < fadeFrames) {
    const unsigned int n = std::min({ frames - at, fadeFrames - m_fadeDone, kFadeChunkFrames });
    const std::size_t got = m_fading->source->renderFading(m_fadeBuffer, n);
    for (std::size_t i = 0; i < got; ++i) {
      const float gain = enginetimes::fadeOutGain(m_fadeDone + unsigned(i), fadeFrames);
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
