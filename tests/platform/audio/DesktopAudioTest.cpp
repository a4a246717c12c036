// The program's own outputs on the desktop's sound servers, PipeWire (with WirePlumber and
// pipewire-pulse) and PulseAudio, each started by the test on a null sink: what the program
// plays is heard on the sink's monitor, and the output follows the server through its death
// and return. The program picks the output itself (no JACK here), as on a desktop.
#include "DesktopFixture.h"
#include "audio/outputs/OutputKeeper.h"
#include "base/uRes.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <ctime>

using namespace AudioFixtures;
using namespace desktoptest;

namespace {

double processCpuSeconds() {
  timespec t {};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

class DesktopAudio : public DesktopProgram, public ::testing::WithParamInterface<Kind> {
 protected:
  DesktopAudio() : DesktopProgram(GetParam()) { }
  void SetUp() override { startServer(); }
};

TEST_P(DesktopAudio, ACardIsHeardOnTheDefaultSink) {
  startProgram();
  listen();
  m_playback->Player_Play(tone("a.wav", 440, 3));
  EXPECT_TRUE(hears(440)) << "the card was not heard on the sink: " << heardNow();
}

TEST_P(DesktopAudio, ASecondFireCutsTheFirst) {
  startProgram();
  listen();
  m_playback->Player_Play(tone("a.wav", 440, 10));
  ASSERT_TRUE(hears(440)) << heardNow();
  m_playback->Player_Play(tone("b.wav", 1000, 10));
  ASSERT_TRUE(hears(1000)) << "the second card was not heard: " << heardNow();
  // Half a second later only the second card sounds: the first is not mixed under it.
  QTest::qWait(500);
  const e2e::ToneReading last = e2e::readTone(m_monitor->left(), 12000, SinkMonitor::kRate);
  EXPECT_TRUE(last.isTone(1000)) << "the first card still sounds: " << heardNow();
}

TEST_P(DesktopAudio, TheServerKilledWhilePlayingIsLostThenComesBack) {
  StderrCapture log;
  startProgram();
  const QString wav = tone("a.wav", 440, 10);
  m_playback->Player_Play(wav);
  ASSERT_TRUE(m_playback->TimerPlayer.isActive());

  m_server->kill();
  ASSERT_TRUE(QTest::qWaitFor([&] { return m_playback->OutputState.color().isValid(); }, kNoticeMs))
      << "the loss of the server was never noticed";
  EXPECT_EQ(m_playback->OutputState.color(), QColor(0xFF, 0, 0));
  EXPECT_TRUE(m_playback->OutputState.hint().startsWith(QStringLiteral("Aucune sortie audio : ")))
      << m_playback->OutputState.hint().toStdString();
  EXPECT_FALSE(m_player->hasOutput());
  EXPECT_EQ(m_playback->displayText(), uRes::kPlayerPosIdle) << "the play did not end";
  EXPECT_TRUE(
      log.text().contains(QStringLiteral("audio output lost: %1").arg(outputName(GetParam()))))
      << log.text().toStdString();
  // While the server is away nothing spins: the keeper looks once a second. (A generous bound
  // against a thread spinning on a dead stream, not a speed target.)
  const double cpuBefore = processCpuSeconds();
  QTest::qWait(2000);
  EXPECT_LT(processCpuSeconds() - cpuBefore, 0.5) << "the program spins while the server is away";

  QString why;
  ASSERT_TRUE(m_server->start(&why)) << why.toStdString();
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return !m_playback->OutputState.color().isValid(); }, kNoticeMs))
      << "the output did not come back with the server";
  EXPECT_TRUE(m_playback->OutputState.hint().isEmpty());
  EXPECT_TRUE(
      log.text().contains(QStringLiteral("audio output back: %1").arg(outputName(GetParam()))))
      << log.text().toStdString();
  listen();
  waitForOutputRunning();
  m_playback->Player_Play(wav);
  EXPECT_TRUE(hears(440)) << "the fire after the return was not heard: " << heardNow();
}

