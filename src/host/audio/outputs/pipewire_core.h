#pragma once

#include <pipewire/pipewire.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "host/audio/failure.h"
#include "host/audio/outputs/pipewire_presence.h"
#include "host/machine/wake_event.h"

namespace wavfeed::host::audio {

// One connection to a PipeWire server through libpipewire: its own loop (pw_loop), with no thread
// of its own, run by whichever thread waits on it, one at a time; a context and its core.
// PipeWire's data thread, which the context starts, runs the streams' processing apart from it.
class PipeWireCore {
 public:
  using Clock = std::chrono::steady_clock;

  // Connects to the server at socketPath as the application "wavfeed".
  static std::variant<std::unique_ptr<PipeWireCore>, PipeWireRefusal> Connect(
      const std::string& socketPath);
  ~PipeWireCore();
  PipeWireCore(const PipeWireCore&) = delete;
  PipeWireCore& operator=(const PipeWireCore&) = delete;

  // Runs the loop until done() holds, the deadline has passed, or the server is lost. done() is
  // looked at before each wait; the wake event ends each wait.
  void RunUntil(const std::function<bool()>& done, Clock::time_point deadline);
  // Waits until the server has answered all that was sent before; false when it did not by the
  // deadline or was lost.
  bool RoundTrip(Clock::time_point deadline);
  // The reason the server was lost, as libpipewire tells it ("connection error"); nullopt while up.
  const std::optional<std::string>& LostReason() const { return lostReason_; }

  pw_core* Core() const { return core_; }
  // Raised from any thread to end a wait of RunUntil.
  WakeEvent& Wake() { return wake_; }

 private:
  PipeWireCore() = default;
  static void NoteDone(void* core, uint32_t id, int seq);
  static void NoteError(void* core, uint32_t id, int seq, int res, const char* message);

  WakeEvent wake_;
  pw_loop* loop_ = nullptr;
  spa_source* wakeWatch_ = nullptr;
  pw_context* context_ = nullptr;
  pw_core* core_ = nullptr;
  spa_hook coreListener_{};
  pw_core_events coreEvents_{};
  int syncSeq_ = -1;
  bool syncDone_ = false;
  std::optional<std::string> lostReason_;
};

}  // namespace wavfeed::host::audio
