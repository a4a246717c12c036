// The media player on a real JACK server (dummy driver, 48 kHz, 256 frames): what the player
// sends is recorded by a JACK client of the test and compared with the files, frame by frame.
// The engine's rules (cut, fade, end, conversion) are proven on a pulled output, in
// EngineRulesTest.cpp; these tests prove the real output.
#include "audio/player/MediaPlayer.h"

#include "AudioFixtures.h"
#include "JackCapture.h"
#include "audio/sources/AudioFileCheck.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <cmath>
#include <gtest/gtest.h>
#include <memory>

using namespace AudioFixtures;

namespace {

constexpr int kEndDeadlineMs = 15000; // a deadline against hangs, not a speed target

class MediaPlayerOnJack : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_dir.isValid());
    m_output = jackOutput(QStringLiteral("player"));
    m_player = std::make_unique<TMediaPlayer>(m_output);
    ASSERT_TRUE(m_player->hasOutput())
        << "the player found no JACK server: run the tests under scripts/with-jack";
    m_capture = std::make_unique<JackCapture>(jackOutput(QStringLiteral("capture")).clientName);
    ASSERT_TRUE(m_capture->isValid()) << m_capture->error().toStdString();
    ASSERT_TRUE(m_capture->connectFrom(m_output.clientName));
    m_ends = std::make_unique<QSignalSpy>(m_player.get(), &TMediaPlayer::OnNotify);
  }

  QString dir() const { return m_dir.path(); }

  void openAndPlay(const QString& path) {
    m_player->Close();
    m_player->setWait(true);
    m_player->setFileName(path);
    m_player->Open();
    m_player->Play();
  }

  // Waits for the n-th end report, then for two more periods of output.
  bool waitForEnds(int n) {
    const bool ended = QTest::qWaitFor([&] { return m_ends->count() >= n; }, kEndDeadlineMs);
    QTest::qWait(30);
    return ended;
  }

  // Frames of `captured` from `at` on that equal `expected` from its start.
  static std::size_t matchingFrames(
      const std::vector<float>& captured, long long at, const std::vector<float>& expected) {
    std::size_t i = 0;
    while (i < expected.size() && std::size_t(at) + i < captured.size()
        && captured[std::size_t(at) + i] == expected[i])
      ++i;
    return i;
  }

  static bool silent(const std::vector<float>& samples, std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to && i < samples.size(); ++i)
      if (samples[i] != 0.0f) return false;
    return true;
  }

  QTemporaryDir m_dir;
  AudioOutputOptions m_output;
  std::unique_ptr<TMediaPlayer> m_player;
  std::unique_ptr<JackCapture> m_capture;
  std::unique_ptr<QSignalSpy> m_ends;
};

TEST_F(MediaPlayerOnJack, SameRateWavPlaysSampleExactFromItsFirstFrame) {
  const QString path = synth(dir(), "a.wav", 48000, 2, { "0.5", "whitenoise", "vol", "0.5" });
  const Stereo expected = decode(path);
  bool endOnUiThread = false;
  QObject::connect(m_player.get(), &TMediaPlayer::OnNotify, m_player.get(),
      [&] { endOnUiThread = QThread::currentThread() == qApp->thread(); });

  m_capture->start();
  openAndPlay(path);
  ASSERT_TRUE(waitForEnds(1)) << "the play never reported its end";
  m_capture->stop();

  const std::vector<float> left = m_capture->left(), right = m_capture->right();
  const long long start = find(left, expected.left);
  ASSERT_GE(start, 0) << "the file's first frames never reached the output";
  EXPECT_TRUE(silent(left, 0, std::size_t(start))) << "something played before the file";
  EXPECT_EQ(matchingFrames(left, start, expected.left), expected.left.size())
      << "the left channel differs from the file";
  EXPECT_EQ(matchingFrames(right, start, expected.right), expected.right.size())
      << "the right channel differs from the file";
  EXPECT_TRUE(silent(left, std::size_t(start) + expected.left.size(), left.size()))
      << "sound went on after the end of the file";

  EXPECT_TRUE(endOnUiThread) << "the end report did not arrive on the user-interface thread";
  EXPECT_EQ(m_ends->count(), 1) << "one play must end with exactly one report";
  EXPECT_EQ(m_player->Length(), 500);
  EXPECT_EQ(m_player->Position(), m_player->Length()) << "after the end, Position stays at the end";
}

