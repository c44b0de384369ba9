#include "host/audio/outputs/background_job.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <thread>
#include <vector>

namespace wavfeed::host {
namespace {

using namespace std::chrono_literals;

// Jobs run one at a time, in the order handed, off the owner's thread: a Hand waits for the job
// before it, and Wait for the last one, so that what they wrote is there to read.
TEST(BackgroundJobTest, RunsOneJobAtATimeInOrderOffTheOwnersThread) {
  std::vector<int> done;
  std::atomic<int> running{0};
  bool overlapped = false;
  bool onOwnersThread = false;
  const std::thread::id owner = std::this_thread::get_id();
  {
    BackgroundJob jobs;
    for (int i = 0; i < 5; ++i) {
      jobs.Hand([&, i] {
        overlapped = overlapped || running.fetch_add(1) != 0;
        onOwnersThread = onOwnersThread || std::this_thread::get_id() == owner;
        std::this_thread::sleep_for(2ms);
        done.push_back(i);
        running.fetch_sub(1);
      });
    }
    jobs.Wait();
    EXPECT_EQ(done, (std::vector<int>{0, 1, 2, 3, 4}));
    jobs.Hand([&] { done.push_back(5); });
  }
  EXPECT_EQ(done.size(), 6u) << "the job handed last is done by the end";
  EXPECT_FALSE(overlapped);
  EXPECT_FALSE(onOwnersThread);
}

// A signal a job's system call raises (SIGXFSZ, SIGPIPE) must become its error, and the process's
// handlers must keep running where they did: the job's thread blocks every signal.
TEST(BackgroundJobTest, TheJobsThreadBlocksEverySignal) {
  sigset_t blocked;
  sigemptyset(&blocked);
  BackgroundJob jobs;
  jobs.Hand([&] { pthread_sigmask(SIG_BLOCK, nullptr, &blocked); });
  jobs.Wait();
  for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGXFSZ, SIGWINCH}) {
    EXPECT_EQ(sigismember(&blocked, signal), 1) << signal;
  }
}

}  // namespace
}  // namespace wavfeed::host
