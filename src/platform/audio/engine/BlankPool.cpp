#include "audio/engine/BlankPool.h"

#include "audio/engine/AudioEngineTimes.h"
#include "audio/sources/AudioSource.h"
#include "audio/sources/DecoderService.h"

#include <algorithm>

BlankPool::BlankPool(DecoderService& decoder) : m_decoder(decoder) {
  m_blanks.reserve(std::size_t(kSpareBlanks) * 2);
  refill();
}

BlankPool::~BlankPool() {
  RenderCommand* command = nullptr;
  while (m_spare.pop(command))
    delete command;
}

// Decoder thread (and construction).
void BlankPool::refill() {
  for (;;) {
    {
      std::lock_guard lock(m_mutex);
      if (int(m_blanks.size()) >= kSpareBlanks) return;
    }
    // Made outside the lock: the user-interface thread takes it to adopt.
    auto blank = std::make_shared<AudioSource>(enginetimes::kRingFrames);
    blank->serial = m_decoder.newSerial();
    auto* command = new RenderCommand { blank };
    std::lock_guard lock(m_mutex);
    if (!m_spare.push(command)) {
      delete command;
      return;
    }
    m_blanks.push_back(std::move(blank));
  }
}

// Decoder thread: a blank the MIDI thread armed joins the open sources, so that its file is
// opened and decoded behind its head, and a new blank takes its place.
void BlankPool::takeFiredBlanks() {
  std::vector<std::shared_ptr<AudioSource>> armed;
  armed.reserve(std::size_t(kSpareBlanks) * 2);
  {
    std::lock_guard lock(m_mutex);
    for (auto it = m_blanks.begin(); it != m_blanks.end();) {
      if (!(*it)->armed()) {
        ++it;
        continue;
      }
      // Joins the open sources under this lock, so that claim() finds it in one place or the
      // other.
      m_decoder.addActive(*it);
      armed.push_back(std::move(*it));
      it = m_blanks.erase(it);
    }
  }
  for (const auto& source : armed)
    m_decoder.measureLater(source);
  // Also when none was found here: the user-interface thread may have claimed an armed blank
  // first, and the spares would otherwise dwindle until no note fires on arrival.
  refill();
}

std::shared_ptr<AudioSource> BlankPool::claim(std::uint64_t serial) {
  std::lock_guard lock(m_mutex);
  const auto found = std::find_if(
      m_blanks.begin(), m_blanks.end(), [&](const std::shared_ptr<AudioSource>& blank) {
        return blank->serial == serial && blank->armed();
      });
  if (found == m_blanks.end()) return m_decoder.findActive(serial);
  std::shared_ptr<AudioSource> fired = std::move(*found);
  m_blanks.erase(found);
  m_decoder.addActive(fired);
  return fired;
}