// A server that runs at another rate than the files' (44.1 kHz, 96 kHz): the output opens at
// the server's rate and the card is heard at its pitch.
TEST_P(DesktopAudio, TheOutputRunsAtTheServersRate) {
  for (const int rate : { 44100, 96000 }) {
    SCOPED_TRACE(rate);
    m_monitor.reset();
    m_playback.reset();
    m_player.reset();
    DesktopSoundServer::Options options;
    options.sampleRate = rate;
    startServer(options);
    startProgram();
    EXPECT_EQ(m_player->outputSampleRate(), rate);
    listen();
    m_playback->Player_Play(tone("a.wav", 440, 5));
    EXPECT_TRUE(hears(440)) << "the card was not heard at " << rate << " Hz: " << heardNow();
  }
}

// A server that hangs (it keeps its socket but never answers): the program does not hang with
// it. It starts at once without an output, saying it is looking for one, then why there is none,
// and takes the server's output once it answers.
TEST_P(DesktopAudio, AHungServerIsNoOutputUntilItAnswers) {
  m_server->freeze();
  QElapsedTimer clock;
  clock.start();
  m_player = std::make_unique<TMediaPlayer>();
  // A deadline against a hang, not a speed target: the start waits a second at most.
  EXPECT_LT(clock.elapsed(), 2000);
  EXPECT_FALSE(m_player->hasOutput());
  EXPECT_EQ(m_player->outputProblem(), OutputKeeper::kSearching)
      << "each output is given 2 s: the search is still on";
  EXPECT_TRUE(QTest::qWaitFor(
      [&] { return m_player->outputProblem().contains(QStringLiteral("does not answer")); }, 15000))
      << m_player->outputProblem().toStdString();
  m_playback = std::make_unique<Playback>(*m_player);
  m_server->thaw();
  ASSERT_TRUE(QTest::qWaitFor([&] { return m_player->hasOutput(); }, 15000))
      << "the output did not open once the server answered";
  EXPECT_EQ(m_player->outputName(), outputName(GetParam()));
  listen();
  waitForOutputRunning();
  m_playback->Player_Play(tone("a.wav", 440, 5));
  EXPECT_TRUE(hears(440)) << heardNow();
}

// The operator quits (or a close signal comes) while the server hangs, at start-up and once the
// program gave up on it: the program ends within 2 s.
TEST_P(DesktopAudio, AHungServerDoesNotHoldTheEnd) {
  m_server->freeze();
  for (const bool searchDone : { false, true }) {
    SCOPED_TRACE(searchDone ? "after the search gave up" : "during the first search");
    auto player = std::make_unique<TMediaPlayer>();
    if (searchDone)
      ASSERT_TRUE(QTest::qWaitFor(
          [&] { return player->outputProblem() != OutputKeeper::kSearching; }, 15000));
    QElapsedTimer clock;
    clock.start();
    player.reset();
    EXPECT_LT(clock.elapsed(), 2000);
  }
  m_server->thaw();
}

INSTANTIATE_TEST_SUITE_P(Servers, DesktopAudio, ::testing::Values(Kind::PipeWire, Kind::PulseAudio),
    [](const ::testing::TestParamInfo<Kind>& info) { return std::string(outputName(info.param)); });

// PipeWire's daemon hangs while pipewire-pulse still answers, and ALSA's default device leads to
// the PulseAudio plugin, as Debian routes it: each output hangs in its own way, and none holds
// the program's start or its end.
TEST_F(DesktopAudioPipeWire, AHungDaemonBehindAnAnsweringPulseHoldsNeitherStartNorEnd) {
  QTemporaryDir dir;
  DesktopSoundServer server(Kind::PipeWire);
  QString why;
  ASSERT_TRUE(server.start(&why)) << why.toStdString();
  server.useFromThisProcess();
  const QString asoundrc = dir.path() + "/asoundrc";
  {
    QFile file(asoundrc);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("pcm.!default { type pulse }\nctl.!default { type pulse }\n");
  }
  qputenv("ALSA_CONFIG_PATH", QFile::encodeName(asoundrc));
  server.freeze(QStringLiteral("pipewire"));
  QElapsedTimer clock;
  clock.start();
  auto player = std::make_unique<TMediaPlayer>();
  EXPECT_LT(clock.elapsed(), 2000) << "the start waited for the hung servers";
  EXPECT_EQ(player->outputProblem(), OutputKeeper::kSearching);
  EXPECT_TRUE(
      QTest::qWaitFor([&] { return player->outputProblem() != OutputKeeper::kSearching; }, 15000));
  EXPECT_FALSE(player->hasOutput()) << player->outputName().toStdString();
  EXPECT_TRUE(player->outputProblem().contains(QStringLiteral("ALSA: ")))
      << "every output was tried: " << player->outputProblem().toStdString();
  clock.restart();
  player.reset();
  EXPECT_LT(clock.elapsed(), 2000) << "the end waited for the hung servers";
  server.thaw();
  DesktopSoundServer::unreachableFromThisProcess();
}

