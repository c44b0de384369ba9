#include "host/audio/outputs/pulse_stream_output.h"

#include <pulse/pulseaudio.h>

#include <algorithm>

#include "host/audio/outputs/pulse_completion.h"

namespace wavfeed::host::audio {
namespace {

using Clock = PulseConnection::Clock;

constexpr const char* MEDIA_ROLE = "music";
// Cutting the sound never keeps the process long at its end.
constexpr std::chrono::milliseconds CUT_LIMIT{200};
// The server's first answer to a new stream; a server that takes longer is taken as gone.
constexpr std::chrono::seconds STREAM_READY_LIMIT{5};
// A server that has shown no progress this long is asked where it stands in the stream: at a
// low rate a buffer lasts longer than the stall limit, and its requests come as seldom.
constexpr std::chrono::seconds POSITION_QUERY_AFTER{1};
// While playing, the server is asked where it stands this seldom, or once a buffer where buffers
// are longer: its sink's clock keeps the rate so closely that a word carries for several buffers.
// Each question costs the server a round trip between its threads, and the client a message.
constexpr std::chrono::milliseconds POSITION_ASKED_EVERY{500};
// The most a moment reckoned from the server's word may be early and still count as come, at
// most an eighth of the guard.
constexpr std::chrono::microseconds TOLERANCE_LIMIT{1000};

std::string MediaName(const std::string& name) {
  if (name.empty()) {
    return PulseConnection::APPLICATION_NAME;
  }
  char* filtered = pa_utf8_filter(name.c_str());
  std::string valid = filtered != nullptr ? filtered : PulseConnection::APPLICATION_NAME;
  pa_xfree(filtered);
  return valid;
}

Failure RefusedStream(const PulseConnection& connection) {
  return Failure::OutputFailed("sound output failed: the PulseAudio server refused the stream: " +
                               connection.LastError());
}

}  // namespace

PulseStreamOutput::PulseStreamOutput(PulseConnection& connection, const StreamRequest& request,
                                     const std::string& sinkName)
    : connection_(connection),
      bytesPerSecond_(static_cast<std::uint64_t>(request.rateHz) * StreamTiming::BYTES_PER_FRAME),
      linkAllowanceBytes_(StreamTiming::LinkAllowanceBytes(request.rateHz, request.bufferBytes,
                                                           connection.LinkRoundTrip())),
      hold_(StreamTiming::ServerHoldFor(request.rateHz, request.bufferBytes,
                                        connection.LinkRoundTrip())),
      tolerance_(std::min<Clock::duration>(
          TOLERANCE_LIMIT, StreamTiming::For(request.rateHz, request.bufferBytes).guard / 8)),
      reckonLimit_(2 * std::max<Clock::duration>(
                           POSITION_ASKED_EVERY,
                           std::chrono::microseconds(std::uint64_t{request.bufferBytes} *
                                                     1'000'000 / bytesPerSecond_)) +
                   StreamTiming::For(request.rateHz, request.bufferBytes).guard),
      startReckonLimit_(StreamTiming::For(request.rateHz, request.bufferBytes).guard),
      silenceClock_(bytesPerSecond_),
      position_(bytesPerSecond_, Clock::now(), startReckonLimit_),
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
    failure_ = RefusedStream(connection_);
    return;
  }
  pa_stream_set_underflow_callback(stream_, &PulseStreamOutput::NoteUnderflow, this);
  pa_stream_set_write_callback(stream_, &PulseStreamOutput::NoteRequest, this);
  pa_stream_set_started_callback(stream_, &PulseStreamOutput::NoteStarted, this);
  // Without PA_STREAM_ADJUST_LATENCY the server sets the sink's latency to tlength - 2 x minreq:
  // the hold's. The server asks for more once a buffer (minreq); the buffers are written whole
  // whatever it asked, as libpulse allows up to maxlength, so its requests pace nothing and only
  // show that it takes the stream.
  // The stream starts corked, and plays once it holds what a paced Play leaves it (Uncork): a
  // sink that rewinds takes a new stream in at once, mixing it as far ahead as it had mixed
  // before (an idle sink, far), and would find the first buffer alone too short.
  // prebuf of one frame starts it again after an underrun at once with the next buffer, without
  // losing any of it.
  pa_buffer_attr attributes{};
  attributes.maxlength = static_cast<std::uint32_t>(-1);
  attributes.tlength = hold_.sinkLatencyBytes + 2 * request.bufferBytes;
  attributes.minreq = request.bufferBytes;
  attributes.prebuf = StreamTiming::BYTES_PER_FRAME;
  attributes.fragsize = static_cast<std::uint32_t>(-1);
  if (pa_stream_connect_playback(stream_, sinkName.empty() ? nullptr : sinkName.c_str(),
                                 &attributes, PA_STREAM_START_CORKED, nullptr, nullptr) < 0) {
    failure_ = RefusedStream(connection_);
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
    pa_stream_set_started_callback(stream_, nullptr, nullptr);
    pa_stream_disconnect(stream_);
    pa_stream_unref(stream_);
    stream_ = nullptr;
  }
}