// On the real output too, a cut leaves no gap: A plays at full level up to the frame where B
// starts, and B plays whole from there (its first milliseconds under A's fade).
TEST_F(MediaPlayerOnJack, FiringBWhileAPlaysCutsOverWithoutGap) {
  const QString a = synth(dir(), "a.wav", 48000, 2, { "3", "whitenoise", "vol", "0.3" });
  const QString b = synth(dir(), "b.wav", 48000, 2, { "0.4", "whitenoise", "vol", "0.6" });
  const Stereo soundA = decode(a), soundB = decode(b);
  const std::size_t fade = 48000 * 3 / 1000 + 1;
  const std::vector<float> bAfterFade(
      soundB.left.begin() + std::ptrdiff_t(fade), soundB.left.end());

  m_capture->start();
  openAndPlay(a);
  QTest::qWait(300);
  openAndPlay(b);
  ASSERT_TRUE(waitForEnds(2)) << "the replaced play and the new one must both report their end";
  m_capture->stop();

  const std::vector<float> left = m_capture->left();
  const long long startA = find(left, soundA.left), afterFadeB = find(left, bAfterFade);
  ASSERT_GE(startA, 0) << "A never reached the output";
  ASSERT_GT(afterFadeB, startA) << "B never reached the output after A";
  const std::size_t startB = std::size_t(afterFadeB) - fade;
  EXPECT_EQ(std::size_t(startA) + matchingFrames(left, startA, soundA.left), startB)
      << "A did not play at full level up to the first frame of B";
  EXPECT_EQ(matchingFrames(left, afterFadeB, bAfterFade), bAfterFade.size())
      << "B did not play whole";
  EXPECT_EQ(m_ends->count(), 2);
}

// The way the program fires cards: their files prepared ahead. Each fire of the same card
// plays it whole from its first frame, well past what was prepared and past one ring of
// read-ahead, and a file rewritten since it was prepared plays its new content.
TEST_F(MediaPlayerOnJack, PreparedFilesPlaySampleExactEachTimeTheyFire) {
  const QString card = synth(dir(), "card.wav", 48000, 2, { "2", "whitenoise", "vol", "0.4" });
  const QString rewritten = synth(dir(), "rewritten.wav", 48000, 2, { "0.3", "sine", "440" });
  m_player->Prepare(card);
  m_player->Prepare(rewritten);
  QTest::qWait(200);
  synth(dir(), "rewritten.wav", 48000, 2, { "0.3", "whitenoise", "vol", "0.2" });
  const struct {
    const char* what;
    QString path;
  } fires[] = { { "first fire", card }, { "second fire of the same card", card },
    { "file rewritten after it was prepared", rewritten } };
  int ends = 0;
  for (const auto& fire : fires) {
    SCOPED_TRACE(fire.what);
    const Stereo expected = decode(fire.path);
    m_capture->start();
    openAndPlay(fire.path);
    ASSERT_TRUE(waitForEnds(++ends)) << "the play never reported its end";
    m_capture->stop();
    const std::vector<float> left = m_capture->left(), right = m_capture->right();
    const long long start = find(left, expected.left);
    ASSERT_GE(start, 0) << "the file's first frames never reached the output";
    EXPECT_EQ(matchingFrames(left, start, expected.left), expected.left.size())
        << "the left channel differs from the file (a dropout or another file's sound)";
    EXPECT_EQ(matchingFrames(right, start, expected.right), expected.right.size())
        << "the right channel differs from the file";
  }
}