// The automatic choice is the best output that answers now: PipeWire killed, the program goes on
// ALSA; PipeWire back, the program moves to it (between sounds) without being asked.
TEST_F(DesktopAudioPipeWire, TheAutomaticOutputMovesBackToPipeWireFromAlsa) {
  QTemporaryDir dir;
  DesktopSoundServer server(Kind::PipeWire);
  QString why;
  ASSERT_TRUE(server.start(&why)) << why.toStdString();
  server.useFromThisProcess();
  const QString asoundrc = dir.path() + "/asoundrc";
  {
    QFile file(asoundrc);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("pcm.!default { type null }\n");
  }
  qputenv("ALSA_CONFIG_PATH", QFile::encodeName(asoundrc));
  {
    TMediaPlayer player;
    ASSERT_EQ(player.outputName(), "PipeWire") << player.outputProblem().toStdString();
    server.kill();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return player.outputName().startsWith(QStringLiteral("ALSA")); }, 15000))
        << "ALSA was not taken: " << player.outputProblem().toStdString();
    ASSERT_TRUE(server.start(&why)) << why.toStdString();
    EXPECT_TRUE(QTest::qWaitFor([&] { return player.outputName() == "PipeWire"; }, 5000))
        << "still on " << player.outputName().toStdString();
  }
  DesktopSoundServer::unreachableFromThisProcess();
}

// A PipeWire sink may come without a description (virtual sinks, some drivers): the program
// starts on it and plays.
TEST_F(DesktopAudioPipeWire, ASinkWithoutADescriptionPlays) {
  DesktopSoundServer::Options options;
  options.sinkDescription = false;
  startServer(options);
  startProgram();
  listen();
  m_playback->Player_Play(tone("a.wav", 440, 3));
  EXPECT_TRUE(hears(440)) << heardNow();
}

// PipeWire on a machine with no sound card has no sink: the program's output opens and waits;
// it neither fails over and over nor spins, and the sink that appears later (a card plugged in)
// is where the next fire is heard.
TEST_F(DesktopAudioPipeWire, ASinkThatAppearsLaterIsUsed) {
  StderrCapture log;
  DesktopSoundServer::Options options;
  options.sink = false;
  startServer(options);
  startProgram(false);
  const double cpuBefore = processCpuSeconds();
  QTest::qWait(3000);
  EXPECT_LT(processCpuSeconds() - cpuBefore, 0.75) << "the program spins with no sink";
  // WirePlumber, starting up, may refuse the stream once ("no node available"): the output is
  // then opened again, and waits.
  EXPECT_LE(log.text().count(QStringLiteral("audio output lost")), 1) << log.text().toStdString();
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return !m_playback->OutputState.color().isValid(); }, kNoticeMs));

  ASSERT_TRUE(m_server->addSink(DesktopSoundServer::kSinkName)) << m_server->log().toStdString();
  listen();
  waitForOutputRunning();
  m_playback->Player_Play(tone("a.wav", 440, 5));
  EXPECT_TRUE(hears(440)) << "the sink that appeared was not used: " << heardNow();
}

// The user picks another sink as the default while a card plays: the program's stream follows
// it, and the next fire is heard there.
TEST_F(DesktopAudioPipeWire, TheOutputFollowsTheDefaultSink) {
  startServer();
  startProgram();
  const QString wav = tone("a.wav", 440, 5);
  m_playback->Player_Play(wav);
  ASSERT_TRUE(m_server->addSink(QStringLiteral("jr_other"))) << m_server->log().toStdString();
  listen(QStringLiteral("jr_other"));
  m_playback->Player_Play(wav);
  EXPECT_TRUE(hears(440)) << "the output did not follow the new default sink: " << heardNow();
}

