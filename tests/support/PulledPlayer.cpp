/*
 * Runs a TMediaPlayer over an AudioEngine whose output is a PulledOutput, and keeps a raw pointer
 * to that output so the test pulls the rendered audio itself. pull services the engine and the
 * event loop, takes at most one period, splits the interleaved samples into left and right, and
 * repeats. pullToEnd pulls whole periods until OnNotify fires or maxFrames is reached.
 */
#include "PulledPlayer.h"

#include "audio/engine/AudioEngine.h"

#include <QCoreApplication>
#include <QSignalSpy>

PulledPlayer::PulledPlayer(int sampleRate, unsigned int periodFrames) {
  auto output = std::make_unique<PulledOutput>(sampleRate, periodFrames);
  // The pointer is taken before ownership moves into the engine, which keeps the output alive as
  // long as m_player lives.
  m_output = output.get();
  m_player = std::make_unique<TMediaPlayer>(
      std::make_unique<AudioEngine>(std::move(output), AudioOutputOptions {}));
}

void PulledPlayer::openAndPlay(const QString& path) {
  m_player->Close();
  m_player->setWait(true);
  m_player->setFileName(path);
  m_player->Open();
  m_player->Play();
}

void PulledPlayer::service() {
  m_player->engine().service();
  QCoreApplication::processEvents();
}

AudioFixtures::Stereo PulledPlayer::pull(std::size_t frames) {
  AudioFixtures::Stereo out;
  while (out.left.size() < frames) {
    service();
    // The last period can be short: 600 frames at 256 per period come as 256, 256 and 88.
    const std::size_t n = std::min<std::size_t>(periodFrames(), frames - out.left.size());
    const std::vector<float> both = m_output->pull(n);
    for (std::size_t i = 0; i < n; ++i) {
      out.left.push_back(both[2 * i]);
      out.right.push_back(both[2 * i + 1]);
    }
  }
  // One more service after the last period delivers the reports it caused before returning.
  service();
  return out;
}

AudioFixtures::Stereo PulledPlayer::pullToEnd(std::size_t maxFrames, int* ends) {
  QSignalSpy spy(m_player.get(), &TMediaPlayer::OnNotify);
  AudioFixtures::Stereo out;
  while (spy.count() == 0 && out.left.size() < maxFrames) {
    const AudioFixtures::Stereo period = pull(periodFrames());
    out.left.insert(out.left.end(), period.left.begin(), period.left.end());
    out.right.insert(out.right.end(), period.right.begin(), period.right.end());
  }
  if (ends) *ends = int(spy.count());
  return out;
}
