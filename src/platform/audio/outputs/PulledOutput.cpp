/*
 * Serves a caller's pull through the renderer that start() stored, rendering in chunks no larger
 * than one period, and can return just the left channel of the interleaved result.
 */
#include "audio/outputs/PulledOutput.h"

#include <algorithm>

bool PulledOutput::start(AudioRenderer& renderer, QString* why) {
  if (m_dead) {
    if (why) *why = deathReason();
    return false;
  }
  m_renderer = &renderer;
  return true;
}

std::vector<float> PulledOutput::pull(std::size_t frames) {
  std::vector<float> out(frames * 2, 0.0f);
  if (!alive()) return out;
  for (std::size_t done = 0; done < frames;) {
    // With a period of 256 frames and 600 frames asked, this renders 256, then 256, then 88.
    const std::size_t n = std::min<std::size_t>(m_periodFrames, frames - done);
    m_renderer->render(out.data() + 2 * done, unsigned(n));
    done += n;
  }
  return out;
}

std::vector<float> PulledOutput::pullLeft(std::size_t frames) {
  const std::vector<float> both = pull(frames);
  std::vector<float> left(frames);
  for (std::size_t i = 0; i < frames; ++i)
    left[i] = both[2 * i];
  return left;
}
