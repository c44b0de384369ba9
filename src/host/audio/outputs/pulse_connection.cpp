#include "host/audio/outputs/pulse_connection.h"

#include <poll.h>
#include <pulse/pulseaudio.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <optional>
#include <system_error>
#include <utility>

#include "host/audio/outputs/stall_watch.h"
#include "host/audio/outputs/stream_timing.h"

namespace wavfeed::host::audio {
namespace {

using Clock = PulseConnection::Clock;

constexpr const char* APPLICATION_NAME = "wavfeed";
constexpr const char* MEDIA_ROLE = "music";
// Cutting the sound never keeps the process long at its end.
constexpr std::chrono::milliseconds CUT_LIMIT{200};
// The server's first answer to a new stream; a server that takes longer is taken as gone.
constexpr std::chrono::seconds STREAM_READY_LIMIT{5};
// A server that has asked for nothing this long is asked where it stands in the stream: at a low
// rate a buffer lasts longer than the stall limit, and its requests come as seldom.
constexpr std::chrono::seconds POSITION_QUERY_AFTER{1};
// A local server's requests come a little before or after the moment its rate puts them at;
// the quiet wait for one (WaitQuietly) lasts this much past that moment, at most an eighth of
// the guard, so that one coming that late still costs no wake-up of its own.
constexpr std::chrono::microseconds REQUEST_LATENESS_LIMIT{1000};
// Requests taken after a quiet wait are placed in time by the rate, from the last one heard as
// it came; a sink's clock may run a little fast against this host's, so the wait listens for
// one as it comes at least this often.
constexpr std::chrono::seconds PACE_HEARD_AT_LEAST_EVERY{2};
// The round trips timed to a server on another host: enough to catch the link's jitter.
constexpr int LINK_ROUND_TRIPS = 4;
// The main loop's rounds that take what a server sent while it was not looked at.
constexpr int MOST_PENDING_ROUNDS = 32;

// What an asynchronous operation of libpulse said when it completed.
struct Completion {
  bool done = false;
  bool succeeded = false;
};

void NoteCompletion(pa_stream*, int success, void* completion) {
  auto* noted = static_cast<Completion*>(completion);
  noted->done = true;
  noted->succeeded = success != 0;
}

// One playback stream of one connection.
class PulseStreamOutput final : public AudioOutput {
 public:
  PulseStreamOutput(PulseConnection& connection, const StreamRequest& request,
                    const std::string& sinkName);
  ~PulseStreamOutput() override;
  PulseStreamOutput(const PulseStreamOutput&) = delete;
  PulseStreamOutput& operator=(const PulseStreamOutput&) = delete;

  std::optional<Failure> Play(std::span<const std::uint8_t> frames) override;
  void Interrupt() override;
  std::optional<Failure> Finish(bool letSoundOut) override;
  std::uint64_t DeviceUnderruns() const override { return underflows_; }

 private:
  // Once the driver stopped handing buffers on, the stream runs out as it must: no underrun.
  static void NoteUnderflow(pa_stream*, void* output) {
    auto* noted = static_cast<PulseStreamOutput*>(output);
    if (!noted->interruptRequested_) {
      ++noted->underflows_;
    }
  }
  static void NoteRequest(pa_stream*, std::size_t, void* output) {
    auto* noted = static_cast<PulseStreamOutput*>(output);
    noted->AnchorTakenBytes();
    noted->stallWatch_.NoteProgress(Clock::now());
  }
  static void NotePosition(pa_stream* stream, int success, void* output);
  bool MayWaitQuietly() const;
  void WaitQuietly(Clock::time_point requestDue);
  void WatchTheServer();
  void AnchorTakenBytes();
  Clock::time_point AllTakenAt() const;
  bool AwaitReady();
  bool Failed();
  std::size_t Writable() const;
  void Write(const std::uint8_t* bytes, std::size_t count);
  bool SoundStillToBeHeard() const;
  void LetSoundOut();
  void Cut();
  void Release();

