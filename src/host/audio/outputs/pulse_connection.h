#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "host/audio/outputs/sound_system.h"
#include "host/machine/wake_event.h"

struct pa_mainloop;
struct pa_context;
struct pa_io_event;

namespace wavfeed::host::audio {

// A connection to a PulseAudio server, or to PipeWire's pulse socket, through libpulse's
// asynchronous API. libpulse's main loop runs on whichever thread needs it, one at a time: the
// program's thread while connecting, the thread that plays (audio_output.h) while playing, the
// unloading thread at the end. libpulse has no thread of its own here, so that the thread that
// plays is woken by nothing but its own waits (pulse_stream_output.h: one stream and its pace).
// Connecting also times the link to a server on another host, whose delay the stream allows for.
class PulseConnection final : public SoundSystem {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::seconds CONNECT_LIMIT{3};
  static constexpr const char* APPLICATION_NAME = "wavfeed";

  // Connects as the application "wavfeed" to the server libpulse finds as for any of its
  // programs (PULSE_SERVER, its client configuration, the session's socket). sinkName is the
  // sink to play to (the device setting); empty: PULSE_SINK, else the server's default sink. A sink
  // named by either must exist. Waits at most CONNECT_LIMIT; on failure, why, as a phrase.
  static Expected<std::unique_ptr<PulseConnection>> Connect(const std::string& sinkName);
  ~PulseConnection() override;
  PulseConnection(const PulseConnection&) = delete;
  PulseConnection& operator=(const PulseConnection&) = delete;

  std::string DeviceName() const override { return sinkName_; }
  std::unique_ptr<AudioOutput> OpenOutput(const StreamRequest& request) override;

  // Runs the main loop until done() holds, the deadline has passed, or the loop fails. done() is
  // called before each wait and may do the work it waits for; the wake event ends each wait, so
  // that done() is looked at again.
  void RunUntil(const std::function<bool()>& done,
                Clock::time_point deadline = Clock::time_point::max());
  // Sends what was written, sleeps until the deadline or the wake event without looking at the
  // server, then runs all that the server sent meanwhile at once, without waiting for more: what it
  // sends before the moment the caller waits for (the release of a shared memory block, which needs
  // no answer) then costs no wake-up of its own.
  void SleepThenRunPending(Clock::time_point deadline);
  // Runs what is due and what the server sent, and sends what was written, without waiting.
  void RunPending();
  // The context is connected and has not failed.
  bool IsUp() const;
  // The library's reason for the last failure, as a phrase: "Connection terminated".
  std::string LastError() const;

  pa_context* Context() const { return context_; }
  // The longest of a few round trips to a server on another host, timed when connecting; 0 for
  // a server on this host (a local socket or the loopback).
  std::chrono::microseconds LinkRoundTrip() const { return linkRoundTrip_; }
  // The server is on this host: its requests come without a link's delay and jitter.
  bool ServerIsLocal() const { return serverIsLocal_; }
  // Raised from any thread to end a wait of RunUntil.
  WakeEvent& Wake() { return wake_; }

 private:
  explicit PulseConnection(std::string sinkName);
  std::optional<std::string> Open(const std::string& requestedSink);
  void TimeLinkRoundTrip(Clock::time_point giveUpAt);

  std::string sinkName_;
  WakeEvent wake_;
  pa_mainloop* mainloop_ = nullptr;
  pa_io_event* wakeWatch_ = nullptr;
  pa_context* context_ = nullptr;
  std::chrono::microseconds linkRoundTrip_{0};
  bool serverIsLocal_ = false;
};

}  // namespace wavfeed::host::audio
