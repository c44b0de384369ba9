#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace wavfeed::host {

// Runs one job at a time on a thread of its own, started with the first job, so that the thread
// that hands the jobs goes on with its own work meanwhile. The thread blocks every signal, so
// that the process's handlers run where they did and a signal a job's system call would raise
// (SIGXFSZ, SIGPIPE) becomes its error instead.
//
// Threads: Hand, Wait and the destructor on one thread, the owner's; each job on the job thread.
// What a job writes the owner may read once Wait has returned (or the next Hand), and what the
// owner wrote before a Hand the job sees.
class BackgroundJob {
 public:
  BackgroundJob() = default;
  ~BackgroundJob();
  BackgroundJob(const BackgroundJob&) = delete;
  BackgroundJob& operator=(const BackgroundJob&) = delete;

  // Waits for the job under way, if any, then starts job. Runs job on the calling thread, before
  // returning, where no thread can be had.
  void Hand(std::function<void()> job);
  // Until no job is under way.
  void Wait();

 private:
  void Run();

  std::thread thread_;
  // --- protected by lock_
  std::mutex lock_;
  std::condition_variable changed_;
  std::function<void()> job_;  // the job handed and not yet done
  bool stop_ = false;
};

}  // namespace wavfeed::host
