// A JACK server that stops answering (stopped by SIGSTOP, as a debugger, swap or a stuck driver
// would hold it) while the program runs, starts and quits: the user-interface thread keeps
// turning, the output is said lost, Quitter ends in time, and the output comes back once the
// server answers again.
//
// libjack keeps one metadata database for every JACK server and client that shares a /dev/shm,
// guarded by a lock in shared memory: a server frozen or killed while it holds that lock leaves
// every later JACK client there waiting in jack_client_open. The suite gives each test a
// /dev/shm of its own (scripts/with-jack), so what these tests do to their server stays theirs.
#include "PrivateJackServer.h"
#include "WaitUntil.h"
#include "audio/engine/AudioEngine.h"
#include "jack/JackClient.h"
#include "midi/JackMidiClient.h"

#include <QElapsedTimer>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

QString uniqueName() {
  static int serial = 0;
  return QStringLiteral("jr-freeze-%1-%2").arg(QCoreApplication::applicationPid()).arg(++serial);
}

AudioOutputOptions jackOutputNamed(const QString& name) {
  AudioOutputOptions options;
  options.backend = AudioOutputOptions::Backend::Jack;
  options.clientName = name;
  options.connectOutputs = false;
  return options;
}

void ignore(const unsigned char*, std::size_t, std::uint32_t, void*) {
}

// The longest the user-interface thread went without running its timers, measured by a timer
// of 10 ms as the window's own timers are, while the MIDI input is polled as the window does.
class EventLoopWatch {
 public:
  explicit EventLoopWatch(std::function<void()> eachTick) : m_eachTick(std::move(eachTick)) {
    m_clock.start();
    m_timer.setInterval(10);
    QObject::connect(&m_timer, &QTimer::timeout, [this] {
      m_worstMs = std::max(m_worstMs, m_clock.restart());
      if (m_eachTick) m_eachTick();
    });
    m_timer.start();
  }
  qint64 worstMs() const { return m_worstMs; }

 private:
  std::function<void()> m_eachTick;
  QElapsedTimer m_clock;
  QTimer m_timer;
  qint64 m_worstMs = 0;
};

bool saysNotAnswering(const AudioEngine& engine) {
  const AudioEngine::OutputState state = engine.outputState();
  return !state.open && state.reason.contains(jack::JackClient::kNotAnswering);
}

// The program's end as Quitter runs it: the engine, then the MIDI input.
qint64 quitMs(std::unique_ptr<AudioEngine> engine, std::unique_ptr<midi::JackMidiClient> midiIn) {
  QElapsedTimer clock;
  clock.start();
  if (engine->shutDown())
    engine.reset();
  else
    (void)engine.release(); // as the player leaves an engine whose thread is stuck
  midiIn.reset();
  return clock.elapsed();
}

} // namespace

TEST(JackFreeze, AFrozenServerIsSaidLostWithoutHoldingTheWindowAndComesBack) {
  PrivateJackServer server;
  const QString name = uniqueName();
  midi::JackMidiClient midiIn(name, &ignore, nullptr, {});
  AudioEngine engine(jackOutputNamed(name));
  ASSERT_TRUE(engine.hasOutput()) << engine.outputState().reason.toStdString();
  ASSERT_TRUE(midiIn.hasServer());

  EventLoopWatch watch([&] { midiIn.poll(); });
  server.freeze();
  EXPECT_TRUE(waitUntil([&] { return saysNotAnswering(engine); }, 10000))
      << "the output is said lost: " << engine.outputState().reason.toStdString();
  EXPECT_TRUE(waitUntil([&] { return !midiIn.hasServer(); }, 5000));
  // A few more rounds of the keeper and of the MIDI input's attempts on the frozen server.
  QElapsedTimer more;
  more.start();
  waitUntil([&] { return more.elapsed() > 3000; }, 5000);
  EXPECT_LT(watch.worstMs(), 1000) << "the window stopped turning while the server was frozen";

  server.thaw();
  EXPECT_TRUE(waitUntil([&] { return engine.hasOutput(); }, 15000))
      << "the output comes back: " << engine.outputState().reason.toStdString();
  EXPECT_TRUE(waitUntil([&] { return midiIn.hasServer(); }, 15000)) << "the MIDI input too";
  EXPECT_LT(watch.worstMs(), 1000) << "the window stopped turning while the server came back";
}

TEST(JackFreeze, QuitterEndsInTimeWhateverTheServerDoes) {
  PrivateJackServer server;
  struct Case {
    const char* what;
    bool lostFirst; // the program saw the server lost before the operator quit
  };
  const Case cases[] = {
    { "quit at once after the server froze", false },
    { "quit after the output was said lost", true },
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const QString name = uniqueName();
    auto midiIn = std::make_unique<midi::JackMidiClient>(name, &ignore, nullptr, [] {});
    auto engine = std::make_unique<AudioEngine>(jackOutputNamed(name));
    ASSERT_TRUE(engine->hasOutput());
    server.freeze();
    if (c.lostFirst) {
      ASSERT_TRUE(waitUntil([&] { return saysNotAnswering(*engine); }, 10000));
    }
    EXPECT_LT(quitMs(std::move(engine), std::move(midiIn)), 2000);
    server.thaw();
    // The next round starts on a server that answers and a worker done with the old client.
    ASSERT_TRUE(waitUntil([&] { return jack::JackClient::closesPending() == 0; }, 30000));
  }
}

TEST(JackFreeze, AStartOnAFrozenServerShowsTheSearchThenTheOutput) {
  PrivateJackServer server;
  server.freeze();
  QElapsedTimer clock;
  clock.start();
  AudioEngine engine(jackOutputNamed(uniqueName()));
  EXPECT_LT(clock.elapsed(), 2000) << "the program's start waited for the frozen server";
  EXPECT_FALSE(engine.hasOutput());
  server.thaw();
  EXPECT_TRUE(waitUntil([&] { return engine.hasOutput(); }, 15000))
      << engine.outputState().reason.toStdString();
}
