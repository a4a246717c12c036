// The engine's rules on a pulled output: the test renders each period itself and compares
// what came out with the files, frame by frame, with no server and no waiting.
#include "AudioFixtures.h"
#include "PulledPlayer.h"
#include "audio/engine/AudioEngine.h"
#include "audio/sources/AudioSource.h"

#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <cmath>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace AudioFixtures;

namespace {

constexpr std::size_t kFadeFrames = 48000 * AudioEngine::kFadeMs / 1000;

class EngineRules : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }
  QString dir() const { return m_dir.path(); }

  static float gainAt(std::size_t i) { return float(kFadeFrames - (i + 1)) / float(kFadeFrames); }
  static float largestStep(const std::vector<float>& samples, std::size_t from, std::size_t to) {
    float step = 0;
    for (std::size_t i = from + 1; i < to && i < samples.size(); ++i)
      step = std::max(step, std::fabs(samples[i] - samples[i - 1]));
    return step;
  }

  QTemporaryDir m_dir;
  PulledPlayer m_pulled;
};

TEST_F(EngineRules, AFilePlaysSampleExactFromTheFirstFrameToItsEndWithoutFade) {
  const QString path = synth(dir(), "a.wav", 48000, 2, { "0.5", "whitenoise", "vol", "0.5" });
  const Stereo file = decode(path);
  m_pulled.openAndPlay(path);
  int ends = 0;
  const Stereo out = m_pulled.pullToEnd(48000, &ends);
  ASSERT_GE(out.left.size(), file.left.size());
  EXPECT_TRUE(std::equal(file.left.begin(), file.left.end(), out.left.begin()))
      << "the left channel differs from the file";
  EXPECT_TRUE(std::equal(file.right.begin(), file.right.end(), out.right.begin()))
      << "the right channel differs from the file";
  EXPECT_EQ(largestStep(out.left, file.left.size(), out.left.size()), 0.0f)
      << "something played after the file's last frame (a sound that ends is not faded)";
  EXPECT_EQ(ends, 1);
  EXPECT_EQ(m_pulled.player().Length(), 500);
  EXPECT_EQ(m_pulled.player().Position(), 500) << "after the end, Position stays at the end";
}

// A cut: the new sound starts in the very next period from its first sample at full level,
// while the old one fades out beside it over a few milliseconds instead of jumping to zero.
TEST_F(EngineRules, FiringBCutsToBAtOnceWhileAFadesOut) {
  const QString a = synth(dir(), "a.wav", 48000, 2, { "3", "sine", "100", "vol", "0.5" });
  const QString b = synth(dir(), "b.wav", 48000, 2, { "0.4", "whitenoise", "vol", "0.5" });
  const Stereo soundA = decode(a), soundB = decode(b);
  m_pulled.openAndPlay(a);
  const std::size_t playedA = 10 * m_pulled.periodFrames();
  const Stereo before = m_pulled.pull(playedA);
  ASSERT_TRUE(std::equal(before.left.begin(), before.left.end(), soundA.left.begin()));

  m_pulled.openAndPlay(b);
  const Stereo after = m_pulled.pull(soundB.left.size());
  std::vector<float> fadeOfA; // what is left once B is taken out, from A's last full frame on
  fadeOfA.push_back(before.left.back());
  for (std::size_t i = 0; i < after.left.size(); ++i) {
    const float expectedA = i < kFadeFrames ? soundA.left[playedA + i] * gainAt(i) : 0.0f;
    ASSERT_FLOAT_EQ(after.left[i], soundB.left[i] + expectedA)
        << "at frame " << i << " after the cut";
    fadeOfA.push_back(after.left[i] - soundB.left[i]);
  }
  const float slopeOfA = largestStep(soundA.left, 0, soundA.left.size());
  EXPECT_LE(largestStep(fadeOfA, 0, fadeOfA.size()), slopeOfA + 0.5f / kFadeFrames + 1e-6f)
      << "A jumps at the cut instead of fading";
  EXPECT_EQ(after.right[0], soundB.right[0] + soundA.right[playedA] * gainAt(0));
}

TEST_F(EngineRules, StopFadesToSilenceAndThePositionStays) {
  const QString a = synth(dir(), "a.wav", 48000, 2, { "3", "sine", "100", "vol", "0.5" });
  const Stereo soundA = decode(a);
  QSignalSpy ends(&m_pulled.player(), &TMediaPlayer::OnNotify);
  m_pulled.openAndPlay(a);
  const std::size_t played = 12 * m_pulled.periodFrames();
  m_pulled.pull(played);
  m_pulled.player().Stop();
  const qint64 position = m_pulled.player().Position();
  const Stereo after = m_pulled.pull(4 * m_pulled.periodFrames());
  for (std::size_t i = 0; i < after.left.size(); ++i) {
    const float expected = i < kFadeFrames ? soundA.left[played + i] * gainAt(i) : 0.0f;
    ASSERT_FLOAT_EQ(after.left[i], expected) << "at frame " << i << " after the stop";
  }
  EXPECT_EQ(position, 12 * 256 * 1000 / 48000);
  EXPECT_EQ(m_pulled.player().Position(), position) << "the fade moved the position";
  EXPECT_TRUE(m_pulled.player().isOpen());
  EXPECT_EQ(ends.count(), 1) << "a stop ends the play with one report";
}

