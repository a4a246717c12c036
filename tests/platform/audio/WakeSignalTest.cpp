// The decoder thread's wake-up: every signal() given after the worker took its last wake-up must
// wake it again. A lost one leaves the decoder asleep for good: no ring refilled, no spare
// blank made, and what the audio thread retires never freed.
#include "realtime/WakeSignal.h"

#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <random>
#include <thread>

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
  // Bursts of two signals, the second at a random moment after the first, so that it often
  // comes while the worker is taking the first; then the worker must catch up.
  std::mt19937 random(7);
  std::uniform_int_distribution<int> spin(0, 20000);
  int lostAt = -1;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(12);
  int bursts = 0;
  for (; bursts < 400000 && std::chrono::steady_clock::now() < end; ++bursts) {
    posted.fetch_add(1);
    wake.signal();
    for (volatile int i = spin(random); i > 0; --i) { }
    posted.fetch_add(1);
    wake.signal();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (seen.load() != posted.load() && std::chrono::steady_clock::now() < deadline)
      std::this_thread::yield();
    if (seen.load() != posted.load()) {
      lostAt = bursts;
      break;
    }
  }
  quit.store(true);
  // A worker left asleep by a lost signal wakes for this one only if the fault is fixed; the
  // eventfd is written directly otherwise, through a fresh signal after the flag is cleared.
  wake.take();
  wake.signal();
  worker.join();
  EXPECT_EQ(lostAt, -1) << "a signal was lost after " << lostAt << " bursts";
  EXPECT_GT(bursts, 1000);
}