// Once the driver stopped handing buffers on, the stream runs out as it must: no underrun. Nor
// is it one when the stream was stopped for silence (a rewinding sink tells of the flush so).
void PulseStreamOutput::NoteUnderflow(pa_stream*, void* output) {
  auto* noted = static_cast<PulseStreamOutput*>(output);
  if (!noted->interruptRequested_ && !noted->stopped_) {
    ++noted->underflows_;
  }
}

void PulseStreamOutput::NoteRequest(pa_stream*, std::size_t, void* output) {
  static_cast<PulseStreamOutput*>(output)->stallWatch_.NoteProgress(Clock::now());
}

// What is heard is what the server has read of the stream, less what its sink holds of it, at
// the moment the server answered: its clock is this host's for a local server (libpulse's
// timestamp), kept within the time the question was out. Before the sink takes the stream in
// (reads any of it), the word tells when it will (an idle sink may still hold a long block of
// silence); a sink that takes it in sooner (rewinding that block) says so (NoteStarted).
void PulseStreamOutput::NotePosition(pa_stream* stream, int success, void* output) {
  auto* noted = static_cast<PulseStreamOutput*>(output);
  const pa_timing_info* timing = success != 0 ? pa_stream_get_timing_info(stream) : nullptr;
  if (timing == nullptr || timing->read_index_corrupt != 0) {
    return;
  }
  const Clock::time_point now = Clock::now();
  if (timing->read_index > noted->readIndexSeen_) {
    noted->readIndexSeen_ = timing->read_index;
    noted->stallWatch_.NoteProgress(now);
  }
  const auto sinkHeldBytes =
      static_cast<std::int64_t>(timing->sink_usec * noted->bytesPerSecond_ / 1'000'000);
  const Clock::time_point answeredAt = std::clamp<Clock::time_point>(
      now - std::chrono::microseconds(pa_timeval_age(&timing->timestamp)), noted->positionAskedAt_,
      now);
  noted->position_.Note(timing->read_index - sinkHeldBytes, answeredAt, noted->reckonLimit_);
  noted->sinkTakesStream_ =
      noted->sinkTakesStream_ || timing->read_index > static_cast<std::int64_t>(noted->startBytes_);
  ++noted->positionsNoted_;
}

void PulseStreamOutput::NoteStarted(pa_stream*, void* output) {
  static_cast<PulseStreamOutput*>(output)->sinkTakesStream_ = true;
}

void PulseStreamOutput::AskPosition() {
  if (positionQuery_ != nullptr) {
    if (pa_operation_get_state(positionQuery_) == PA_OPERATION_RUNNING) {
      return;  // unanswered yet: one question at a time
    }
    pa_operation_unref(positionQuery_);
  }
  positionAskedAt_ = Clock::now();
  positionQuery_ = pa_stream_update_timing_info(stream_, &PulseStreamOutput::NotePosition, this);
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
  stallWatch_.NoteProgress(Clock::now());
  return true;
}

// After each wait while playing: a server that has taken nothing for the stall limit has
// stalled, frozen or gone quiet over the network; libpulse would wait for it for ever.
void PulseStreamOutput::WatchTheServer() {
  stallWatch_.Look(Clock::now());
  if (stallWatch_.Stalled()) {
    failure_ = stallWatch_.StallFailure("the sound server");
  } else if (stallWatch_.Quiet() >= POSITION_QUERY_AFTER) {
    AskPosition();
  }
}

void PulseStreamOutput::Write(std::span<const std::uint8_t> frames) {
  const int error =
      pa_stream_write(stream_, frames.data(), frames.size(), nullptr, 0, PA_SEEK_RELATIVE);
  if (error < 0) {
    failure_ = Failure::OutputFailed(std::string("sound output lost: ") + pa_strerror(error));
    return;
  }
  writtenBytes_ += frames.size();
}