// Only when the new file cannot be opened does the old sound give way to silence.
TEST_F(EngineRules, AFileThatFailsToOpenLeavesSilenceAfterTheFade) {
  const QString a = synth(dir(), "a.wav", 48000, 2, { "3", "sine", "100", "vol", "0.5" });
  QFile text(dir() + "/text.wav");
  ASSERT_TRUE(text.open(QIODevice::WriteOnly));
  text.write("not a sound\n");
  text.close();
  m_pulled.openAndPlay(a);
  m_pulled.pull(8 * m_pulled.periodFrames());
  EXPECT_THROW(m_pulled.openAndPlay(text.fileName()), std::exception);
  const Stereo after = m_pulled.pull(2 * m_pulled.periodFrames());
  EXPECT_NE(after.left[0], 0.0f) << "the old sound must fade, not stop dead";
  EXPECT_EQ(largestStep(after.left, kFadeFrames, after.left.size()), 0.0f);
  EXPECT_EQ(after.left.back(), 0.0f) << "the old sound went on after a failed open";
}

// Other rates (down to the lowest libsamplerate converts), MP3, mono and multichannel: each
// plays to its end, and what is heard lasts as long as the file.
TEST_F(EngineRules, ConvertedFilesPlayWholeWithTheirLength) {
  const auto tone = [&](const char* name, int rate, int channels) {
    return synth(
        dir(), name, rate, channels, { "1", "sine", QString::number(rate / 10), "vol", "0.5" });
  };
  const QString wav44 = tone("s44.wav", 44100, 2);
  const struct {
    const char* what;
    QString path;
  } cases[] = {
    { "44.1 kHz WAV", wav44 },
    { "44.1 kHz MP3", encodeMp3(wav44, dir() + "/s44.mp3") },
    { "48 kHz mono WAV", tone("mono.wav", 48000, 1) },
    { "48 kHz 6-channel WAV", tone("six.wav", 48000, 6) },
    { "8 kHz WAV", tone("8k.wav", 8000, 1) },
    { "800 Hz WAV", tone("800.wav", 800, 1) },
    { "400 Hz WAV", tone("400.wav", 400, 1) },
    { "200 Hz WAV", tone("200.wav", 200, 1) },
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    m_pulled.openAndPlay(c.path);
    int ends = 0;
    const Stereo out = m_pulled.pullToEnd(3 * 48000, &ends);
    ASSERT_EQ(ends, 1) << "the play never reached its end";
    const auto loud = [](float x) { return std::fabs(x) > 1e-3f; };
    const auto first = std::find_if(out.left.begin(), out.left.end(), loud);
    const auto last = std::find_if(out.left.rbegin(), out.left.rend(), loud);
    ASSERT_NE(first, out.left.end()) << "nothing was heard";
    const double heardMs = double(last.base() - first) * 1000.0 / 48000.0;
    EXPECT_NEAR(heardMs, 1000.0, 12.0) << "the sound heard does not last as long as the file";
    EXPECT_NEAR(double(m_pulled.player().Length()), 1000.0, 5.0);
    EXPECT_EQ(out.left, out.right) << "both channels must carry the same sine";
  }
  m_pulled.player().setFileName(tone("100.wav", 100, 1));
  EXPECT_THROW(m_pulled.player().Open(), std::exception)
      << "a rate the converter cannot reach must be refused at Open, not play forever";
}

// A decoder held back (here: no service between periods) lets the ring run dry before the
// file's end. The sound fades out over the last frames it has, stays silent, and fades back in
// from the very next frame of the file once the decoder catches up; the gap is counted once.
TEST_F(EngineRules, ALateDecoderGivesAFadedGapAndACountedUnderrun) {
  const QString a = synth(dir(), "a.wav", 48000, 2, { "2", "whitenoise", "vol", "0.5" });
  const Stereo file = decode(a);
  AudioEngine& engine = m_pulled.player().engine();
  const std::shared_ptr<AudioSource> source = engine.open(a);
  const std::size_t ready = source->bufferedFrames();
  engine.play(source);
  const std::size_t period = m_pulled.periodFrames();

  // Held back: the output alone, for twice what was decoded.
  std::vector<float> held;
  for (std::size_t pulled = 0; pulled < 2 * ready; pulled += period) {
    const std::vector<float> both = m_pulled.output().pull(period);
    for (std::size_t i = 0; i < period; ++i)
      held.push_back(both[2 * i]);
  }
  // The gap opens in the period that cannot also hold a whole fade after it.
  std::size_t gapPeriod = 0;
  while (ready - gapPeriod * period >= period + kFadeFrames)
    ++gapPeriod;
  const std::size_t played = std::min(ready, (gapPeriod + 1) * period);
  const std::size_t fade = std::min<std::size_t>(kFadeFrames, played - gapPeriod * period);
  for (std::size_t i = 0; i < held.size(); ++i) {
    float expected = 0;
    if (i < played - fade)
      expected = file.left[i];
    else if (i < played)
      expected = file.left[i] * (float(fade - (i - (played - fade) + 1)) / float(fade));
    ASSERT_FLOAT_EQ(held[i], expected) << "frame " << i << " while the decoder is held back";
  }

  // The decoder catches up: the file goes on from its next frame, fading in.
  const Stereo after = m_pulled.pull(4 * period);
  for (std::size_t i = 0; i < after.left.size(); ++i) {
    const float gain = i < kFadeFrames ? float(i + 1) / float(kFadeFrames) : 1.0f;
    ASSERT_FLOAT_EQ(after.left[i], file.left[played + i] * gain)
        << "frame " << i << " after the gap";
  }
  EXPECT_EQ(source->underruns(), 1u);
  EXPECT_EQ(engine.underrunCount(), 1u);
  engine.release(source);
}

} // namespace
