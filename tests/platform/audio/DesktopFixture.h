#pragma once
// The desktop-output tests' common steps: a sound server of the test's own on a null sink, the
// program's player and playback on it, an ear on a sink's monitor, and the program's stderr.
#include "AudioFixtures.h"
#include "DesktopSoundServer.h"
#include "SinkMonitor.h"
#include "ToneMeter.h"
#include "audio/engine/AudioEngine.h"
#include "audio/player/MediaPlayer.h"
#include "triggers/Playback.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <cstdio>
#include <gtest/gtest.h>
#include <memory>
#include <unistd.h>

namespace desktoptest {

using Kind = DesktopSoundServer::Kind;

constexpr int kNoticeMs = 6000; // loss and return are asked within 1 and 2 s: deadlines only
constexpr int kHeardMs = 5000;
// Frames an output takes in a few of its periods, well past what it takes to fill its buffer.
constexpr std::uint64_t kRunningFrames = 8192;

inline const char* outputName(Kind kind) {
  return kind == Kind::PipeWire ? "PipeWire" : "PulseAudio";
}

// What the program writes on stderr while it exists.
class StderrCapture {
 public:
  StderrCapture() : m_path(m_dir.path() + "/stderr") {
    std::fflush(stderr);
    m_saved = dup(STDERR_FILENO);
    std::FILE* file = std::fopen(QFile::encodeName(m_path).constData(), "w");
    dup2(fileno(file), STDERR_FILENO);
    std::fclose(file);
  }
  ~StderrCapture() {
    std::fflush(stderr);
    dup2(m_saved, STDERR_FILENO);
    close(m_saved);
    std::fputs(text().toLocal8Bit().constData(), stderr); // still shown in the test's log
  }
  QString text() const {
    std::fflush(stderr);
    QFile file(m_path);
    return file.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(file.readAll()) : QString();
  }

 private:
  QTemporaryDir m_dir;
  QString m_path;
  int m_saved = -1;
};

// One server of `kind`, the program on it, and an ear on the sink.
class DesktopProgram : public ::testing::Test {
 protected:
  explicit DesktopProgram(Kind kind) : m_kind(kind) { }

  void TearDown() override {
    m_monitor.reset();
    m_playback.reset();
    m_player.reset();
    m_server.reset();
    DesktopSoundServer::unreachableFromThisProcess();
  }

  // A server of its own (any earlier one ends), which the program's outputs reach.
  void startServer(DesktopSoundServer::Options options = {}) {
    ASSERT_TRUE(m_dir.isValid());
    m_server = std::make_unique<DesktopSoundServer>(m_kind, options);
    QString why;
    ASSERT_TRUE(m_server->start(&why)) << why.toStdString();
    m_server->useFromThisProcess();
  }

  // The program's player (any earlier one ends), on the server's own output, and taking frames
  // unless told not to wait for it (a server without a sink takes none).
  void startProgram(bool waitRunning = true) {
    m_monitor.reset();
    m_playback.reset();
    m_player.reset();
    m_player = std::make_unique<TMediaPlayer>();
    ASSERT_TRUE(m_player->hasOutput()) << m_player->outputProblem().toStdString();
    ASSERT_EQ(m_player->outputName(), outputName(m_kind));
    m_playback = std::make_unique<Playback>(*m_player);
    if (waitRunning) waitForOutputRunning();
  }

  // Waits until the output takes frames steadily. A server may take a new stream's first
  // frames and then nothing for a while (PulseAudio's null sink sleeps up to 2 s before it
  // hears of the new stream): a card fired then would be withdrawn, as the program should.
  void waitForOutputRunning() {
    const std::uint64_t before = m_player->engine().framesTaken();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return m_player->engine().framesTaken() >= before + kRunningFrames; }, kNoticeMs))
        << "the output took " << m_player->engine().framesTaken() - before << " frames";
  }

  void listen(const QString& sink = DesktopSoundServer::kSinkName) {
    m_monitor = std::make_unique<SinkMonitor>(
        m_server->pulseServer(), DesktopSoundServer::monitorSource(sink));
    ASSERT_TRUE(m_monitor->isValid()) << m_monitor->error().toStdString();
  }

  QString tone(const QString& name, int hz, double seconds, int rate = 48000) {
    return AudioFixtures::synth(m_dir.path(), name, rate, 2,
        { QString::number(seconds), "sine", QString::number(hz), "vol", "0.5" });
  }

  // Waits until the last 50 ms on the monitor are the tone of `hz`.
  bool hears(int hz, int limitMs = kHeardMs) {
    return QTest::qWaitFor(
        [&] { return e2e::readTone(m_monitor->left(), 2400, SinkMonitor::kRate).isTone(hz); },
        limitMs);
  }
  std::string heardNow() const {
    const e2e::ToneReading r = e2e::readTone(m_monitor->left(), 2400, SinkMonitor::kRate);
    return "the monitor has " + std::to_string(m_monitor->frameCount()) + " frames, rms "
        + std::to_string(r.rms) + ", " + std::to_string(r.frequencyHz) + " Hz ("
        + m_monitor->error().toStdString() + ")";
  }

  const Kind m_kind;
  QTemporaryDir m_dir;
  std::unique_ptr<DesktopSoundServer> m_server;
  std::unique_ptr<TMediaPlayer> m_player;
  std::unique_ptr<Playback> m_playback;
  std::unique_ptr<SinkMonitor> m_monitor;
};

class DesktopAudioPipeWire : public DesktopProgram {
 protected:
  DesktopAudioPipeWire() : DesktopProgram(Kind::PipeWire) { }
};

class DesktopAudioPulse : public DesktopProgram {
 protected:
  DesktopAudioPulse() : DesktopProgram(Kind::PulseAudio) { }
};

} // namespace desktoptest
