// The audio output across a JACK server's death and return, with the real player and
// playback: the program notices, shows why nothing plays, and plays again once the server is
// back, without a restart. Runs in a child process with a JACK server of its own, which the
// test stops and starts; the other tests' server is left alone.
#include "AudioFixtures.h"
#include "JackCapture.h"
#include "PrivateJackServer.h"
#include "audio/engine/AudioEngine.h"
#include "audio/player/MediaPlayer.h"
#include "base/uRes.h"
#include "triggers/Playback.h"

#include <QCoreApplication>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <cmath>
#include <gtest/gtest.h>

using namespace AudioFixtures;

namespace {

constexpr char kChildFlag[] = "JR_OUTPUT_RECOVERY_CHILD";
constexpr int kNoticeMs = 6000; // the engine looks about once a second; a deadline only

TEST(OutputRecovery, ThePlayerNoticesAJackRestartAndPlaysAgain) {
  QProcess child;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(kChildFlag, "1");
  env.insert("JACK_NO_START_SERVER", "1");
  env.insert("PULSE_SERVER", "unix:/nonexistent/jr-no-pulse");
  env.insert("PIPEWIRE_RUNTIME_DIR", "/nonexistent/jr-no-pipewire");
  child.setProcessEnvironment(env);
  child.setProcessChannelMode(QProcess::MergedChannels);
  child.start(QCoreApplication::applicationFilePath(),
      { QStringLiteral("--gtest_filter=OutputRecoveryChild.*") });
  ASSERT_TRUE(child.waitForFinished(60000)) << "the child hung";
  const QString output = QString::fromLocal8Bit(child.readAll());
  EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
  EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
  // One line each on stderr: the output in use, its loss, its return.
  EXPECT_TRUE(output.contains("jinglerack: audio output: JACK")) << output.toStdString();
  EXPECT_TRUE(output.contains("jinglerack: audio output lost: JACK")) << output.toStdString();
  EXPECT_TRUE(output.contains("jinglerack: audio output back: JACK")) << output.toStdString();
  EXPECT_FALSE(output.contains("Cannot connect to server"))
      << "libjack's own messages reached stderr";
}

TEST(OutputRecoveryChild, Body) {
  if (!qEnvironmentVariableIsSet(kChildFlag)) GTEST_SKIP() << "runs as a child process only";
  // Its own server: the child's clients never see the tests' one.
  PrivateJackServer jack;
  QTemporaryDir dir;
  const QString wav = synth(dir.path(), "a.wav", 48000, 2, { "1", "whitenoise", "vol", "0.4" });
  const AudioOutputOptions options = jackOutput(QStringLiteral("recovery"));
  TMediaPlayer player(options);
  ASSERT_TRUE(player.hasOutput());
  // "Jouer" and "Arrêter" as the commands would follow them.
  bool playEnabled = true, stopEnabled = true;
  Playback playback(player);
  QObject::connect(&playback, &Playback::commandStateChanged, [&](bool play, bool stop) {
    playEnabled = play;
    stopEnabled = stop;
  });
  const auto expectStopped = [&](const char* when) {
    SCOPED_TRACE(when);
    EXPECT_EQ(playback.displayText(), uRes::kPlayerPosIdle);
    EXPECT_FALSE(playback.TimerPlayer.isActive()) << "a countdown runs with nothing playing";
    EXPECT_TRUE(playEnabled);
    EXPECT_FALSE(stopEnabled);
    EXPECT_EQ(playback.OutputState.color(), QColor(0xFF, 0, 0));
    EXPECT_TRUE(playback.OutputState.hint().startsWith(QStringLiteral("Aucune sortie audio : ")))
        << playback.OutputState.hint().toStdString();
  };

  playback.Player_Play(wav);
  ASSERT_TRUE(playback.TimerPlayer.isActive());
  jack.stop();
  ASSERT_TRUE(QTest::qWaitFor([&] { return playback.OutputState.color().isValid(); }, kNoticeMs))
      << "the loss of the server was never noticed";
  expectStopped("the server went away during a play");
  playback.Player_Play(wav);
  expectStopped("a card fired while there is no server");

  ASSERT_TRUE(jack.start()) << "jackd did not start again";
  ASSERT_TRUE(QTest::qWaitFor([&] { return !playback.OutputState.color().isValid(); }, kNoticeMs))
      << "the output did not come back with the server";
  EXPECT_TRUE(playback.OutputState.hint().isEmpty());

  JackCapture capture(jackOutput(QStringLiteral("capture")).clientName);
  ASSERT_TRUE(capture.isValid()) << capture.error().toStdString();
  ASSERT_TRUE(capture.connectFrom(options.clientName));
  QSignalSpy ends(&player, &TMediaPlayer::OnNotify);
  capture.start();
  // The output back must be taking frames before the fire: a fire it does not take within
  // 200 ms is withdrawn, as it should be, and a slow machine (or a sanitizer) can take longer
  // than that to run the new client's first cycles.
  const std::uint64_t taken = player.engine().framesTaken();
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return player.engine().framesTaken() >= taken + 4 * 256; }, kNoticeMs))
      << "the output back took no frames";
  playback.Player_Play(wav);
  EXPECT_FALSE(playEnabled) << "the fire after the return did not start a play";
  ASSERT_TRUE(QTest::qWaitFor([&] { return ends.count() >= 1; }, 10000));
  QTest::qWait(30);
  capture.stop();
  const std::vector<float> left = capture.left();
  float loudest = 0;
  for (float x : left)
    loudest = std::max(loudest, std::fabs(x));
  // A tenth of a second in: what is asked is that the file is heard again, and a missed
  // cycle of a loaded machine right at the start must not hide it.
  const Stereo file = decode(wav);
  const std::vector<float> tenthIn(file.left.begin() + 4800, file.left.end());
  EXPECT_GE(find(left, tenthIn), 0) << "the file was not heard after the return (" << left.size()
                                    << " frames captured, peak " << loudest << ")";
}

} // namespace
