// Playback and the time display, over the real player on the tests' JACK server.
#include "triggers/Playback.h"

#include "AudioFixtures.h"
#include "audio/player/MediaPlayer.h"
#include "base/uRes.h"
#include "commands/AppActions.h"

#include <QAction>
#include <QCoreApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

using namespace AudioFixtures;

namespace {

constexpr int kDeadlineMs = 15000; // against hangs only

TEST(MsToTimeText, WritesHoursMinutesSecondsAndMilliseconds) {
  const struct {
    qint64 ms;
    const char* text;
  } cases[] = {
    { 0, "0:00:00.000" },
    { 5, "0:00:00.005" },
    { 205480, "0:03:25.480" },
    { 3723004, "1:02:03.004" },
    { 90000000, "25:00:00.000" },
    { 59999, "0:00:59.999" },
  };
  for (const auto& c : cases)
    EXPECT_EQ(Playback::MsToTimeText(c.ms).toStdString(), c.text) << c.ms << " ms";
}

// Remaining milliseconds of a countdown text such as -0:00:01.234.
qint64 remainingMs(const QString& text) {
  // Static so the pattern is compiled once; it accepts only the leading minus of a countdown, any
  // number of hour digits, exactly two for minutes and seconds and three for milliseconds.
  static const QRegularExpression form(QStringLiteral(R"(^-(\d+):(\d\d):(\d\d)\.(\d\d\d)$)"));
  const auto m = form.match(text);
  // Any text not in countdown form, such as the idle text, gives -1.
  if (!m.hasMatch()) return -1;
  // For example, -0:00:01.234 gives ((0 * 60 + 0) * 60 + 1) * 1000 + 234 = 1234.
  return ((m.captured(1).toLongLong() * 60 + m.captured(2).toLongLong()) * 60
             + m.captured(3).toLongLong())
      * 1000
      + m.captured(4).toLongLong();
}

// Each test gets a fresh player on its own JACK client, a Playback whose command state the
// fixture's actions follow, and a log of every display text and every tick.
class PlaybackOnJack : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_dir.isValid());
    m_player = std::make_unique<TMediaPlayer>(jackOutput(QStringLiteral("playback")));
    ASSERT_TRUE(m_player->hasOutput())
        << "the player found no JACK server: run the tests under scripts/with-jack";
    // Enabled before the Playback exists, so the first test can check what the Playback changes on
    // its own; there, both commands are still enabled before any play.
    m_play.setEnabled(true); // as if a card were current
    m_playback = std::make_unique<Playback>(*m_player);
    // From here m_play and m_stop track the Playback's command state, which expectStopped and
    // expectPlaying read.
    m_actions.follow(*m_playback);
    m_playback->SetPlayerTimeFormat();
    // Read at call time, so a test can flip m_hasCurrentCard between plays, as the open-failure
    // test does.
    m_playback->setHasCurrentCard([this] { return m_hasCurrentCard; });
    // Logged after the playback's own handlers: each tick's entry is what that tick showed.
    QObject::connect(m_playback.get(), &Playback::displayTextChanged,
        [this](const QString& text) { m_log << text; });
    // Each tick logs "tick " plus the text shown at that tick; the end-of-play checks look for
    // these entries.
    QObject::connect(&m_playback->TimerPlayer, &QTimer::timeout,
        [this] { m_log << QStringLiteral("tick ") + m_playback->displayText(); });
    // Counts TMediaPlayer::OnNotify signals, which these tests treat as the end of a play.
    m_ends = std::make_unique<QSignalSpy>(m_player.get(), &TMediaPlayer::OnNotify);
  }

  QString wav(const QString& name, const QString& seconds) {
    return synth(m_dir.path(), name, 48000, 2, { seconds, "whitenoise", "vol", "0.3" });
  }

  // The count is a total since SetUp, not a number of new ends.
  bool waitForEnds(int n) {
    return QTest::qWaitFor([&] { return m_ends->count() >= n; }, kDeadlineMs);
  }

  // playEnabled is a parameter because, after a failed open, "Jouer" is expected enabled only when
  // a card is current; "Arrêter" is expected disabled in every case.
  void expectStopped(bool playEnabled) {
    EXPECT_FALSE(m_playback->TimerPlayer.isActive()) << "the countdown still runs";
    EXPECT_EQ(m_playback->displayText(), uRes::kPlayerPosIdle);
    EXPECT_EQ(m_play.isEnabled(), playEnabled) << "\"Jouer\" enabling";
    EXPECT_FALSE(m_stop.isEnabled()) << "\"Arrêter\" is still enabled";
  }

  void expectPlaying() {
    EXPECT_TRUE(m_player->isOpen());
    EXPECT_TRUE(m_playback->TimerPlayer.isActive()) << "the countdown does not run";
    EXPECT_FALSE(m_play.isEnabled()) << "\"Jouer\" is enabled while playing";
    EXPECT_TRUE(m_stop.isEnabled()) << "\"Arrêter\" is disabled while playing";
  }

  QTemporaryDir m_dir;
  std::unique_ptr<TMediaPlayer> m_player;
  AppActions m_actions;
  QAction& m_play = *m_actions.ActCardPlay;
  QAction& m_stop = *m_actions.ActCardStop;
  bool m_hasCurrentCard = true;
  std::unique_ptr<Playback> m_playback;
  std::unique_ptr<QSignalSpy> m_ends;
  QStringList m_log;
};

