#pragma once

#include "audio/outputs/AudioOutput.h"

#include <atomic>
#include <vector>

// An output whose periods are pulled by the caller: a test renders exactly the frames it
// wants, when it wants, on its own thread, and reads them back. It can also be made to die as
// a device does.
class PulledOutput final : public AudioOutput {
 public:
  PulledOutput(int sampleRate, unsigned int periodFrames)
      : m_sampleRate(sampleRate), m_periodFrames(periodFrames) { }

  bool start(AudioRenderer& renderer, QString* why) override;
  void stop() override { m_renderer = nullptr; }
  bool alive() const override { return m_renderer && !m_dead; }
  QString deathReason() const override { return QStringLiteral("device removed"); }
  int sampleRate() const override { return m_sampleRate; }
  unsigned int periodFrames() const override { return m_periodFrames; }
  QString name() const override { return QStringLiteral("pulled"); }

  // Renders `frames` frames (in periods of periodFrames() at most) and returns them
  // interleaved, left then right. Nothing when the output is stopped or dead.
  std::vector<float> pull(std::size_t frames);
  // Left channel only, which is what most checks compare.
  std::vector<float> pullLeft(std::size_t frames);
  // From now on the output behaves as a removed device: alive() is false, nothing renders.
  void kill() { m_dead = true; }

 private:
  AudioRenderer* m_renderer = nullptr;
  int m_sampleRate;
  unsigned int m_periodFrames;
  std::atomic<bool> m_dead { false };
};
