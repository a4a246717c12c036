// The heads MIDI notes start from are valid only for their file as it is: a file replaced or
// rewritten between two notes plays as it now is from the next note on, and a note whose file
// was deleted leaves the sound in progress alone. On a pulled output, frame-exact.
#include "AudioFixtures.h"
#include "PulledPlayer.h"
#include "audio/engine/AudioEngine.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace AudioFixtures;

namespace {

class HeadFreshness : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }
  QString dir() const { return m_dir.path(); }
  AudioEngine& engine() { return m_pulled.player().engine(); }
  // What the usual fire (Open, Play) of the file sends out, from its first frame.
  static Stereo firedTheUsualWay(const QString& path, std::size_t frames) {
    PulledPlayer usual;
    usual.openAndPlay(path);
    return usual.pull(frames);
  }

  QTemporaryDir m_dir;
  PulledPlayer m_pulled;
};

struct Replacement {
  const char* what;
  int oldRate;
  const char* oldSeconds;
  int newRate;
  const char* newSeconds;
  bool renamedOver; // else rewritten in place
};

class HeadReplaced : public HeadFreshness, public ::testing::WithParamInterface<Replacement> { };

TEST_P(HeadReplaced, TheNextNotePlaysTheFileAsItNowIs) {
  const Replacement c = GetParam();
  const QString card = dir() + "/card.wav";
  synth(dir(), "card.wav", c.oldRate, 2, { c.oldSeconds, "sine", "300", "vol", "0.5" });
  engine().setNoteSounds({ { 1, 60, card } });
  m_pulled.service();
  ASSERT_NE(engine().fireNote(1, 60, 0), 0u);
  m_pulled.pull(4096);
  engine().silence(); // so that the second note is heard alone
  m_pulled.pull(1024);

  if (c.renamedOver) {
    const QString other
        = synth(dir(), "other.wav", c.newRate, 2, { c.newSeconds, "whitenoise", "vol", "0.5" });
    ASSERT_EQ(
        std::rename(QFile::encodeName(other).constData(), QFile::encodeName(card).constData()), 0);
  } else {
    synth(dir(), "card.wav", c.newRate, 2, { c.newSeconds, "whitenoise", "vol", "0.5" });
  }
  const std::size_t compared = AudioEngine::kHeadFrames * 2;
  const Stereo expected = firedTheUsualWay(card, compared);
  m_pulled.service(); // the decoder thread's turn, which the file watch wakes

  const std::uint64_t fired = engine().fireNote(1, 60, 0);
  if (fired == 0) {
    // Left to the user-interface thread, which opens the file as it is: also right.
    m_pulled.openAndPlay(card);
  }
  const Stereo out = m_pulled.pull(compared);
  for (std::size_t i = 0; i < compared; ++i) {
    ASSERT_EQ(out.left[i], expected.left[i]) << "frame " << i << " is not the new file's";
    ASSERT_EQ(out.right[i], expected.right[i]) << "frame " << i << " is not the new file's";
  }
}

INSTANTIATE_TEST_SUITE_P(Files, HeadReplaced,
    ::testing::Values(Replacement { "sameRate", 48000, "2", 48000, "2", true },
        Replacement { "otherRate", 48000, "2", 44100, "2", true },
        Replacement { "shortFile", 48000, "0.05", 48000, "0.08", false }),
    [](const auto& info) { return std::string(info.param.what); });

TEST_F(HeadFreshness, ANoteWhoseFileWasDeletedLeavesTheSoundInProgress) {
  const QString playing
      = synth(dir(), "playing.wav", 48000, 2, { "3", "sine", "200", "vol", "0.5" });
  const QString card = synth(dir(), "card.wav", 48000, 2, { "2", "whitenoise", "vol", "0.5" });
  engine().setNoteSounds({ { 1, 60, card } });
  m_pulled.service();
  ASSERT_EQ(engine().headCount(), 1u);
  m_pulled.openAndPlay(playing);
  const Stereo before = m_pulled.pull(2048);

  ASSERT_TRUE(QFile::remove(card));
  m_pulled.service();
  EXPECT_EQ(engine().fireNote(1, 60, 0), 0u) << "a deleted file's head must not start";
  const Stereo after = m_pulled.pull(4096);
  const Stereo file = decode(playing);
  for (std::size_t i = 0; i < after.left.size(); ++i)
    ASSERT_EQ(after.left[i], file.left[before.left.size() + i])
        << "the sound in progress changed at frame " << i << " after the note";
}

} // namespace