// Player_Stop and ActCardStopExecute with nothing started must leave the initial text, both
// commands as SetUp left them, and the 100 ms timer idle.
TEST_F(PlaybackOnJack, BeforeAnyPlayTheDisplayIsInitialAndStopChangesNothing) {
  EXPECT_EQ(m_playback->displayText(), uRes::kPlayerPosInitial);
  EXPECT_EQ(m_playback->TimerPlayer.interval(), 100);
  m_playback->Player_Stop();
  m_playback->ActCardStopExecute();
  EXPECT_EQ(m_playback->displayText(), uRes::kPlayerPosInitial);
  EXPECT_TRUE(m_play.isEnabled());
  EXPECT_TRUE(m_stop.isEnabled());
  EXPECT_FALSE(m_playback->TimerPlayer.isActive());
}

TEST_F(PlaybackOnJack, CountsDownThenShowsTheEndThenStops) {
  m_playback->Player_Play(wav("a.wav", "1"));
  expectPlaying();
  ASSERT_TRUE(waitForEnds(1)) << "the play never ended";
  // Waits for a tick that shows the end, then 250 ms more, so the log holds a few ticks after it;
  // the last entry must still be the end.
  ASSERT_TRUE(QTest::qWaitFor([&] { return m_log.endsWith("tick -0:00:00.000"); }, kDeadlineMs));
  QTest::qWait(250);

  // While it plays: a countdown that only goes down, from no more than the file's length.
  QList<qint64> countdown;
  // entry.mid(5) drops the "tick " prefix; the -0:00:00.000 entries are left out because they
  // repeat once the file has ended.
  for (const QString& entry : m_log)
    if (entry.startsWith("tick -") && entry != "tick -0:00:00.000")
      countdown << remainingMs(entry.mid(5));
  // At 100 ms per tick, a one-second file gives about ten entries; three is a floor that a loaded
  // machine still meets.
  ASSERT_GE(countdown.size(), 3) << m_log.join(" | ").toStdString();
  // The first remaining time cannot exceed the 1000 ms length of the file.
  EXPECT_LE(countdown.first(), 1000);
  for (int i = 1; i < countdown.size(); ++i)
    EXPECT_LT(countdown[i], countdown[i - 1]) << "the countdown went up or stood still";

  // The end report shows the idle text, and the very next tick the end of the file.
  const int idle = m_log.lastIndexOf(uRes::kPlayerPosIdle);
  ASSERT_GE(idle, 0) << "the end report did not show the idle text";
  ASSERT_LT(idle + 1, m_log.size());
  // This entry has no "tick " prefix: it is the displayTextChanged entry that the playback's
  // handler emits before this test's tick handler logs.
  EXPECT_EQ(m_log[idle + 1], "-0:00:00.000") << m_log.join(" | ").toStdString();
  EXPECT_EQ(m_log.last(), "tick -0:00:00.000") << "the end of the file does not stay shown";
  expectPlaying(); // the Ended state keeps the commands and the timer as while playing

  m_playback->ActCardStopExecute();
  expectStopped(true);
}

