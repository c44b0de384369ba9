/*
 * Passes jobs from the owner's thread to a worker through a single slot, job_. Hand fills it, Run
 * calls the job and then empties it, and Wait sleeps until it is empty.
 */
#include "host/audio/outputs/background_job.h"

#include <pthread.h>

#include <csignal>
#include <system_error>
#include <utility>

namespace wavfeed::host {

BackgroundJob::~BackgroundJob() {
  if (!thread_.joinable()) {
    return;
  }
  {
    std::lock_guard guard(lock_);
    stop_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

void BackgroundJob::Hand(std::function<void()> job) {
  if (!thread_.joinable()) {
    sigset_t all;
    sigset_t found;
    // A new thread inherits its creator's signal mask, so all is blocked just for the
    // construction.
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &found);
    bool started = true;
    try {
      thread_ = std::thread([this] { Run(); });
    } catch (const std::system_error&) {
      started = false;
    }
    pthread_sigmask(SIG_SETMASK, &found, nullptr);
    if (!started) {
      job();
      return;
    }
  }
  std::unique_lock guard(lock_);
  changed_.wait(guard, [this] { return !job_; });
  job_ = std::move(job);
  guard.unlock();
  changed_.notify_all();
}

void BackgroundJob::Wait() {
  std::unique_lock guard(lock_);
  changed_.wait(guard, [this] { return !job_; });
}

// The job stays handed while it runs, so that Wait waits for its end.
void BackgroundJob::Run() {
  std::unique_lock guard(lock_);
  for (;;) {
    changed_.wait(guard, [this] { return job_ || stop_; });
    // stop_ ends the loop only with the slot empty, so a job handed before destruction still runs.
    if (!job_) {
      return;
    }
    const std::function<void()>& job = job_;
    guard.unlock();
    job();
    guard.lock();
    job_ = nullptr;
    changed_.notify_all();
  }
}

}  // namespace wavfeed::host
