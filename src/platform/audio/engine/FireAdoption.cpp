#include "audio/engine/FireAdoption.h"

#include "audio/engine/BlankPool.h"
#include "audio/engine/Renderer.h"
#include "audio/sources/AudioSource.h"
#include "audio/sources/DecoderService.h"

#include <algorithm>
#include <chrono>

void FireAdoption::relayStarts() {
  { std::lock_guard lock(m_mutex); }
  m_started.notify_all();
}

void FireAdoption::release(std::uint64_t serial) {
  const std::shared_ptr<AudioSource> fired = m_blanks.claim(serial);
  if (!fired) return;
  if (fired->withdraw()) {
    m_decoder.release(fired);
    return;
  }
  // Started: it plays on. Let go now if it ended or left the output already, else by the
  // decoder thread when it does.
  fired->unowned = true;
  if (fired->drained() || fired->leftOutput) m_decoder.release(fired);
}

FiredSound FireAdoption::adopt(
    std::uint64_t serial, std::shared_ptr<AudioSource>* source, std::int64_t periodsUs) {
  const std::shared_ptr<AudioSource> fired = m_blanks.claim(serial);
  if (!fired) return FiredSound::NotStarted;
  // The note reaches this thread as soon as it arrives, possibly before the output has started
  // it: the decoder thread, which the renderer wakes when it starts a fire, wakes this one.
  using namespace std::chrono;
  const auto deadline
      = steady_clock::now() + std::max<microseconds>(microseconds(periodsUs), milliseconds(20));
  {
    std::unique_lock lock(m_mutex);
    m_started.wait_until(lock, deadline, [&] { return fired->startedAfter() >= 0; });
  }
  // Not started in time: withdrawn for good, unless the output starts it at this very moment.
  if (fired->withdraw()) {
    m_decoder.release(fired);
    return FiredSound::NotStarted;
  }
  // Started after every play and stop asked so far: it is what plays now.
  if (std::uint64_t(fired->startedAfter()) == m_renderer.lastCommandSerial()) {
    *source = fired;
    return FiredSound::Adopted;
  }
  m_decoder.release(fired);
  return FiredSound::Superseded;
}
