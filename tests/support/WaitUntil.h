#pragma once
// Waiting in a test for what the program does on its own threads and in its event loop.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

// Lets the UI thread run until the condition holds or the generous limit passes.
template <class Condition> bool waitUntil(Condition condition, int limitMs = 5000) {
  QElapsedTimer clock;
  clock.start();
  while (!condition()) {
    if (clock.elapsed() > limitMs) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QThread::msleep(1);
  }
  return true;
}
