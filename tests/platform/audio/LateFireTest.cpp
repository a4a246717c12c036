// A card fired while the sound server is frozen (stopped by a signal: it keeps its sockets and
// takes no frames) is withdrawn once the output has taken nothing of it for 200 ms, and the
// operator is told, on the status line and on stderr. When the server resumes, the card is not
// heard seconds after its cue; the next fire plays.
#include "DesktopFixture.h"
#include "audio/engine/AudioEngine.h"
#include "base/uRes.h"

#include <QSignalSpy>
#include <algorithm>
#include <cmath>
#include <numeric>
#include <utility>

using namespace desktoptest;

namespace {

class LateFire : public DesktopProgram, public ::testing::WithParamInterface<Kind> {
 protected:
  LateFire() : DesktopProgram(GetParam()) { }
  void SetUp() override { startServer(); }
};

TEST_P(LateFire, AFireTheFrozenServerDoesNotTakeIsWithdrawnAndSaidNeverPlayedLate) {
  StderrCapture log;
  startProgram();
  QSignalSpy status(m_playback.get(), &Playback::statusTextChanged);
  const QString wav = tone("late.wav", 440, 10);

  m_server->freeze();
  // A cycle the server began before it stopped may still run: the fire comes once the output
  // has taken nothing for a tenth of a second.
  std::uint64_t taken = m_player->engine().framesTaken();
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        QTest::qWait(100);
        const std::uint64_t before = std::exchange(taken, m_player->engine().framesTaken());
        return taken == before;
      },
      kNoticeMs))
      << "the frozen server still takes frames";
  m_playback->Player_Play(wav);
  // A deadline against a fire kept forever, not a speed target.
  ASSERT_TRUE(QTest::qWaitFor([&] { return status.count() > 0; }, 2000))
      << "the fire the output did not take was never given up";
  EXPECT_EQ(status.first().first().toString(), uRes::kPlayWithdrawnStatus.arg("late.wav"));
  EXPECT_EQ(m_playback->displayText(), uRes::kPlayerPosIdle);
  EXPECT_FALSE(m_playback->TimerPlayer.isActive()) << "the countdown runs for a card not heard";
  EXPECT_FALSE(m_player->isOpen());
  EXPECT_TRUE(log.text().contains(uRes::kPlayWithdrawnLog.arg(wav, outputName(m_kind))))
      << log.text().toStdString();

  m_server->thaw();
  listen();
  // A second and a half of what reaches the sink once the server runs again: the card, had it
  // been kept, would sound all through it.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return m_monitor->frameCount() >= std::size_t(SinkMonitor::kRate) * 3 / 2; }, 10000))
      << heardNow();
  const std::vector<float> heard = m_monitor->left();
  const float loudest = std::accumulate(
      heard.begin(), heard.end(), 0.0f, [](float a, float s) { return std::max(a, std::fabs(s)); });
  EXPECT_LT(loudest, 0.01f) << "the withdrawn card was heard once the server resumed";

  m_playback->Player_Play(wav);
  EXPECT_TRUE(hears(440)) << "the next fire was not heard: " << heardNow();
  EXPECT_EQ(status.count(), 1) << "the next fire was withdrawn too";
}

INSTANTIATE_TEST_SUITE_P(Servers, LateFire, ::testing::Values(Kind::PipeWire, Kind::PulseAudio),
    [](const ::testing::TestParamInfo<Kind>& info) { return std::string(outputName(info.param)); });

} // namespace

namespace {

// PipeWire's session manager refuses the stream ("no node available", as it does right after
// PipeWire's return, before it knows the sinks): the output asks again and stays, the display
// never turns red, and a card fired meanwhile plays once the stream is up, or is said not to.
TEST_F(DesktopAudioPipeWire, ARefusedStreamIsAskedAgainAndAFireMeanwhilePlaysOrIsSaid) {
  startServer();
  startProgram();
  StderrCapture log;
  QSignalSpy status(m_playback.get(), &Playback::statusTextChanged);
  bool turnedRed = false;
  QObject::connect(&m_playback->OutputState, &Indicator::changed,
      [&] { turnedRed = turnedRed || m_playback->OutputState.color().isValid(); });
  listen();

  ASSERT_TRUE(m_server->refuseStream(QStringLiteral("Jinglerack")));
  m_playback->Player_Play(tone("a.wav", 440, 5));
  ASSERT_TRUE(QTest::qWaitFor([&] { return hears(440, 100) || status.count() > 0; }, kHeardMs))
      << "the card fired meanwhile was cut silently: " << heardNow();
  EXPECT_TRUE(log.text().contains(QStringLiteral("PipeWire refused the stream")))
      << log.text().toStdString();
  if (status.count() > 0) {
    waitForOutputRunning();
    m_playback->Player_Play(tone("b.wav", 440, 5));
    EXPECT_TRUE(hears(440)) << "the fire after the refusal was not heard: " << heardNow();
  }
  // Past the second the refusal is given, the output is still the same.
  QTest::qWait(1500);
  EXPECT_FALSE(turnedRed) << "the display turned red for a refusal asked again";
  EXPECT_FALSE(log.text().contains(QStringLiteral("audio output lost")))
      << log.text().toStdString();
  EXPECT_TRUE(m_player->hasOutput());
}

} // namespace
