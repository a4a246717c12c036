// MIDI notes that start their sound on the MIDI thread, on a pulled output: the note's sound
// starts at the note's own frame, plays on past its head exactly as a fired card plays, and
// answers the cards as the dispatch does; the player then takes it over.
#include "AudioFixtures.h"
#include "PulledPlayer.h"
#include "audio/engine/AudioEngine.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace AudioFixtures;

namespace {

class NoteFiring : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }
  QString dir() const { return m_dir.path(); }
  AudioEngine& engine() { return m_pulled.player().engine(); }
  // The wall's notes, with every head decoded as the background thread would.
  void setNotes(std::vector<NoteSound> sounds) {
    engine().setNoteSounds(std::move(sounds));
    m_pulled.service();
  }
  // What the usual fire (Open, Play) of the file sends out, from its first frame.
  static Stereo firedTheUsualWay(const QString& path, std::size_t frames) {
    PulledPlayer usual;
    usual.openAndPlay(path);
    return usual.pull(frames);
  }
  static bool silent(const std::vector<float>& samples, std::size_t from, std::size_t to) {
    return std::all_of(
        samples.begin() + long(from), samples.begin() + long(to), [](float s) { return s == 0; });
  }

  QTemporaryDir m_dir;
  PulledPlayer m_pulled;
};

struct FileCase {
  const char* name;
  int rate;
  bool mp3;
};

class NoteFiringFiles : public NoteFiring, public ::testing::WithParamInterface<FileCase> { };

// Far past the head, so that the frames decoded behind it are compared too.
constexpr std::size_t kCompared = AudioEngine::kHeadFrames * 3;

