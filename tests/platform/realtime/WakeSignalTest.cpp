// The wake-up from a real-time thread, on both of its sides: every signal() given after the woken
// side took its last wake-up must wake it again. A lost one leaves a worker asleep for good (the
// decoder thread: no ring refilled, no spare blank made, and what the audio thread retires never
// freed), or the user-interface thread deaf to MIDI for good (notes still start their sound on
// arrival, but the cards never show it and the player never takes the sounds over).
#include "realtime/WakeSignal.h"

#include <QCoreApplication>
#include <atomic>
#include <chrono>
#include <functional>
#include <gtest/gtest.h>
#include <random>
#include <thread>

namespace {

// Bursts of two signals from the calling thread, the second at a random moment after the first,
// so that it often comes while the woken side takes the first; then the woken side, which copies
// `posted` into `seen` each time it wakes, must catch up. Returns the burst after which a signal
// was lost, or -1; `bursts` counts those sent.
constexpr int kEnoughBursts = 1000;

struct Run {
  unsigned seed;
  int maxBursts;
  std::chrono::seconds maxTime;
};
int sendBursts(WakeSignal& wake, std::atomic<int>& posted, const std::atomic<int>& seen,
    const Run& run, int& bursts) {
  std::mt19937 random(run.seed);
  std::uniform_int_distribution<int> spin(0, 20000);
  // A loaded machine wakes threads late: the run then goes on past its time until it has made
  // enough bursts to mean something, within a minute.
  const auto start = std::chrono::steady_clock::now();
  const auto keepGoing = [&] {
    const auto now = std::chrono::steady_clock::now();
    return bursts < run.maxBursts && now < start + std::chrono::minutes(1)
        && (now < start + run.maxTime || bursts <= kEnoughBursts);
  };
  for (bursts = 0; keepGoing(); ++bursts) {
    posted.fetch_add(1);
    wake.signal();
    for (volatile int i = spin(random); i > 0; i = i - 1) { }
    posted.fetch_add(1);
    wake.signal();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (seen.load() != posted.load() && std::chrono::steady_clock::now() < deadline)
      std::this_thread::yield();
    if (seen.load() != posted.load()) return bursts;
  }
  return -1;
}

} // namespace

TEST(WakeSignal, NoSignalIsLostWhenItComesWhileTheWorkerTakesTheLastOne) {
  WakeSignal wake;
  std::atomic<int> posted { 0 };
  std::atomic<int> seen { 0 };
  std::atomic<bool> quit { false };
  // The worker, as the decoder thread: sleeps, then looks at what was posted.
  std::thread worker([&] {
    while (!quit.load()) {
      wake.wait(-1);
      seen.store(posted.load());
    }
  });
  int bursts = 0;
  const int lostAt
      = sendBursts(wake, posted, seen, { 7, 400000, std::chrono::seconds(12) }, bursts);
  quit.store(true);
  // A worker left asleep by a lost signal wakes for this one only if the fault is fixed; the
  // eventfd is written directly otherwise, through a fresh signal after the flag is cleared.
  wake.take();
  wake.signal();
  worker.join();
  EXPECT_EQ(lostAt, -1) << "a signal was lost after " << lostAt << " bursts";
  EXPECT_GT(bursts, kEnoughBursts);
}

TEST(WakeSignal, NoSignalIsLostWhenItComesWhileTheEventLoopTakesTheLastOne) {
  WakeSignal wake;
  std::atomic<int> posted { 0 };
  std::atomic<int> seen { 0 };
  // This thread's event loop, as the user interface's for the MIDI input.
  wake.notifyInEventLoop([&] { seen.store(posted.load()); });
  std::atomic<bool> done { false };
  int lostAt = -1;
  int bursts = 0;
  std::thread driver([&] {
    lostAt = sendBursts(wake, posted, seen, { 11, 200000, std::chrono::seconds(6) }, bursts);
    done.store(true);
  });
  while (!done.load())
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
  driver.join();
  EXPECT_EQ(lostAt, -1) << "a wake-up was lost after " << lostAt << " bursts";
  EXPECT_GT(bursts, kEnoughBursts);
  EXPECT_LE(wake.writes(), std::uint64_t(2 * bursts)) << "at most one write per signal";
}
