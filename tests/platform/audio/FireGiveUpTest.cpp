// A MIDI fire the user-interface thread gave up on (the output did not start it in time) never
// starts later: the player then plays the card itself, from its first frame, and the play runs
// and ends as any other. On a pulled output, frame-exact.
#include "AudioFixtures.h"
#include "PulledPlayer.h"
#include "audio/engine/AudioEngine.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <ostream>

using namespace AudioFixtures;

namespace {

struct GiveUpCase {
  const char* name;
  bool decoderPassBetween; // the decoder thread ran between the give-up and the card's play
  friend std::ostream& operator<<(std::ostream& out, const GiveUpCase& c) { return out << c.name; }
};

class FireGivenUp : public ::testing::TestWithParam<GiveUpCase> {
 protected:
  void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }
  AudioEngine& engine() { return m_pulled.player().engine(); }

  QTemporaryDir m_dir;
  PulledPlayer m_pulled;
};

TEST_P(FireGivenUp, ThePlayerPlaysTheCardFromItsFirstFrameAndTheFireNeverStarts) {
  const QString card
      = synth(m_dir.path(), "card.wav", 48000, 2, { "1", "whitenoise", "vol", "0.5" });
  engine().setNoteSounds({ { 1, 60, card } });
  m_pulled.service();
  TMediaPlayer& player = m_pulled.player();

  // The note fires a little into the cycle; no cycle runs before the window gives up on it.
  const std::uint64_t fired = engine().fireNote(1, 60, 100);
  ASSERT_NE(fired, 0u);
  ASSERT_EQ(player.AdoptFired(fired), FiredSound::NotStarted);
  if (GetParam().decoderPassBetween) m_pulled.service();
  m_pulled.openAndPlay(card);

  const Stereo out = m_pulled.pull(AudioEngine::kHeadFrames * 2);
  EXPECT_GT(player.Position(), 0) << "the player's own sound is not the one playing";
  const Stereo file = decode(card);
  for (std::size_t i = 0; i < out.left.size(); ++i) {
    ASSERT_EQ(out.left[i], file.left[i]) << "frame " << i << " is not the card's from its start";
    ASSERT_EQ(out.right[i], file.right[i]) << "frame " << i << " is not the card's from its start";
  }
  int ends = 0;
  m_pulled.pullToEnd(48000, &ends);
  EXPECT_EQ(ends, 1) << "the card's play did not report its end";
  EXPECT_EQ(player.Position(), player.Length());
}

INSTANTIATE_TEST_SUITE_P(Passes, FireGivenUp,
    ::testing::Values(GiveUpCase { "noDecoderPass", false }, GiveUpCase { "decoderPass", true }),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace

namespace {

// A note's event dropped unread (the MIDI input stopped or closed before the window took it):
// a sound not started yet never starts; one playing plays on, and is let go once it is cut or
// ends, rather than be decoded and kept for the rest of the run.
TEST(FireReleased, ASoundNobodyWillAdoptIsLetGoOnceItLeavesTheOutput) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString longCard
      = synth(dir.path(), "long.wav", 48000, 2, { "2", "sine", "300", "vol", "0.5" });
  const QString shortCard
      = synth(dir.path(), "short.wav", 48000, 2, { "0.1", "sine", "500", "vol", "0.5" });
  PulledPlayer pulled;
  AudioEngine& engine = pulled.player().engine();
  engine.setNoteSounds({ { 1, 60, longCard }, { 1, 61, shortCard } });
  pulled.service();
  const std::size_t idle = engine.activeSourceCount();
  const auto silent = [](const std::vector<float>& samples, std::size_t from) {
    return std::all_of(samples.begin() + long(from), samples.end(), [](float s) { return s == 0; });
  };

  std::uint64_t fired = engine.fireNote(1, 60, 0);
  engine.releaseFired(fired);
  EXPECT_TRUE(silent(pulled.pull(2048).left, 0)) << "a released fire started after all";
  EXPECT_EQ(engine.activeSourceCount(), idle);

  fired = engine.fireNote(1, 60, 0);
  pulled.pull(256);
  engine.releaseFired(fired);
  EXPECT_FALSE(silent(pulled.pull(4096).left, 3072)) << "the sound playing stopped";
  engine.silence();
  pulled.pull(1024);
  EXPECT_EQ(engine.activeSourceCount(), idle) << "the cut sound was kept";

  fired = engine.fireNote(1, 61, 0);
  pulled.pull(256);
  engine.releaseFired(fired);
  pulled.pull(9600);
  EXPECT_EQ(engine.activeSourceCount(), idle) << "the sound played to its end was kept";
}

} // namespace
