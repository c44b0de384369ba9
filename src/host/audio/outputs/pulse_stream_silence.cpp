// The PulseAudio stream's stop for the driver's own silence (pulse_stream_output.h).

#include <pulse/pulseaudio.h>

#include <cstdlib>

#include "host/audio/outputs/pulse_completion.h"
#include "host/audio/outputs/pulse_stream_output.h"

namespace wavfeed::host::audio {

// Until the sound before it is heard, the silence goes to the server as sound does, carrying its
// tail; from then on the clock paces it, from when the server would have played it.
std::optional<Failure> PulseStreamOutput::PlaySilence(std::span<const std::uint8_t> frames) {
  if (interruptRequested_ || Failed()) {
    return failure_;
  }
  if (!stopped_) {
    if (corked_ || position_.HeardAt(Clock::now()) < static_cast<std::int64_t>(dataEndBytes_)) {
      return Hand(frames);
    }
    StopStream();
  }
  connection_.RunUntil([&] { return interruptRequested_ || Failed(); },
                       silenceClock_.Hand(frames.size()));
  return failure_;
}

// The clock counts on from where a paced Play of the stream would have returned. The server's
// index is learnt once the flush is done: the flushed bytes were never read, and what is written
// next follows what was.
void PulseStreamOutput::StopStream() {
  const Clock::time_point now = Clock::now();
  const std::int64_t aheadBytes =
      static_cast<std::int64_t>(writtenBytes_) - hold_.heldBytes - position_.HeardAt(now);
  const Clock::duration ahead =
      silenceClock_.DurationOf(static_cast<std::uint64_t>(std::abs(aheadBytes)));
  silenceClock_.Start(aheadBytes >= 0 ? now + ahead : now - ahead);
  stopped_ = true;
  corked_ = true;
  if (positionQuery_ != nullptr) {
    pa_operation_cancel(positionQuery_);
    pa_operation_unref(positionQuery_);
    positionQuery_ = nullptr;
  }
  AwaitStopped(pa_stream_cork(stream_, 1, nullptr, nullptr),
               pa_stream_flush(stream_, nullptr, nullptr));
}

// The server answers in order: its timing after the flush is the stopped stream's. A server that
// does not answer is watched as one that takes no sound.
void PulseStreamOutput::AwaitStopped(pa_operation* corking, pa_operation* flushing) {
  Completion timed;
  pa_operation* timing = pa_stream_update_timing_info(stream_, &NoteCompletion, &timed);
  stallWatch_.NoteProgress(Clock::now());
  while (!timed.done && !interruptRequested_ && !Failed()) {
    connection_.RunUntil([&] { return timed.done || interruptRequested_ || !connection_.IsUp(); },
                         stallWatch_.NextLook(Clock::now()));
    stallWatch_.Look(Clock::now());
    if (stallWatch_.Stalled()) {
      failure_ = stallWatch_.StallFailure("the sound server");
    }
  }
  if (timing != nullptr && !timed.done) {
    pa_operation_cancel(timing);  // its answer would find timed gone
  }
  for (pa_operation* operation : {corking, flushing, timing}) {
    if (operation != nullptr) {
      pa_operation_unref(operation);
    }
  }
  const pa_timing_info* info = timed.succeeded ? pa_stream_get_timing_info(stream_) : nullptr;
  if (info != nullptr && info->write_index_corrupt == 0) {
    writtenBytes_ = static_cast<std::uint64_t>(info->write_index);
  } else if (info != nullptr && info->read_index_corrupt == 0) {
    writtenBytes_ = static_cast<std::uint64_t>(info->read_index);  // where a flush leaves it
  }
  startBytes_ = writtenBytes_;
  position_.Note(static_cast<std::int64_t>(startBytes_), Clock::now(), Clock::duration::zero());
}

}  // namespace wavfeed::host::audio
