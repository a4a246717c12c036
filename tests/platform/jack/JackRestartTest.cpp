// The program's JACK client through server restarts while a controller floods the MIDI port, as
// a show's server may be restarted mid-show: every round the output and the MIDI input come back,
// and nothing touches a client that is being closed (run it under the sanitizers).
#include "JackMidiSender.h" // waitUntil
#include "PrivateJackServer.h"
#include "audio/outputs/jack/JackOutput.h"
#include "jack/JackClient.h"
#include "midi/MidiInput.h"

#include <QElapsedTimer>
#include <QProcess>
#include <gtest/gtest.h>

namespace {

// Each round stops and starts a server and waits for both to come back: 2 to 4 s.
constexpr int kRounds = 15;

class Silence final : public AudioRenderer {
 public:
  // Runs on the audio thread: no locks, no allocation.
  void render(float* out, unsigned int frames) override { std::fill(out, out + 2 * frames, 0.0f); }
};

// A controller that floods the port from a process of its own, as a controller behind a bridge
// does; it ends by itself when its server stops.
class Flood {
 public:
  explicit Flood(const QString& clientName) {
    m_process.setProgram(QStringLiteral(JR_BIN_DIR "/jr_midi_flood"));
    m_process.setArguments({ clientName });
    // libjack in the child complains when its server goes: not the test's business.
    m_process.setStandardOutputFile(QProcess::nullDevice());
    m_process.setStandardErrorFile(QProcess::nullDevice());
    m_process.start();
    m_process.waitForStarted(5000);
  }
  ~Flood() {
    m_process.terminate();
    if (!m_process.waitForFinished(5000)) m_process.kill();
    m_process.waitForFinished(5000);
  }

 private:
  QProcess m_process;
};

} // namespace

TEST(JackRestart, OutputAndMidiComeBackAfterEveryRestartInAMidiFlood) {
  PrivateJackServer server;
  const QString name = QStringLiteral("jr-restart-%1").arg(QCoreApplication::applicationPid());
  const QString controller = QStringLiteral("jr-flood-%1").arg(QCoreApplication::applicationPid());
  auto flood = std::make_unique<Flood>(controller);
  TMidiInput in(TMidiInput::Backends::JackOnly, name);
  ASSERT_TRUE(waitUntil([&] { return in.deviceNames().contains(controller + ":out"); }));
  in.setProductName(controller + ":out");
  in.Open();
  in.Start();
  AudioOutputOptions options;
  options.backend = AudioOutputOptions::Backend::Jack;
  options.clientName = name;
  options.connectOutputs = false;
  JackOutput output(options);
  Silence silence;
  ASSERT_TRUE(output.start(silence, nullptr));

  const auto midiFlows = [&] {
    int received = 0;
    return waitUntil(
        [&] {
          while (in.GetMidiEvent())
            ++received;
          return received > 0;
        },
        10000);
  };
  ASSERT_TRUE(midiFlows());
  QElapsedTimer clock;
  clock.start();
  // JR_RESTART_ROUNDS runs a longer campaign by hand (50 rounds under the sanitizers).
  const int rounds = qEnvironmentVariableIntValue("JR_RESTART_ROUNDS") > 0
      ? qEnvironmentVariableIntValue("JR_RESTART_ROUNDS")
      : kRounds;
  for (int round = 1; round <= rounds; ++round) {
    SCOPED_TRACE(testing::Message() << "restart " << round);
    server.stop();
    ASSERT_TRUE(waitUntil([&] { return !output.alive() && !in.isConnected(); }, 10000))
        << "the server's stop is seen";
    flood.reset(); // the controller went with the server
    ASSERT_TRUE(server.start());
    flood = std::make_unique<Flood>(controller);
    // As the engine's keeper does: a dead output is opened again until the server takes it.
    ASSERT_TRUE(waitUntil(
        [&] {
          if (!output.alive()) {
            output.stop();
            output.start(silence, nullptr);
          }
          return output.alive() && in.isConnected();
        },
        10000))
        << "output and MIDI input back on the new server";
    ASSERT_TRUE(midiFlows()) << "the controller's messages arrive again";
  }
  std::cerr << rounds << " restarts in " << clock.elapsed() << " ms\n";
  flood.reset();
  in.Close();
}