  PulseConnection& connection_;
  const StreamTiming timing_;
  const std::uint64_t bytesPerSecond_;
  const std::uint32_t linkAllowanceBytes_;  // 0 for a server on this host
  const Clock::duration requestLateness_;
  pa_stream* stream_ = nullptr;
  std::optional<Failure> failure_;

  // --- the thread that runs the loop: the one that plays, then the unloading one
  bool ready_ = false;
  std::uint32_t targetBytes_ = 0;  // tlength as the server set it
  std::uint64_t writtenBytes_ = 0;
  std::uint64_t soundEndBytes_ = 0;  // where the last frames that were not silence end
  std::uint64_t underflows_ = 0;
  // What the server had taken of the stream when it last asked for more, and when: between its
  // requests the stream is taken at the rate.
  std::uint64_t takenBytesAtAnchor_ = 0;
  Clock::time_point anchoredAt_{};
  std::uint64_t anchors_ = 0;
  // The last request heard as it came, while none has been missed since (nullopt: listen).
  std::optional<Clock::time_point> paceHeardAt_;
  // Set while taking what the server sent during a quiet wait: when that began.
  std::optional<Clock::time_point> quietSince_;
  // Whether the server takes the stream at all: its requests, or its read index moving on.
  StallWatch stallWatch_;
  pa_operation* positionQuery_ = nullptr;
  std::int64_t readIndexSeen_ = 0;