// PipeWire's own JACK (pw-jack): the program takes it for a JACK server, and follows it through
// a restart as it follows jackd. PipeWire's libjack replaces JACK's when the program starts, so
// this runs in a child process started with it.
constexpr char kPwJackChild[] = "JR_PW_JACK_CHILD";
constexpr char kPwJackDir[] = "/usr/lib/x86_64-linux-gnu/pipewire-0.3/jack";

TEST(DesktopAudioPwJack, TheOutputComesBackAfterARestartAndIsHeard) {
  if (!QFile::exists(QStringLiteral("%1/libjack.so.0").arg(kPwJackDir)))
    GTEST_SKIP() << "PipeWire's JACK library is not installed";
  QProcess child;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(kPwJackChild, "1");
  env.insert("LD_LIBRARY_PATH", kPwJackDir);
  // Under LeakSanitizer: what PipeWire's libjack keeps of a client whose server died.
  const QString lsan = env.value("LSAN_OPTIONS");
  env.insert("LSAN_OPTIONS",
      (lsan.isEmpty() ? QString() : lsan + ":")
          + QStringLiteral("suppressions=%1/tests/platform/audio/pw-jack-lsan.supp")
                .arg(JR_SOURCE_DIR));
  child.setProcessEnvironment(env);
  child.setProcessChannelMode(QProcess::MergedChannels);
  child.start(QCoreApplication::applicationFilePath(),
      { QStringLiteral("--gtest_filter=DesktopAudioPwJackChild.*") });
  ASSERT_TRUE(child.waitForFinished(60000)) << "the child hung";
  const QString output = QString::fromLocal8Bit(child.readAll());
  EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
  EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
  EXPECT_TRUE(output.contains("jinglerack: audio output lost: JACK")) << output.toStdString();
  // Back on PipeWire's JACK, or on PipeWire itself when its JACK answered a moment late: the
  // automatic choice takes the first that answers.
  EXPECT_TRUE(output.contains("jinglerack: audio output back: ")) << output.toStdString();
}

TEST(DesktopAudioPwJackChild, Body) {
  if (!qEnvironmentVariableIsSet(kPwJackChild)) GTEST_SKIP() << "runs as a child process only";
  QTemporaryDir dir;
  DesktopSoundServer server(Kind::PipeWire);
  QString why;
  ASSERT_TRUE(server.start(&why)) << why.toStdString();
  server.useFromThisProcess();
  // PipeWire's libjack reaches the PipeWire of PIPEWIRE_RUNTIME_DIR, under its default name.
  qunsetenv("JACK_DEFAULT_SERVER");
  const QString wav = synth(dir.path(), "a.wav", 48000, 2, { "10", "sine", "440", "vol", "0.5" });
  TMediaPlayer player;
  ASSERT_TRUE(player.hasOutput()) << player.outputProblem().toStdString();
  ASSERT_EQ(player.outputName(), QStringLiteral("JACK"));
  // PipeWire's libjack would run the graph at 1,024-frame cycles: the program asks its own.
  EXPECT_TRUE(QTest::qWaitFor([&] { return player.outputPeriodFrames() == 256; }, kNoticeMs))
      << "the graph runs " << player.outputPeriodFrames() << "-frame cycles";
  Playback playback(player);
  const auto heard = [&](const char* when) {
    SinkMonitor monitor(server.pulseServer(), DesktopSoundServer::monitorSource());
    ASSERT_TRUE(monitor.isValid()) << monitor.error().toStdString();
    playback.Player_Play(wav);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return e2e::readTone(monitor.left(), 2400, SinkMonitor::kRate).isTone(440); },
        kHeardMs))
        << "not heard " << when;
  };
  heard("at start");

  server.kill();
  ASSERT_TRUE(QTest::qWaitFor([&] { return playback.OutputState.color().isValid(); }, kNoticeMs))
      << "the loss of PipeWire was never noticed";
  ASSERT_TRUE(server.start(&why)) << why.toStdString();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !playback.OutputState.color().isValid(); }, kNoticeMs))
      << "the output did not come back with PipeWire";
  heard("after the restart");
}

} // namespace
