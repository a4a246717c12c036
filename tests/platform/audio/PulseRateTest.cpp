// On PulseAudio the program's stream runs at the rate of the sink it plays to, whatever the
// server's default rate: a file at the sink's rate reaches it unconverted. Moved by the server to
// a sink of another rate, the stream is opened again at that rate, between sounds.
#include "DesktopFixture.h"

using namespace desktoptest;

namespace {

constexpr char kStreamClient[] = "Jinglerack";

// The server's method for the stream: none at all, or a plain copy of the samples (at most a
// change of sample format, never of rate).
bool unconverted(const DesktopSoundServer::StreamRates& rates) {
  return rates.resampler == QLatin1String("n/a") || rates.resampler == QLatin1String("copy");
}

TEST_F(DesktopAudioPulse, TheStreamRunsAtItsSinksRateAndFollowsAMoveToAnother) {
  startServer(); // its default rate and its first sink's: 48 kHz
  ASSERT_TRUE(m_server->addSink(QStringLiteral("jr_96"), 96000)) << m_server->log().toStdString();
  startProgram();
  EXPECT_EQ(m_player->outputSampleRate(), 96000);
  DesktopSoundServer::StreamRates rates = m_server->streamRates(kStreamClient);
  EXPECT_EQ(rates.stream, 96000) << "the server converts the stream for its 96 kHz sink";
  EXPECT_EQ(rates.sink, 96000);
  EXPECT_TRUE(unconverted(rates)) << rates.resampler.toStdString();
  listen(QStringLiteral("jr_96"));
  m_playback->Player_Play(tone("a.wav", 1000, 5, 96000));
  ASSERT_TRUE(hears(1000)) << heardNow();

  // The user makes the 48 kHz sink the default: the server moves the stream there, and once
  // the card is stopped the output opens again at 48 kHz.
  StderrCapture log;
  m_playback->Player_Stop();
  ASSERT_TRUE(m_server->setDefaultSink(DesktopSoundServer::kSinkName));
  ASSERT_TRUE(QTest::qWaitFor([&] { return m_player->outputSampleRate() == 48000; }, kNoticeMs))
      << "the output stayed at " << m_player->outputSampleRate() << " Hz";
  EXPECT_TRUE(log.text().contains(QStringLiteral("opened again at its device's rate")))
      << log.text().toStdString();
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return m_server->streamRates(kStreamClient).sink == 48000; }, kNoticeMs));
  rates = m_server->streamRates(kStreamClient);
  EXPECT_EQ(rates.stream, 48000);
  EXPECT_TRUE(unconverted(rates)) << rates.resampler.toStdString();
  listen();
  waitForOutputRunning();
  m_playback->Player_Play(tone("b.wav", 440, 5));
  EXPECT_TRUE(hears(440)) << "the card was not heard after the move: " << heardNow();
}

} // namespace
