#pragma once
// Waiting for a condition instead of sleeping a fixed time: a loaded machine only makes the
// wait longer, never makes the test fail.
#include <QElapsedTimer>
#include <QThread>

namespace e2e {

template <class Condition> bool pollUntil(Condition condition, int limitMs, int everyMs = 50) {
  QElapsedTimer clock;
  clock.start();
  while (!condition()) {
    if (clock.elapsed() > limitMs) return false;
    QThread::msleep(everyMs);
  }
  return true;
}

} // namespace e2e
