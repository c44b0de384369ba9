#pragma once

#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <thread>
#include <variant>

#include "host/audio/outputs/wav_capture_output.h"

// What the capture's tests share: bytes of a text, an open that must succeed, and a limit on the
// files' size.
namespace wavfeed::host::audio::testing {

inline std::span<const std::uint8_t> Bytes(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

using Writes = WavCaptureOutput::Writes;

inline std::unique_ptr<WavCaptureOutput> OpenOrFail(const std::string& path, std::uint16_t rateHz,
                                                    HeldCapture held = {},
                                                    Writes writes = Writes::EACH_BUFFER) {
  auto opened = WavCaptureOutput::Open(path, rateHz, std::move(held), writes);
  if (auto* error = std::get_if<Failure>(&opened)) {
    ADD_FAILURE() << error->sentence;
    return nullptr;
  }
  return std::move(std::get<std::unique_ptr<WavCaptureOutput>>(opened));
}

// Runs work on a thread of its own with files limited to bytes, as a full disk would cut them.
// The limit and its signal are the process's; the signal is blocked on that thread only, and the
// limit put back before the thread ends.
inline void WithFileSizeLimit(rlim_t bytes, const std::function<void()>& work) {
  std::thread limited([&] {
    sigset_t fileTooBig;
    sigemptyset(&fileTooBig);
    sigaddset(&fileTooBig, SIGXFSZ);
    pthread_sigmask(SIG_BLOCK, &fileTooBig, nullptr);
    rlimit saved{};
    getrlimit(RLIMIT_FSIZE, &saved);
    rlimit small = saved;
    small.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &small);
    work();
    setrlimit(RLIMIT_FSIZE, &saved);
  });
  limited.join();
}

}  // namespace wavfeed::host::audio::testing
