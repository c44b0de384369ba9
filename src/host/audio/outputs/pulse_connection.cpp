#include "host/audio/outputs/pulse_connection.h"

#include <poll.h>
#include <pulse/pulseaudio.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <system_error>
#include <utility>

#include "host/audio/outputs/pulse_stream_output.h"

namespace wavfeed::host::audio {
namespace {

using Clock = PulseConnection::Clock;

// The round trips timed to a server on another host: enough to catch the link's jitter.
constexpr int LINK_ROUND_TRIPS = 4;
// The main loop's rounds that take what a server sent while it was not looked at.
constexpr int MOST_PENDING_ROUNDS = 32;

void ConsumeWake(pa_mainloop_api*, pa_io_event*, int, pa_io_event_flags_t, void* wake) {
  static_cast<WakeEvent*>(wake)->Consume();
}

}  // namespace

PulseConnection::PulseConnection(std::string sinkName) : sinkName_(std::move(sinkName)) {}

Expected<std::unique_ptr<PulseConnection>> PulseConnection::Connect(const std::string& sinkName) {
  std::unique_ptr<PulseConnection> connection;
  try {
    connection.reset(new PulseConnection(sinkName));
  } catch (const std::system_error& error) {
    return Failure::LoadFailed(error.what());
  }
  if (auto failure = connection->Open(sinkName)) {
    return Failure::LoadFailed(*std::move(failure));
  }
  return connection;
}

std::optional<std::string> PulseConnection::Open(const std::string& requestedSink) {
  mainloop_ = pa_mainloop_new();
  if (mainloop_ == nullptr) {
    return std::string("libpulse cannot make its main loop");
  }
  pa_mainloop_api* api = pa_mainloop_get_api(mainloop_);
  wakeWatch_ = api->io_new(api, wake_.Descriptor(), PA_IO_EVENT_INPUT, &ConsumeWake, &wake_);
  context_ = pa_context_new(api, APPLICATION_NAME);
  if (context_ == nullptr || wakeWatch_ == nullptr) {
    return std::string("libpulse cannot make its context");
  }
  if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOFLAGS, nullptr) < 0) {
    return LastError();
  }
  const Clock::time_point giveUpAt = Clock::now() + CONNECT_LIMIT;
  RunUntil([&] { return pa_context_get_state(context_) == PA_CONTEXT_READY || !IsUp(); }, giveUpAt);
  if (pa_context_get_state(context_) != PA_CONTEXT_READY) {
    return IsUp()
               ? "the server did not answer within " + std::to_string(CONNECT_LIMIT.count()) + " s"
               : LastError();
  }
  serverIsLocal_ = pa_context_is_local(context_) > 0;
  if (!serverIsLocal_) {
    TimeLinkRoundTrip(giveUpAt);
  }
  // A sink named by PULSE_SINK is libpulse's to pick; it is looked for here only so that a
  // missing one shows now, not when the song starts.
  const char* pulseSink = std::getenv("PULSE_SINK");
  const std::string sink = !requestedSink.empty()               ? requestedSink
                           : pulseSink != nullptr && *pulseSink ? std::string(pulseSink)
                                                                : std::string();
  if (sink.empty()) {
    return std::nullopt;
  }
  struct Lookup {
    bool done = false;
    bool found = false;
  } lookup;
  pa_operation* operation = pa_context_get_sink_info_by_name(
      context_, sink.c_str(),
      [](pa_context*, const pa_sink_info* info, int, void* found) {
        auto* noted = static_cast<Lookup*>(found);
        noted->found = noted->found || info != nullptr;
        noted->done = true;
      },
      &lookup);
  if (operation == nullptr) {
    return LastError();
  }
  RunUntil([&] { return lookup.done || !IsUp(); }, giveUpAt);
  pa_operation_unref(operation);
  if (!lookup.found) {
    return "the server has no sink named " + sink;
  }
  sinkName_ = sink;
  return std::nullopt;
}

// Each round trip is the server's answer to a question about itself, which it answers at once.
void PulseConnection::TimeLinkRoundTrip(Clock::time_point giveUpAt) {
  for (int trip = 0; trip < LINK_ROUND_TRIPS && IsUp(); ++trip) {
    bool answered = false;
    const Clock::time_point askedAt = Clock::now();
    pa_operation* operation = pa_context_get_server_info(
        context_,
        [](pa_context*, const pa_server_info*, void* done) { *static_cast<bool*>(done) = true; },
        &answered);
    if (operation == nullptr) {
      return;
    }
    RunUntil([&] { return answered || !IsUp(); }, giveUpAt);
    pa_operation_unref(operation);
    if (!answered) {
      return;
    }
    linkRoundTrip_ =
        std::max(linkRoundTrip_,
                 std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - askedAt));
  }
}

PulseConnection::~PulseConnection() {
  if (context_ != nullptr) {
    pa_context_disconnect(context_);
    pa_context_unref(context_);
  }
  if (wakeWatch_ != nullptr) {
    pa_mainloop_get_api(mainloop_)->io_free(wakeWatch_);
  }
  if (mainloop_ != nullptr) {
    pa_mainloop_free(mainloop_);
  }
}

std::unique_ptr<AudioOutput> PulseConnection::OpenOutput(const StreamRequest& request) {
  return std::make_unique<PulseStreamOutput>(*this, request, sinkName_);
}

void PulseConnection::RunUntil(const std::function<bool()>& done, Clock::time_point deadline) {
  while (!done()) {
    int timeoutUs = -1;
    if (deadline != Clock::time_point::max()) {
      const auto left =
          std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now());
      if (left.count() <= 0) {
        return;
      }
      timeoutUs = static_cast<int>(std::min<std::int64_t>(left.count(), 1'000'000'000));
    }
    if (pa_mainloop_prepare(mainloop_, timeoutUs) < 0 || pa_mainloop_poll(mainloop_) < 0 ||
        pa_mainloop_dispatch(mainloop_) < 0) {
      return;
    }
  }
}

// What was written goes out first: libpulse sends it from the loop.
void PulseConnection::SleepThenRunPending(Clock::time_point deadline) {
  RunPending();
  const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(deadline - Clock::now());
  if (left.count() > 0) {
    pollfd wake{wake_.Descriptor(), POLLIN, 0};
    const timespec timeout{static_cast<time_t>(left.count() / 1'000'000'000),
                           static_cast<long>(left.count() % 1'000'000'000)};
    ppoll(&wake, 1, &timeout, nullptr);  // woken early by a signal: the caller looks again
  }
  RunPending();
}

void PulseConnection::RunPending() {
  // Each round reads what is there on each descriptor; the bound only guards against a loop
  // that always has work.
  for (int round = 0; round < MOST_PENDING_ROUNDS; ++round) {
    if (pa_mainloop_prepare(mainloop_, 0) < 0 || pa_mainloop_poll(mainloop_) < 0 ||
        pa_mainloop_dispatch(mainloop_) <= 0) {
      return;
    }
  }
}

bool PulseConnection::IsUp() const {
  return context_ != nullptr && PA_CONTEXT_IS_GOOD(pa_context_get_state(context_));
}

std::string PulseConnection::LastError() const {
  return context_ != nullptr ? pa_strerror(pa_context_errno(context_)) : "no connection";
}

}  // namespace wavfeed::host::audio