TEST_F(MediaPlayerOnJack, OperationsThatNeedAnOpenFileThrowWithoutOne) {
  EXPECT_NO_THROW(m_player->Close());
  EXPECT_THROW(m_player->Stop(), std::exception);
  EXPECT_THROW(m_player->Play(), std::exception);
  EXPECT_THROW(m_player->Length(), std::exception);
  QTest::qWait(20);
  EXPECT_EQ(m_ends->count(), 0);
}

// Broken files: refused at Open, or played as far as they decode; never a crash or a hang.
TEST_F(MediaPlayerOnJack, BadFilesAreRefusedOrPlayWhatDecodes) {
  const QString good = synth(dir(), "good.wav", 48000, 2, { "1", "whitenoise", "vol", "0.3" });
  const QString goodMp3 = encodeMp3(good, dir() + "/good.mp3");
  const auto copyWith = [&](const QString& from, const QString& name, auto change) {
    QFile in(from);
    in.open(QIODevice::ReadOnly);
    QByteArray bytes = in.readAll();
    change(bytes);
    QFile out(dir() + '/' + name);
    out.open(QIODevice::WriteOnly);
    out.write(bytes);
    return out.fileName();
  };
  const auto setLe32 = [](QByteArray& bytes, int at, quint32 value) {
    for (int i = 0; i < 4; ++i)
      bytes[at + i] = char((value >> (8 * i)) & 0xff);
  };
  const auto chunk = [](const QByteArray& bytes, const char* id) { return bytes.indexOf(id); };

  enum Outcome { Refused, PlaysThenEnds };
  struct Case {
    const char* what;
    QString path;
    Outcome outcome;
    bool vanishWhilePlaying = false;
  } cases[] = {
    { "an empty file", copyWith(good, "empty.wav", [](QByteArray& b) { b.clear(); }), Refused },
    { "a text file named .mp3",
        copyWith(
            good, "text.mp3", [](QByteArray& b) { b = QByteArray("not a sound\n").repeated(400); }),
        Refused },
    { "a truncated WAV", copyWith(good, "cut.wav", [](QByteArray& b) { b.truncate(b.size() / 3); }),
        PlaysThenEnds },
    { "a WAV whose header claims more data",
        copyWith(good, "lies.wav",
            [&](QByteArray& b) { setLe32(b, chunk(b, "data") + 4, 0x7ffffff0u); }),
        PlaysThenEnds },
    { "a header with 0 channels",
        copyWith(good, "nochan.wav", [&](QByteArray& b) { b[chunk(b, "fmt ") + 10] = 0; }),
        Refused },
    { "a header at 1 Hz",
        copyWith(good, "1hz.wav", [&](QByteArray& b) { setLe32(b, chunk(b, "fmt ") + 12, 1); }),
        Refused },
    { "a header at 2 GHz",
        copyWith(good, "2ghz.wav",
            [&](QByteArray& b) { setLe32(b, chunk(b, "fmt ") + 12, 2000000000u); }),
        Refused },
    { "an MP3 with garbage in the middle",
        copyWith(goodMp3, "garbage.mp3",
            [](QByteArray& b) {
              for (int i = b.size() / 2; i < b.size() / 2 + 3000; ++i)
                b[i] = char(i * 7919);
            }),
        PlaysThenEnds },
    { "a file that vanishes while it plays",
        synth(dir(), "long.wav", 48000, 2, { "5", "whitenoise", "vol", "0.3" }), PlaysThenEnds,
        true },
  };
  int ends = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    m_player->Close();
    m_player->setFileName(c.path);
    if (c.outcome == Refused) {
      EXPECT_THROW(m_player->Open(), std::exception) << "the file was accepted";
      EXPECT_FALSE(m_player->isOpen());
      continue;
    }
    ASSERT_NO_THROW(m_player->Open()) << "the decodable part was refused";
    m_player->Play();
    if (c.vanishWhilePlaying) {
      QFile file(c.path);
      file.resize(0);
      file.remove();
    }
    ASSERT_TRUE(waitForEnds(++ends)) << "the play never ended";
    EXPECT_EQ(m_player->Position(), m_player->Length());
  }
}

