/*
 * Connects to a PulseAudio server, asks it for its default sink and its list of sinks, and returns
 * the sinks with the default one marked. libpulse's main loop runs on the calling thread, and only
 * inside RunUntil, so the callbacks fill SinkAnswers without a lock. One deadline covers both
 * connecting and asking. A failure at any step returns a Failure with a reason in place of the
 * list.
 */
#include "host/audio/outputs/pulse_device_list.h"

#include <pulse/pulseaudio.h>

#include <chrono>
#include <memory>
#include <string>

namespace wavfeed::host::audio {
namespace {

using Clock = std::chrono::steady_clock;

// Counted once for the whole listing: if connecting takes 3 s, the two questions have 2 s left.
constexpr auto ANSWER_LIMIT = std::chrono::seconds(5);

struct MainLoopFree {
  void operator()(pa_mainloop* loop) const { pa_mainloop_free(loop); }
};
struct ContextFree {
  void operator()(pa_context* context) const {
    pa_context_disconnect(context);
    pa_context_unref(context);
  }
};

// What the server's answers fill in, as they come.
struct SinkAnswers {
  std::string defaultSink;
  bool serverInfoDone = false;
  bool sinksDone = false;
  std::vector<ListedDevice> sinks;
};

// A null info still counts as an answer, so that the wait ends and the sinks are listed without a
// default.
void TakeServerInfo(pa_context*, const pa_server_info* info, void* answers) {
  auto* sinkAnswers = static_cast<SinkAnswers*>(answers);
  if (info != nullptr && info->default_sink_name != nullptr) {
    sinkAnswers->defaultSink = info->default_sink_name;
  }
  sinkAnswers->serverInfoDone = true;
}

void TakeSink(pa_context*, const pa_sink_info* info, int last, void* answers) {
  auto* sinkAnswers = static_cast<SinkAnswers*>(answers);
  // libpulse calls once per sink, then once more with last set and no sink to read, so this test
  // must come before info is used.
  if (last != 0 || info == nullptr) {
    sinkAnswers->sinksDone = true;
    return;
  }
  sinkAnswers->sinks.push_back(
      {info->name, info->description != nullptr ? info->description : "", false});
}

bool IsUp(pa_context* context) { return PA_CONTEXT_IS_GOOD(pa_context_get_state(context)); }

// Runs the loop until done() or giveUpAt, or until the context fails; whether done() came.
template <typename Done>
bool RunUntil(pa_mainloop* loop, pa_context* context, Clock::time_point giveUpAt, Done done) {
  while (!done()) {
    const auto leftUs =
        std::chrono::duration_cast<std::chrono::microseconds>(giveUpAt - Clock::now()).count();
    // The time left is worked out anew for each pass, in microseconds as prepare takes it; 5 s is
    // 5,000,000, well within an int. Prepare, poll and dispatch must run in this order.
    if (leftUs <= 0 || !IsUp(context) || pa_mainloop_prepare(loop, static_cast<int>(leftUs)) < 0 ||
        pa_mainloop_poll(loop) < 0 || pa_mainloop_dispatch(loop) < 0) {
      // Asked again, since callbacks may have run since the check above.
      return done();
    }
  }
  return true;
}

std::string WhyNot(pa_context* context) {
  return IsUp(context)
             ? "the server did not answer within " + std::to_string(ANSWER_LIMIT.count()) + " s"
             : pa_strerror(pa_context_errno(context));
}

}  // namespace

DeviceList ListPulseSinks() {
  const std::unique_ptr<pa_mainloop, MainLoopFree> loop(pa_mainloop_new());
  if (!loop) {
    return Failure::LoadFailed("libpulse cannot make its main loop");
  }
  // Declared after the loop, so destroyed before it: the context works through the loop's API.
  const std::unique_ptr<pa_context, ContextFree> context(
      pa_context_new(pa_mainloop_get_api(loop.get()), "wavfeed"));
  if (!context) {
    return Failure::LoadFailed("libpulse cannot make its context");
  }
  if (pa_context_connect(context.get(), nullptr, PA_CONTEXT_NOFLAGS, nullptr) < 0) {
    return Failure::LoadFailed(pa_strerror(pa_context_errno(context.get())));
  }
  const Clock::time_point giveUpAt = Clock::now() + ANSWER_LIMIT;
  if (!RunUntil(loop.get(), context.get(), giveUpAt,
                [&] { return pa_context_get_state(context.get()) == PA_CONTEXT_READY; })) {
    return Failure::LoadFailed(WhyNot(context.get()));
  }
  SinkAnswers answers;
  pa_operation* serverInfo = pa_context_get_server_info(context.get(), &TakeServerInfo, &answers);
  pa_operation* sinks = pa_context_get_sink_info_list(context.get(), &TakeSink, &answers);
  const bool answered = serverInfo != nullptr && sinks != nullptr &&
                        RunUntil(loop.get(), context.get(), giveUpAt,
                                 [&] { return answers.serverInfoDone && answers.sinksDone; });
  // The callbacks write to answers on this stack frame, so a question still open after a timeout
  // is cancelled before the frame goes. Either pointer may be null.
  for (pa_operation* operation : {serverInfo, sinks}) {
    if (operation != nullptr) {
      pa_operation_cancel(operation);
      pa_operation_unref(operation);
    }
  }
  if (!answered) {
    return Failure::LoadFailed(WhyNot(context.get()));
  }
  // Marked only now, so that it does not matter which of the two answers came first.
  for (ListedDevice& sink : answers.sinks) {
    sink.isDefault = sink.name == answers.defaultSink;
  }
  // A member is not moved implicitly on return, hence the explicit move.
  return std::move(answers.sinks);
}

}  // namespace wavfeed::host::audio