// Each word of the server's moves the moment, so a wait that it ends begins again. The wait
// goes no further than the last word may be reckoned on (twice the time between two words and
// the guard past it: a word is taken in when the wait after the one asking for it ends); from there
// the next word is asked for and waited for as it comes, so that a server that has gone quiet is
// not taken to play on. Until the sink takes the stream in, the server is heard as it speaks, and
// asked again once the sink has.
void PulseStreamOutput::AwaitHeard(std::int64_t bytes) {
  while (!interruptRequested_ && !Failed() &&
         position_.HeardAt(Clock::now() + tolerance_) < bytes) {
    const Clock::time_point now = Clock::now();
    const Clock::time_point reckonedUntil = position_.ReckonedUntil();
    const bool reckoned = now < reckonedUntil;
    const Clock::time_point wakeAt =
        stallWatch_.NextLook(now, reckoned ? std::min(position_.WhenHeard(bytes), reckonedUntil)
                                           : Clock::time_point::max());
    if (reckoned && sinkTakesStream_ && connection_.ServerIsLocal()) {
      connection_.SleepThenRunPending(wakeAt);
    } else {
      if (!reckoned) {
        AskPosition();
      }
      // A local server's word ends the wait only when it was waited for.
      const bool untilWord = !reckoned || !connection_.ServerIsLocal();
      const std::uint64_t noted = positionsNoted_;
      const bool taken = sinkTakesStream_;
      connection_.RunUntil(
          [&] {
            return (untilWord && positionsNoted_ != noted) || sinkTakesStream_ != taken ||
                   interruptRequested_;
          },
          wakeAt);
      if (sinkTakesStream_ != taken) {
        // What was told before of the sink's start no longer holds: its word now, as it comes.
        AskPosition();
        const std::uint64_t askedNoted = positionsNoted_;
        connection_.RunUntil([&] { return positionsNoted_ != askedNoted || interruptRequested_; },
                             stallWatch_.NextLook(Clock::now()));
      }
    }
    WatchTheServer();
  }
}

// After a stop the stream starts again as it did at first: corked until it holds what a paced
// Play leaves it, the server's word awaited anew, and the stall watch counting afresh.
std::optional<Failure> PulseStreamOutput::Play(std::span<const std::uint8_t> frames) {
  if (stopped_ && !interruptRequested_ && !Failed()) {
    stopped_ = false;
    sinkTakesStream_ = false;
    stallWatch_.NoteProgress(Clock::now());
  }
  std::optional<Failure> failure = Hand(frames);
  dataEndBytes_ = writtenBytes_;
  return failure;
}

std::optional<Failure> PulseStreamOutput::Hand(std::span<const std::uint8_t> frames) {
  if (interruptRequested_ || Failed() || (!ready_ && !AwaitReady())) {
    return failure_;
  }
  if (HoldsSound(frames)) {
    soundEndBytes_ = writtenBytes_ + frames.size();
  }
  Write(frames);
  if (writtenBytes_ - startBytes_ >= hold_.heldBytes) {
    Uncork();
  }
  AwaitHeard(static_cast<std::int64_t>(writtenBytes_) - hold_.heldBytes);
  // Sent with the next buffer and answered while the thread sleeps towards its moment.
  if (!failure_ && !interruptRequested_ &&
      Clock::now() - positionAskedAt_ >= POSITION_ASKED_EVERY - tolerance_) {
    AskPosition();
  }
  return failure_;
}

void PulseStreamOutput::Interrupt() {
  interruptRequested_ = true;
  connection_.Wake().Raise();
}

// The drain ends when the server has read the last byte; its sink plays the rest of its latency
// after.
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
                         std::min(giveUpAt, Clock::now() + hold_.sinkLatency));
  }
}

// Its start, at first and after a stop for silence: it plays from the moment the server takes
// the word.
void PulseStreamOutput::Uncork() {
  if (!corked_) {
    return;
  }
  corked_ = false;
  if (pa_operation* operation = pa_stream_cork(stream_, 0, nullptr, nullptr)) {
    pa_operation_unref(operation);
  }
  position_.Note(static_cast<std::int64_t>(startBytes_), Clock::now(), startReckonLimit_);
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

// Sound is left to be heard unless the server's last word showed all of it heard; a stream
// stopped for silence has let all its sound out, and has nothing to cut.
std::optional<Failure> PulseStreamOutput::Finish(bool letSoundOut) {
  if (stream_ != nullptr && ready_ && !stopped_ && !Failed()) {
    if (!letSoundOut) {
      Cut();
    } else if (static_cast<std::int64_t>(soundEndBytes_) > position_.HeardAtLastWord()) {
      Uncork();
      LetSoundOut();
    }
  }
  Release();
  return std::nullopt;
}

}  // namespace wavfeed::host::audio