  // --- any thread
  std::atomic<bool> interruptRequested_{false};
};

std::string MediaName(const std::string& name) {
  if (name.empty()) {
    return APPLICATION_NAME;
  }
  char* filtered = pa_utf8_filter(name.c_str());
  std::string valid = filtered != nullptr ? filtered : APPLICATION_NAME;
  pa_xfree(filtered);
  return valid;
}

PulseStreamOutput::PulseStreamOutput(PulseConnection& connection, const StreamRequest& request,
                                     const std::string& sinkName)
    : connection_(connection),
      timing_(StreamTiming::For(request.rateHz, request.bufferBytes)),
      bytesPerSecond_(static_cast<std::uint64_t>(request.rateHz) * StreamTiming::BYTES_PER_FRAME),
      linkAllowanceBytes_(StreamTiming::LinkAllowanceBytes(request.rateHz, request.bufferBytes,
                                                           connection.LinkRoundTrip())),
      requestLateness_(std::min<Clock::duration>(REQUEST_LATENESS_LIMIT, timing_.guard / 8)),
      stallWatch_(Clock::now()) {
  const std::string mediaName = MediaName(request.mediaName);
  pa_proplist* properties = pa_proplist_new();
  pa_proplist_sets(properties, PA_PROP_MEDIA_NAME, mediaName.c_str());
  pa_proplist_sets(properties, PA_PROP_MEDIA_ROLE, MEDIA_ROLE);
  const pa_sample_spec format{PA_SAMPLE_S16LE, request.rateHz, 2};
  stream_ = pa_stream_new_with_proplist(connection_.Context(), mediaName.c_str(), &format, nullptr,
                                        properties);
  pa_proplist_free(properties);
  if (stream_ == nullptr) {
    failure_ =
        Failure::OutputFailed("sound output failed: the PulseAudio server refused the stream: " +
                              connection_.LastError());
    return;
  }
  pa_stream_set_underflow_callback(stream_, &PulseStreamOutput::NoteUnderflow, this);
  pa_stream_set_write_callback(stream_, &PulseStreamOutput::NoteRequest, this);
  // Without PA_STREAM_ADJUST_LATENCY the server sets the sink's latency to tlength - 2 x minreq:
  // tlength is two buffers and the guard, so that the sink holds the guard. The server asks for
  // more each time it has taken another buffer (minreq): the moment Play returns.
  // prebuf of one frame starts the stream with the first bytes, and after an underrun, at once
  // with the next buffer, without losing any of it.
  // A server on another host holds the link's allowance more of the stream (AllTakenAt): tlength
  // and minreq grow so that a whole buffer can still be written at once on top of it, while the
  // sink still holds the guard alone, taking the stream in pieces as small.
  pa_buffer_attr attributes{};
  attributes.maxlength = static_cast<std::uint32_t>(-1);
  attributes.tlength = 2 * request.bufferBytes + timing_.guardBytes + 2 * linkAllowanceBytes_;
  attributes.minreq = request.bufferBytes + linkAllowanceBytes_;
  attributes.prebuf = StreamTiming::BYTES_PER_FRAME;
  attributes.fragsize = static_cast<std::uint32_t>(-1);
  if (pa_stream_connect_playback(stream_, sinkName.empty() ? nullptr : sinkName.c_str(),
                                 &attributes, PA_STREAM_NOFLAGS, nullptr, nullptr) < 0) {
    failure_ =
        Failure::OutputFailed("sound output failed: the PulseAudio server refused the stream: " +
                              connection_.LastError());
  }
}

PulseStreamOutput::~PulseStreamOutput() { Release(); }

void PulseStreamOutput::Release() {
  if (positionQuery_ != nullptr) {
    pa_operation_cancel(positionQuery_);
    pa_operation_unref(positionQuery_);
    positionQuery_ = nullptr;
  }
  if (stream_ != nullptr) {
    pa_stream_set_underflow_callback(stream_, nullptr, nullptr);
    pa_stream_set_write_callback(stream_, nullptr, nullptr);
    pa_stream_disconnect(stream_);
    pa_stream_unref(stream_);
    stream_ = nullptr;
  }
}

// True when the stream can take no more, with failure_ saying why.
bool PulseStreamOutput::Failed() {
  if (failure_) {
    return true;
  }
  const pa_stream_state_t state = pa_stream_get_state(stream_);
  if (connection_.IsUp() && PA_STREAM_IS_GOOD(state)) {
    return false;
  }
  failure_ = Failure::OutputFailed((ready_ ? "sound output lost: " : "sound output failed: ") +
                                   connection_.LastError());
  return true;
}

// The limit counts the process's own running time, as the stall watch does while playing.
bool PulseStreamOutput::AwaitReady() {
  auto settled = [&] {
    return interruptRequested_ || Failed() || pa_stream_get_state(stream_) == PA_STREAM_READY;
  };
  StallWatch readyWatch(Clock::now(), STREAM_READY_LIMIT);
  while (!settled() && !readyWatch.Stalled()) {
    connection_.RunUntil(settled, readyWatch.NextLook(Clock::now()));
    readyWatch.Look(Clock::now());
  }
  if (Failed() || interruptRequested_) {
    return false;
  }
  if (pa_stream_get_state(stream_) != PA_STREAM_READY) {
    failure_ =
        Failure::OutputFailed("sound output failed: the PulseAudio server did not answer within " +
                              std::to_string(STREAM_READY_LIMIT.count()) + " s");
    return false;
  }
  ready_ = true;
  targetBytes_ = pa_stream_get_buffer_attr(stream_)->tlength;
  anchoredAt_ = Clock::now();
  stallWatch_.NoteProgress(anchoredAt_);
  return true;
}

// After each wait while playing: a server that has taken nothing for the stall limit has
// stalled, frozen or gone quiet over the network; libpulse would wait for it for ever.
void PulseStreamOutput::WatchTheServer() {
  stallWatch_.Look(Clock::now());
  if (stallWatch_.Stalled()) {
    failure_ = stallWatch_.StallFailure("the sound server");
    return;
  }
  if (stallWatch_.Quiet() < POSITION_QUERY_AFTER) {
    return;
  }
  if (positionQuery_ != nullptr) {
    if (pa_operation_get_state(positionQuery_) == PA_OPERATION_RUNNING) {
      return;  // unanswered yet: one question at a time
    }
    pa_operation_unref(positionQuery_);
  }
  positionQuery_ = pa_stream_update_timing_info(stream_, &PulseStreamOutput::NotePosition, this);
}

void PulseStreamOutput::NotePosition(pa_stream* stream, int success, void* output) {
  auto* noted = static_cast<PulseStreamOutput*>(output);
  const pa_timing_info* timing = success != 0 ? pa_stream_get_timing_info(stream) : nullptr;
  if (timing != nullptr && timing->read_index_corrupt == 0 &&
      timing->read_index > noted->readIndexSeen_) {
    noted->readIndexSeen_ = timing->read_index;
    noted->stallWatch_.NoteProgress(Clock::now());
  }
}

// Right after a request the server has taken exactly what it asked for, less tlength: it asks
// for all it lacks as soon as that is minreq or more. tlength is read each time, since the
// server sets it anew when the stream moves to another sink.
// A request taken after a quiet wait came at some moment of it: the one the rate puts it at,
// kept within the wait, so that the lateness of its taking does not add up from buffer to buffer.
void PulseStreamOutput::AnchorTakenBytes() {
  targetBytes_ = pa_stream_get_buffer_attr(stream_)->tlength;
  const std::uint64_t requested = writtenBytes_ + Writable();
  const std::uint64_t taken = requested > targetBytes_ ? requested - targetBytes_ : 0;
  const Clock::time_point now = Clock::now();
  if (quietSince_) {
    const std::uint64_t newlyTaken = taken - std::min(taken, takenBytesAtAnchor_);
    const Clock::time_point byRate =
        anchoredAt_ + std::chrono::microseconds(newlyTaken * 1'000'000 / bytesPerSecond_);
    anchoredAt_ = std::clamp(byRate, *quietSince_, now);
  } else {
    anchoredAt_ = now;
    paceHeardAt_ = now;
  }
  // The pace is known while the server asks once a buffer, having taken all that was written;
  // its first request, for the stream's start, says nothing of it.
  if (taken < writtenBytes_ || writtenBytes_ == 0) {
    paceHeardAt_.reset();
  }
  takenBytesAtAnchor_ = taken;
  ++anchors_;
}

// Only a local server's requests keep to the rate closely enough; one on another host is
// heard as each request comes, as its link's allowance (AllTakenAt) reckons with.
bool PulseStreamOutput::MayWaitQuietly() const {
  return connection_.ServerIsLocal() && paceHeardAt_ &&
         Clock::now() - *paceHeardAt_ < PACE_HEARD_AT_LEAST_EVERY;
}

// Waits for the server's request, due when it has taken all that was written, without waking
// for what it sends before (on a sink that rewinds, the release of each buffer's shared memory
// comes half a buffer after its request), then takes all it sent. A request that has not come
// by then is listened for as it comes, which places the pace anew.
void PulseStreamOutput::WaitQuietly(Clock::time_point requestDue) {
  const std::uint64_t anchors = anchors_;
  const Clock::time_point now = Clock::now();
  quietSince_ = now;
  connection_.SleepThenRunPending(stallWatch_.NextLook(now, requestDue + requestLateness_));
  quietSince_.reset();
  if (anchors_ == anchors && Clock::now() >= requestDue + requestLateness_) {
    paceHeardAt_.reset();
  }
}

// When the server will have taken all that was written, leaving the guard in its sink: it takes
// the stream at the rate from where it stood at its last request. A request comes once a buffer,
// right at that moment where the sink takes the stream in pieces that divide the buffer; where it
// does not, the clock bridges the gap. A server on another host is left the link's allowance
// too, which carries the sound over while its requests and the next buffer cross the link.
Clock::time_point PulseStreamOutput::AllTakenAt() const {
  const std::uint64_t kept = takenBytesAtAnchor_ + linkAllowanceBytes_;
  const std::uint64_t held = writtenBytes_ - std::min(writtenBytes_, kept);
  return anchoredAt_ + std::chrono::microseconds(held * 1'000'000 / bytesPerSecond_);
}

std::size_t PulseStreamOutput::Writable() const {
  const std::size_t writable = pa_stream_writable_size(stream_);
  return writable == static_cast<std::size_t>(-1) ? 0 : writable;
}

void PulseStreamOutput::Write(const std::uint8_t* bytes, std::size_t count) {
  const int error = pa_stream_write(stream_, bytes, count, nullptr, 0, PA_SEEK_RELATIVE);
  if (error < 0) {
    failure_ = Failure::OutputFailed(std::string("sound output lost: ") + pa_strerror(error));
    return;
  }
  writtenBytes_ += count;
}

// Returns once the server has taken the whole buffer into its sink, whose latency is the guard.
std::optional<Failure> PulseStreamOutput::Play(std::span<const std::uint8_t> frames) {
  if (interruptRequested_ || Failed() || (!ready_ && !AwaitReady())) {
    return failure_;
  }
  std::size_t handed = 0;
  if (HoldsSound(frames)) {
    soundEndBytes_ = writtenBytes_ + frames.size();
  }
  auto handedAndPlayed = [&] {
    if (interruptRequested_ || Failed()) {
      return true;
    }
    if (handed < frames.size()) {
      const std::size_t count = std::min(Writable(), frames.size() - handed);
      if (count > 0) {
        Write(frames.data() + handed, count);
        handed += count;
      }
    }
    return handed == frames.size() && Clock::now() >= AllTakenAt();
  };
  // Each request moves the moment, so the wait ends with it and begins again.
  while (!handedAndPlayed()) {
    const std::uint64_t anchors = anchors_;
    if (handed == frames.size() && MayWaitQuietly()) {
      WaitQuietly(AllTakenAt());
    } else {
      const Clock::time_point until =
          handed == frames.size() ? AllTakenAt() : Clock::time_point::max();
      connection_.RunUntil([&] { return anchors_ != anchors || handedAndPlayed(); },
                           stallWatch_.NextLook(Clock::now(), until));
    }
    WatchTheServer();
  }
  return failure_;
}

void PulseStreamOutput::Interrupt() {
  interruptRequested_ = true;
  connection_.Wake().Raise();
}

// What the server has surely taken: it asks for more as it takes, up to tlength ahead, so it
// has taken at least what was written and may be written, less tlength.
bool PulseStreamOutput::SoundStillToBeHeard() const {
  const std::uint64_t requested = writtenBytes_ + Writable();
  const std::uint64_t takenAtLeast = requested > targetBytes_ ? requested - targetBytes_ : 0;
  return soundEndBytes_ + timing_.guardBytes > takenAtLeast;
}

// The drain ends when the server has taken the last byte; the sink plays its latency after.
void PulseStreamOutput::LetSoundOut() {
  const auto linkAllowance =
      std::chrono::microseconds(std::uint64_t{linkAllowanceBytes_} * 1'000'000 / bytesPerSecond_);
  const Clock::time_point giveUpAt = Clock::now() + StreamTiming::DRAIN_LIMIT + linkAllowance;
  Completion drained;
  if (pa_operation* operation = pa_stream_drain(stream_, &NoteCompletion, &drained)) {
    connection_.RunUntil([&] { return drained.done || !connection_.IsUp(); }, giveUpAt);
    pa_operation_unref(operation);
  }
  if (drained.succeeded) {
    connection_.RunUntil([&] { return !connection_.IsUp(); },
                         std::min(giveUpAt, Clock::now() + timing_.guard));
  }
}

// Corked and flushed, the stream stops where it is, without the rest of what the server holds.
void PulseStreamOutput::Cut() {
  Completion flushed;
  pa_operation* corking = pa_stream_cork(stream_, 1, nullptr, nullptr);
  pa_operation* flushing = pa_stream_flush(stream_, &NoteCompletion, &flushed);
  connection_.RunUntil([&] { return flushed.done || !connection_.IsUp(); },
                       Clock::now() + CUT_LIMIT);
  for (pa_operation* operation : {corking, flushing}) {
    if (operation != nullptr) {
      pa_operation_unref(operation);
    }
  }
}

std::optional<Failure> PulseStreamOutput::Finish(bool letSoundOut) {
  if (stream_ != nullptr && ready_ && !Failed()) {
    if (!letSoundOut) {
      Cut();
    } else if (SoundStillToBeHeard()) {
      LetSoundOut();
    }
  }
  Release();
  return std::nullopt;
}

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