TEST(AudioFileCheck, TellsDecodableFilesFromOthers) {
  QTemporaryDir dir;
  const QString wav = synth(dir.path(), "a.wav", 44100, 1, { "0.2", "sine", "440" });
  QFile text(dir.path() + "/text.mp3");
  text.open(QIODevice::WriteOnly);
  text.write("not a sound\n");
  text.close();
  QString why;
  EXPECT_TRUE(audioFileDecodes(wav, &why)) << why.toStdString();
  EXPECT_TRUE(audioFileDecodes(encodeMp3(wav, dir.path() + "/a.mp3"), &why)) << why.toStdString();
  EXPECT_FALSE(audioFileDecodes(text.fileName(), &why));
  EXPECT_TRUE(why.contains("not a sound file")) << "the real cause: " << why.toStdString();
  EXPECT_FALSE(audioFileDecodes(dir.path() + "/missing.wav"));

  // A WAV cut short: it decodes, but holds less than its header promises.
  QFile whole(wav);
  ASSERT_TRUE(whole.open(QIODevice::ReadOnly));
  const QByteArray bytes = whole.readAll();
  QFile cut(dir.path() + "/cut.wav");
  ASSERT_TRUE(cut.open(QIODevice::WriteOnly));
  cut.write(bytes.left(bytes.size() / 2));
  cut.close();
  EXPECT_FALSE(audioFileDecodes(cut.fileName(), &why));
  EXPECT_TRUE(why.contains("truncated")) << why.toStdString();
  // An MP3 without Xing frame only estimates its length: measured, it is whole.
  const QString noXing = dir.path() + "/noxing.mp3";
  QProcess lame;
  lame.start("lame", { "--quiet", "-V", "2", "-t", wav, noXing });
  ASSERT_TRUE(lame.waitForFinished(60000) && lame.exitCode() == 0);
  EXPECT_TRUE(audioFileDecodes(noXing, &why)) << why.toStdString();
}

// With no JACK server, no PulseAudio and no sound card the program still runs: the player is
// built, and Open fails with a message. Run in a child process that sees no server.
constexpr char kNoOutputChild[] = "JR_AUDIO_NO_OUTPUT_CHILD";

TEST(MediaPlayerWithoutDevice, OpenFailsAndTheProgramGoesOn) {
  const AudioFixtures::ChildRun run = AudioFixtures::runWithoutAudioOutput(
      kNoOutputChild, QStringLiteral("MediaPlayerWithoutDeviceChild"));
  ASSERT_TRUE(run.finished) << "the player hung without a device";
  EXPECT_EQ(run.exitCode, 0) << run.output.toStdString();
  EXPECT_TRUE(run.output.contains("[  PASSED  ] 1 test")) << run.output.toStdString();
}

TEST(MediaPlayerWithoutDeviceChild, Body) {
  if (!qEnvironmentVariableIsSet(kNoOutputChild)) GTEST_SKIP() << "runs as a child process only";
  QTemporaryDir dir;
  const QString wav = synth(dir.path(), "a.wav", 48000, 2, { "0.2", "sine", "440" });
  TMediaPlayer player;
  EXPECT_FALSE(player.hasOutput());
  player.setFileName(wav);
  try {
    player.Open();
    ADD_FAILURE() << "Open succeeded without any output";
  } catch (const std::exception& e) {
    EXPECT_NE(std::string(e.what()).find("no audio output"), std::string::npos) << e.what();
  }
  EXPECT_FALSE(player.isOpen());
  EXPECT_THROW(player.Stop(), std::exception);
}

} // namespace
