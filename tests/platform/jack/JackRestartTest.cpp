// The program's JACK client through server restarts while a controller floods the MIDI port, as
// a show's server may be restarted mid-show: every round the output and the MIDI input come back,
// and nothing touches a client that is being closed (run it under the sanitizers).
#include "JackMidiSender.h"
#include "PrivateJackServer.h"
#include "audio/JackOutput.h"
#include "jack/JackClient.h"
#include "midi/MidiInput.h"

#include <QElapsedTimer>
#include <gtest/gtest.h>
#include <thread>

namespace {

// Each round stops and starts a server and waits for both to come back: about 2 s.
constexpr int kRounds = 20;

class Silence final : public AudioRenderer {
 public:
  // Runs on the audio thread: no locks, no allocation.
  void render(float* out, unsigned int frames) override { std::fill(out, out + 2 * frames, 0.0f); }
};

// A controller that sends bursts of control changes as fast as JACK takes them, from a thread
// of its own.
class Flood {
 public:
  explicit Flood(const std::string& clientName)
      : m_keys(JackMidiSender::ClientName { clientName }), m_thread([this] { run(); }) { }
  ~Flood() {
    m_stop = true;
    m_thread.join();
  }

 private:
  void run() {
    std::vector<unsigned char> burst { 0xB0 };
    for (int i = 0; i < 100; ++i) {
      burst.push_back(7);
      burst.push_back(static_cast<unsigned char>(i));
    }
    while (!m_stop) {
      m_keys.send(burst);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }

  JackMidiSender m_keys;
  std::atomic<bool> m_stop { false };
  std::thread m_thread;
};

} // namespace

TEST(JackRestart, OutputAndMidiComeBackAfterEveryRestartInAMidiFlood) {
  PrivateJackServer server;
  const QString name = QStringLiteral("jr-restart-%1").arg(QCoreApplication::applicationPid());
  const std::string controller = "jr-flood-" + std::to_string(QCoreApplication::applicationPid());
  auto flood = std::make_unique<Flood>(controller);
  TMidiInput in(TMidiInput::Backends::JackOnly, name);
  in.setProductName(QString::fromStdString(controller + ":out"));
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
  for (int round = 1; round <= kRounds; ++round) {
    SCOPED_TRACE(testing::Message() << "restart " << round);
    server.stop();
    ASSERT_TRUE(waitUntil([&] { return !output.alive() && !in.isConnected(); }, 10000))
        << "the server's stop is seen";
    flood.reset(); // the controller's client went with the server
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
  std::cerr << kRounds << " restarts in " << clock.elapsed() << " ms\n";
  flood.reset();
  in.Close();
}
