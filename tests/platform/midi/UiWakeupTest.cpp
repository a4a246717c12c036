// The user-interface thread's wake-up from the MIDI driver's thread: every wake() given after
// the thread took its last wake-up must wake it again. A lost one leaves the program deaf to
// MIDI for good: notes still start their sound on arrival, but the cards never show it and the
// player never takes the sounds over, which then stay with the decoder for the rest of the run.
#include "midi/UiWakeup.h"

#include <QCoreApplication>
#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <random>
#include <thread>

TEST(UiWakeup, NoWakeIsLostWhenItComesWhileTheThreadTakesTheLastOne) {
  midi::UiWakeup wakeup;
  std::atomic<int> posted { 0 };
  std::atomic<int> seen { 0 };
  QObject::connect(&wakeup, &midi::UiWakeup::woken, [&] { seen.store(posted.load()); });
  std::atomic<bool> done { false };
  int lostAt = -1;
  int bursts = 0;
  // The driver's side: bursts of two wakes, the second at a random moment after the first, so
  // that it often comes while this thread takes the first; then this thread must catch up.
  std::thread driver([&] {
    std::mt19937 random(11);
    std::uniform_int_distribution<int> spin(0, 20000);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(6);
    for (; bursts < 200000 && std::chrono::steady_clock::now() < end; ++bursts) {
      posted.fetch_add(1);
      wakeup.wake();
      for (volatile int i = spin(random); i > 0; --i) { }
      posted.fetch_add(1);
      wakeup.wake();
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
      while (seen.load() != posted.load() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
      if (seen.load() != posted.load()) {
        lostAt = bursts;
        break;
      }
    }
    done.store(true);
  });
  while (!done.load())
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
  driver.join();
  EXPECT_EQ(lostAt, -1) << "a wake-up was lost after " << lostAt << " bursts";
  EXPECT_GT(bursts, 1000);
}
