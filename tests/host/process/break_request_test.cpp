/*
 * Checks the request to stop that signals and failures raise, a state the whole process shares. A
 * raise stores the request and makes BreakRequestFd() readable; both last until the request is
 * marked acted on or reset. Because tests share that state, the fixture resets it before each one.
 */
#include "host/process/break_request.h"

#include <gtest/gtest.h>
#include <poll.h>

#include <csignal>
#include <thread>

namespace wavfeed::host {
namespace {

bool WakeupWaiting() {
  // The zero timeout makes this a look that neither waits nor reads, so the wake-up stays in
  // place.
  pollfd ready{BreakRequestFd(), POLLIN, 0};
  return poll(&ready, 1, 0) == 1;
}

class BreakRequestTest : public testing::Test {
 protected:
  void SetUp() override { ResetBreakRequest(); }
};

TEST_F(BreakRequestTest, AFailureFromAnotherThreadIsPendingWithItsSentenceAndWakesTheWaits) {
  EXPECT_FALSE(WakeupWaiting());
  std::thread driver(
      [] { RaiseBreakRequestForFailure("sound output lost: Connection terminated", 3); });
  // Joining first means the raise has finished, so the checks need no wait.
  driver.join();
  EXPECT_TRUE(WakeupWaiting());
  const auto request = PendingBreakRequest();
  ASSERT_TRUE(request);
  EXPECT_EQ(request->signalNumber, 0);
  EXPECT_EQ(request->failure, "sound output lost: Connection terminated");
  EXPECT_EQ(request->exitStatus, 3);
  EXPECT_TRUE(WakeupWaiting()) << "looking at the request does not take its wake-up";
  MarkBreakRequestActedOn();
  EXPECT_FALSE(PendingBreakRequest());
  EXPECT_FALSE(WakeupWaiting()) << "a request acted on wakes no more waits";
}

TEST_F(BreakRequestTest, TheFirstRequestIsTheOneKept) {
  EXPECT_TRUE(RaiseBreakRequestBySignal(SIGTERM));
  RaiseBreakRequestForFailure("capture to out.wav failed: No space left on device", 3);
  EXPECT_FALSE(RaiseBreakRequestBySignal(SIGINT))
      << "a second request is the caller's to end at once";
  const auto request = PendingBreakRequest();
  ASSERT_TRUE(request);
  EXPECT_EQ(request->signalNumber, SIGTERM);
  // The later failure leaves no sentence on the signal's request.
  EXPECT_EQ(request->failure, "");

  // Without this reset SIGTERM would still be held and "first" would be dropped too.
  ResetBreakRequest();
  RaiseBreakRequestForFailure("first", 3);
  RaiseBreakRequestForFailure("second", 3);
  EXPECT_EQ(PendingBreakRequest()->failure, "first");
}

TEST_F(BreakRequestTest, ResettingClearsTheRequestAndItsWakeup) {
  RaiseBreakRequestForFailure("lost", 3);
  ResetBreakRequest();
  EXPECT_FALSE(PendingBreakRequest());
  EXPECT_FALSE(WakeupWaiting());
  EXPECT_TRUE(RaiseBreakRequestBySignal(SIGHUP));
}

}  // namespace
}  // namespace wavfeed::host
