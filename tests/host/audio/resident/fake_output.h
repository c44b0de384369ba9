#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "host/audio/outputs/audio_output.h"

namespace wavfeed::host::audio::testing {

// An ideal output for the driver's tests, with fault switches: it keeps every buffer it is
// handed, the thread of each Play and whether it came as the driver's silence (PlaySilence); with
// holdUntilInterrupt, its Play waits for Interrupt, like a device that never gets to the next
// buffer; with failAt, the Play of that buffer (counted from 1) and every later one fail, like a
// server that went away.
class FakeOutput final : public AudioOutput {
 public:
  explicit FakeOutput(bool holdUntilInterrupt = false, std::size_t failAt = 0)
      : hold_(holdUntilInterrupt), failAt_(failAt) {}

  std::optional<Failure> Play(std::span<const std::uint8_t> frames) override {
    return Take(frames, false);
  }
  std::optional<Failure> PlaySilence(std::span<const std::uint8_t> frames) override {
    return Take(frames, true);
  }
  void Interrupt() override {
    std::lock_guard guard(lock_);
    interrupted_ = true;
    changed_.notify_all();
  }
  std::optional<Failure> Finish(bool) override { return std::nullopt; }

  std::vector<std::string> Played() {
    std::lock_guard guard(lock_);
    return played_;
  }
  std::vector<bool> Silences() {
    std::lock_guard guard(lock_);
    return silences_;
  }
  std::vector<std::thread::id> PlayedOn() {
    std::lock_guard guard(lock_);
    return playedOn_;
  }
  bool WaitForPlayed(std::size_t count) {
    std::unique_lock guard(lock_);
    return changed_.wait_for(guard, std::chrono::seconds(5),
                             [&] { return played_.size() >= count; });
  }
  bool Interrupted() {
    std::lock_guard guard(lock_);
    return interrupted_;
  }

 private:
  std::optional<Failure> Take(std::span<const std::uint8_t> frames, bool silence) {
    std::unique_lock guard(lock_);
    played_.emplace_back(frames.begin(), frames.end());
    silences_.push_back(silence);
    playedOn_.push_back(std::this_thread::get_id());
    changed_.notify_all();
    if (failAt_ != 0 && played_.size() >= failAt_) {
      return Failure::OutputFailed("sound output lost: gone");
    }
    changed_.wait(guard, [&] { return !hold_ || interrupted_; });
    return std::nullopt;
  }

  const bool hold_;
  const std::size_t failAt_;
  std::mutex lock_;
  std::condition_variable changed_;
  std::vector<std::string> played_;
  std::vector<bool> silences_;
  std::vector<std::thread::id> playedOn_;
  bool interrupted_ = false;
};

}  // namespace wavfeed::host::audio::testing
