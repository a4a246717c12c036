// The three close signals reach the event loop as close requests, in the order they came.
#include "system/CloseSignals.h"

#include <QSignalSpy>
#include <QTest>
#include <csignal>
#include <gtest/gtest.h>

namespace {

TEST(CloseSignals, TermIntAndHupBecomeCloseRequestsInTheEventLoop) {
  CloseSignals closeSignals;
  // The spy records each closeRequested with the signal number as its first argument.
  QSignalSpy requests(&closeSignals, &CloseSignals::closeRequested);
  for (int signalNumber : { SIGTERM, SIGINT, SIGHUP }) {
    // Cleared every round so that at(0) below is this signal's request.
    requests.clear();
    ASSERT_EQ(::raise(signalNumber), 0);
    // raise returns after the handler ran, yet nothing is recorded until the event loop turns.
    EXPECT_TRUE(requests.isEmpty()) << "nothing happens inside the signal handler itself";
    // wait runs the event loop for up to five seconds until a request arrives.
    ASSERT_TRUE(requests.wait(5000)) << CloseSignals::signalName(signalNumber).toStdString();
    EXPECT_EQ(requests.at(0).at(0).toInt(), signalNumber);
  }
}

TEST(CloseSignals, GivesTheSignalsBackWhenDestroyed) {
  struct sigaction before;
  ::sigaction(SIGHUP, nullptr, &before);
  { CloseSignals closeSignals; }
  struct sigaction after;
  ::sigaction(SIGHUP, nullptr, &after);
  EXPECT_EQ(after.sa_handler, before.sa_handler);
}

TEST(CloseSignals, NamesTheSignalForTheOperator) {
  EXPECT_EQ(CloseSignals::signalName(SIGTERM), "SIGTERM");
  EXPECT_EQ(CloseSignals::signalName(SIGINT), "SIGINT");
  EXPECT_EQ(CloseSignals::signalName(SIGHUP), "SIGHUP");
}

} // namespace
