#pragma once

#include "AudioFixtures.h"
#include "audio/outputs/PulledOutput.h"
#include "audio/player/MediaPlayer.h"

#include <memory>

// The real media player and engine on a pulled output: the test renders every period itself,
// frame-exact and without waiting, and the decoder's work runs between the periods on the
// test's thread, as the decoder thread would do it.
class PulledPlayer {
 public:
  explicit PulledPlayer(int sampleRate = 48000, unsigned int periodFrames = 256);

  TMediaPlayer& player() { return *m_player; }
  PulledOutput& output() { return *m_output; }
  unsigned int periodFrames() const { return m_output->periodFrames(); }

  // Close, Open and Play as the program fires a card.
  void openAndPlay(const QString& path);
  // Decodes what the engine waits for and delivers the player's queued reports.
  void service();
  // Renders `frames` frames, period by period, servicing before each period.
  AudioFixtures::Stereo pull(std::size_t frames);
  // Renders periods until the play reports its end (at most `maxFrames`); returns them.
  AudioFixtures::Stereo pullToEnd(std::size_t maxFrames, int* ends);

 private:
  PulledOutput* m_output = nullptr; // owned by the engine
  std::unique_ptr<TMediaPlayer> m_player;
};