// An empty string, a missing file and a directory are each ignored: the countdown keeps changing
// and no end is reported.
TEST_F(PlaybackOnJack, AMissingFileLeavesTheSoundInProgressAlone) {
  m_playback->Player_Play(wav("a.wav", "3"));
  QTest::qWait(250);
  const QString shown = m_playback->displayText();
  for (const QString& missing : { QString(), m_dir.path() + "/missing.wav", m_dir.path() })
    m_playback->Player_Play(missing);
  expectPlaying();
  QTest::qWait(250);
  EXPECT_NE(m_playback->displayText(), shown) << "the countdown stopped";
  EXPECT_EQ(m_ends->count(), 0) << "the sound in progress was cut";
}

// The file has an .mp3 name but text content, so it exists yet fails to open; unlike the missing
// file above, this cuts the current play.
TEST_F(PlaybackOnJack, AFileThatDoesNotOpenCutsTheSoundAndShowsStopped) {
  QFile text(m_dir.path() + "/text.mp3");
  text.open(QIODevice::WriteOnly);
  text.write("not a sound\n");
  text.close();
  // Run both with and without a current card, because that decides whether "Jouer" is enabled
  // after the failure.
  for (bool hasCurrentCard : { true, false }) {
    SCOPED_TRACE(hasCurrentCard ? "a card is current" : "no card is current");
    m_hasCurrentCard = hasCurrentCard;
    m_playback->Player_Play(wav("a.wav", "3"));
    QTest::qWait(150);
    m_playback->Player_Play(text.fileName());
    EXPECT_FALSE(m_player->isOpen()) << "the sound in progress was not cut";
    expectStopped(hasCurrentCard);
    // Checked again after 250 ms to catch a later tick or end report that brings back the playing
    // state.
    QTest::qWait(250);
    expectStopped(hasCurrentCard);
  }
}

// The second argument says whether a card is current: with false nothing opens, and with true the
// file plays.
TEST_F(PlaybackOnJack, PlayCommandPlaysTheCurrentCardOnly) {
  m_playback->ActCardPlayExecute(wav("a.wav", "2"), false);
  EXPECT_FALSE(m_player->isOpen()) << "\"Jouer\" played without a current card";
  m_playback->ActCardPlayExecute(wav("b.wav", "2"), true);
  expectPlaying();
  // A direct stop must still produce an OnNotify end report, which waitForEnds checks below.
  m_playback->Player_Stop();
  expectStopped(true);
  EXPECT_TRUE(waitForEnds(1));
}

// No JACK server, no PulseAudio, no sound card: firing a card does nothing visible and the
// program goes on. Run in a child process that sees no server.
constexpr char kNoOutputChild[] = "JR_PLAYBACK_NO_OUTPUT_CHILD";

// The child reports back only through its exit code and gtest's summary line, and both are checked
// here.
TEST(PlaybackWithoutDevice, PlayFailsSilently) {
  const AudioFixtures::ChildRun run = AudioFixtures::runWithoutAudioOutput(
      kNoOutputChild, QStringLiteral("PlaybackWithoutDeviceChild"));
  ASSERT_TRUE(run.finished) << "playback hung without a device";
  EXPECT_EQ(run.exitCode, 0) << run.output.toStdString();
  EXPECT_TRUE(run.output.contains("[  PASSED  ] 1 test")) << run.output.toStdString();
}

TEST(PlaybackWithoutDeviceChild, Body) {
  // Skipped in the ordinary run, so it executes only in the environment the parent prepares.
  if (!qEnvironmentVariableIsSet(kNoOutputChild)) GTEST_SKIP() << "runs as a child process only";
  QTemporaryDir dir;
  // Built with no output options; in the child there is nothing for it to open.
  TMediaPlayer player;
  Playback playback(player);
  playback.SetPlayerTimeFormat();
  // A play with no output must not throw, must not open the player and must not start the
  // countdown.
  EXPECT_NO_THROW(
      playback.Player_Play(synth(dir.path(), "a.wav", 48000, 2, { "0.2", "sine", "440" })));
  EXPECT_FALSE(player.isOpen());
  EXPECT_FALSE(playback.TimerPlayer.isActive());
  EXPECT_NO_THROW(playback.Player_Stop());
}

} // namespace