TEST_P(NoteFiringFiles, TheSoundStartsAtTheNotesFrameAndPlaysOnAsAFiredCardDoes) {
  const FileCase file = GetParam();
  QString path = synth(dir(), QStringLiteral("%1.wav").arg(file.name), file.rate, 2,
      { "1", "whitenoise", "vol", "0.5" });
  if (file.mp3) path = encodeMp3(path, dir() + QStringLiteral("/%1.mp3").arg(file.name));
  const Stereo usual = firedTheUsualWay(path, kCompared);

  setNotes({ { 1, 60, path } });
  m_pulled.pull(512); // the output runs, silent
  constexpr unsigned int kFrame = 100;
  ASSERT_NE(engine().fireNote(1, 60, kFrame), 0u);
  const Stereo out = m_pulled.pull(kFrame + kCompared);

  EXPECT_TRUE(silent(out.left, 0, kFrame)) << "the sound started before the note's frame";
  for (std::size_t i = 0; i < kCompared; ++i) {
    ASSERT_EQ(out.left[kFrame + i], usual.left[i]) << "left differs at frame " << i;
    ASSERT_EQ(out.right[kFrame + i], usual.right[i]) << "right differs at frame " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(Files, NoteFiringFiles,
    ::testing::Values(FileCase { "wav48k", 48000, false }, FileCase { "wav44k", 44100, false },
        FileCase { "mp344k", 44100, true }),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(NoteFiring, TheFirstCardOfANoteWinsAndNotesWithoutACardOrFileStartNothing) {
  const QString a = synth(dir(), "a.wav", 48000, 2, { "0.5", "sine", "300", "vol", "0.5" });
  const QString b = synth(dir(), "b.wav", 48000, 2, { "0.5", "sine", "700", "vol", "0.5" });
  setNotes({ { 1, 60, a }, { 1, 60, b }, { 2, 60, b }, { 1, 62, QString() }, { 1, 62, b },
      { 1, 63, dir() + "/missing.wav" }, { 17, 60, b } });
  EXPECT_EQ(engine().headCount(), 2u);
  EXPECT_GE(engine().headBytes(), 2 * AudioEngine::kHeadFrames * 2 * sizeof(float));

  ASSERT_NE(engine().fireNote(1, 60, 0), 0u);
  const Stereo out = m_pulled.pull(2048);
  const Stereo fileA = decode(a);
  EXPECT_TRUE(std::equal(out.left.begin(), out.left.end(), fileA.left.begin()))
      << "channel 1, note 60 must play the first card's file";

  EXPECT_EQ(engine().fireNote(3, 60, 0), 0u) << "no card on channel 3";
  EXPECT_EQ(engine().fireNote(1, 61, 0), 0u) << "no card for note 61";
  EXPECT_EQ(engine().fireNote(1, 62, 0), 0u) << "the first card of note 62 has no file";
  EXPECT_EQ(engine().fireNote(1, 63, 0), 0u) << "a file that does not decode";
}

TEST_F(NoteFiring, ACardChangedAnswersItsNewNoteFromTheNextNote) {
  const QString a = synth(dir(), "a.wav", 48000, 2, { "0.5", "sine", "300", "vol", "0.5" });
  const QString b = synth(dir(), "b.wav", 48000, 2, { "0.5", "sine", "700", "vol", "0.5" });
  setNotes({ { 1, 60, a } });
  ASSERT_NE(engine().fireNote(1, 60, 0), 0u);

  // The card moves to note 61: the old note is free at once, the new one fires the same head.
  engine().setNoteSounds({ { 1, 61, a } });
  EXPECT_EQ(engine().fireNote(1, 60, 0), 0u);
  EXPECT_NE(engine().fireNote(1, 61, 0), 0u);

  // A new file: until its head is decoded, the note is left to the user-interface thread,
  // which fires the card as it now stands; never the old file.
  engine().setNoteSounds({ { 1, 61, b } });
  EXPECT_EQ(engine().fireNote(1, 61, 0), 0u);
  m_pulled.service();
  EXPECT_NE(engine().fireNote(1, 61, 0), 0u);
}

TEST_F(NoteFiring, ThePlayerTakesOverTheSoundUnlessALaterCommandTookItsPlace) {
  const QString a = synth(dir(), "a.wav", 48000, 2, { "1", "sine", "300", "vol", "0.5" });
  const QString b = synth(dir(), "b.wav", 48000, 2, { "1", "sine", "700", "vol", "0.5" });
  setNotes({ { 1, 60, a } });
  TMediaPlayer& player = m_pulled.player();

  // Adopted: the player holds the sound as if it had opened and played it.
  std::uint64_t fired = engine().fireNote(1, 60, 0);
  m_pulled.pull(4800);
  ASSERT_EQ(player.AdoptFired(fired), FiredSound::Adopted);
  EXPECT_EQ(player.FileName(), a);
  EXPECT_EQ(player.Length(), 1000);
  EXPECT_EQ(player.Position(), 100);
  player.Stop();
  const Stereo stopped = m_pulled.pull(1024);
  EXPECT_TRUE(silent(stopped.left, 512, 1024)) << "Stop silences the adopted sound";

  // Superseded: the player fired another card after the note started.
  fired = engine().fireNote(1, 60, 0);
  m_pulled.pull(256);
  m_pulled.openAndPlay(b);
  m_pulled.pull(256);
  EXPECT_EQ(player.AdoptFired(fired), FiredSound::Superseded);
  EXPECT_EQ(player.FileName(), b) << "the later fire stays the player's";

  // Not started: the output never took it (here: no period was pulled).
  fired = engine().fireNote(1, 60, 0);
  EXPECT_EQ(player.AdoptFired(fired), FiredSound::NotStarted);
}

TEST_F(NoteFiring, NotesBeyondTheReadyBlanksGoTheUsualWayUntilTheDecoderRefillsThem) {
  const QString a = synth(dir(), "a.wav", 48000, 2, { "0.2", "sine", "300", "vol", "0.5" });
  setNotes({ { 1, 60, a } });
  for (int i = 0; i < AudioEngine::kSpareBlanks; ++i)
    ASSERT_NE(engine().fireNote(1, 60, i), 0u) << "note " << i;
  EXPECT_EQ(engine().fireNote(1, 60, 0), 0u);
  m_pulled.pull(256);
  EXPECT_NE(engine().fireNote(1, 60, 0), 0u);
}

// The program's usual order on one JACK client: the note fires, the output starts it in the same
// cycle, and the user-interface thread adopts it before the decoder thread has looked.
TEST_F(NoteFiring, BlanksAdoptedBeforeTheDecoderLookedAreReplacedAllTheSame) {
  const QString a = synth(dir(), "a.wav", 48000, 2, { "0.2", "sine", "300", "vol", "0.5" });
  setNotes({ { 1, 60, a } });
  for (int i = 0; i < 3 * AudioEngine::kSpareBlanks; ++i) {
    const std::uint64_t fired = engine().fireNote(1, 60, 0);
    ASSERT_NE(fired, 0u) << "note " << i << " found no ready blank";
    m_pulled.output().pull(256); // the output only: no decoder pass
    ASSERT_EQ(m_pulled.player().AdoptFired(fired), FiredSound::Adopted) << "note " << i;
    m_pulled.service();
  }
}

// A note's sound the player never took over (its report lost on the way): Stop silences it all
// the same, as the space bar and "Arrêter" must.
TEST_F(NoteFiring, StopSilencesASoundThePlayerDoesNotKnowOf) {
  const QString a = synth(dir(), "a.wav", 48000, 2, { "2", "sine", "300", "vol", "0.5" });
  setNotes({ { 1, 60, a } });
  ASSERT_NE(engine().fireNote(1, 60, 0), 0u);
  const Stereo playing = m_pulled.pull(2048);
  ASSERT_FALSE(silent(playing.left, 1024, 2048));
  TMediaPlayer& player = m_pulled.player();
  ASSERT_FALSE(player.isOpen());

  EXPECT_THROW(player.Stop(), std::exception) << "with no file open, Stop still reports it";
  const Stereo after = m_pulled.pull(1024);
  EXPECT_FALSE(silent(after.left, 0, 16)) << "the sound fades rather than stops dead";
  EXPECT_TRUE(silent(after.left, std::size_t(48000 * AudioEngine::kFadeMs / 1000), 1024))
      << "the sound went on after Stop";
}

} // namespace
