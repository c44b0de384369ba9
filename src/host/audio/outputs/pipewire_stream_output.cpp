#include "host/audio/outputs/pipewire_stream_output.h"

#include <spa/param/audio/format-utils.h>

#include <algorithm>
#include <cstring>
#include <utility>

namespace wavfeed::host::audio {
namespace {

using Clock = PipeWireCore::Clock;

constexpr const char* STREAM_NAME = "wavfeed";
constexpr const char* MEDIA_ROLE = "Music";
// Cutting the sound never keeps the process long at its end.
constexpr std::chrono::milliseconds CUT_LIMIT{200};
// The largest quantum a graph runs at (clock.quantum-limit): the ring holds that much more than
// two buffers, so that a graph whose quantum is longer than a buffer can still take a whole one.
constexpr std::size_t MOST_QUANTUM_FRAMES = 8192;
constexpr std::size_t FORMAT_POD_BYTES = 1024;

}  // namespace

PipeWireStreamOutput::PipeWireStreamOutput(PipeWireCore& core, const StreamRequest& request,
                                           const std::string& nodeName)
    : core_(core),
      timing_(StreamTiming::For(request.rateHz, request.bufferBytes)),
      rateHz_(request.rateHz),
      ring_(2 * std::size_t{request.bufferBytes} +
            MOST_QUANTUM_FRAMES * StreamTiming::BYTES_PER_FRAME),
      silenceClock_(std::uint64_t{request.rateHz} * StreamTiming::BYTES_PER_FRAME),
      stallWatch_(Clock::now()),
      state_(PW_STREAM_STATE_UNCONNECTED) {
  const std::string mediaName = request.mediaName.empty() ? STREAM_NAME : request.mediaName;
  const std::string latency = std::to_string(timing_.guardBytes / StreamTiming::BYTES_PER_FRAME) +
                              "/" + std::to_string(request.rateHz);
  const std::string rate = "1/" + std::to_string(request.rateHz);
  pw_properties* properties = pw_properties_new(
      PW_KEY_MEDIA_TYPE, "Audio", PW_KEY_MEDIA_CATEGORY, "Playback", PW_KEY_MEDIA_ROLE, MEDIA_ROLE,
      PW_KEY_MEDIA_NAME, mediaName.c_str(), PW_KEY_APP_NAME, STREAM_NAME, PW_KEY_NODE_NAME,
      STREAM_NAME, PW_KEY_NODE_LATENCY, latency.c_str(), PW_KEY_NODE_RATE, rate.c_str(), nullptr);
  if (!nodeName.empty()) {
    pw_properties_set(properties, PW_KEY_TARGET_OBJECT, nodeName.c_str());
  }
  stream_ = pw_stream_new(core_.Core(), STREAM_NAME, properties);
  if (stream_ == nullptr) {
    failure_ = Failure::OutputFailed(
        std::string("sound output failed: the PipeWire server refused the stream: ") +
        std::strerror(errno));
    return;
  }
  static const pw_stream_events events = [] {
    pw_stream_events made{};
    made.version = PW_VERSION_STREAM_EVENTS;
    made.state_changed = &PipeWireStreamOutput::OnStateChanged;
    made.process = &PipeWireStreamOutput::OnProcess;
    return made;
  }();
  pw_stream_add_listener(stream_, &streamListener_, &events, this);

  std::uint8_t podBytes[FORMAT_POD_BYTES];
  spa_pod_builder builder{};
  spa_pod_builder_init(&builder, podBytes, sizeof podBytes);
  spa_audio_info_raw format{};
  format.format = SPA_AUDIO_FORMAT_S16_LE;
  format.rate = request.rateHz;
  format.channels = 2;
  format.position[0] = SPA_AUDIO_CHANNEL_FL;
  format.position[1] = SPA_AUDIO_CHANNEL_FR;
  const spa_pod* parameters[] = {
      spa_format_audio_raw_build(&builder, SPA_PARAM_EnumFormat, &format)};
  // The data thread takes the stream (RT_PROCESS): a cycle costs the thread that plays no
  // wake-up, and the loop it runs has nothing to hand to that thread.
  const auto flags = static_cast<pw_stream_flags>(
      PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS | PW_STREAM_FLAG_RT_PROCESS);
  const int connected =
      pw_stream_connect(stream_, PW_DIRECTION_OUTPUT, PW_ID_ANY, flags, parameters, 1);
  if (connected < 0) {
    failure_ = Failure::OutputFailed(
        std::string("sound output failed: the PipeWire server refused the stream: ") +
        std::strerror(-connected));
  }
}

PipeWireStreamOutput::~PipeWireStreamOutput() { Release(); }

void PipeWireStreamOutput::Release() {
  if (stream_ != nullptr) {
    spa_hook_remove(&streamListener_);
    pw_stream_destroy(stream_);
    stream_ = nullptr;
  }
}

void PipeWireStreamOutput::OnStateChanged(void* output, pw_stream_state, pw_stream_state state,
                                          const char* error) {
  auto* noted = static_cast<PipeWireStreamOutput*>(output);
  if (state == PW_STREAM_STATE_ERROR && noted->streamError_.empty()) {
    noted->streamError_ = error != nullptr && *error ? error : "the stream failed";
  }
  noted->state_ = state;
}

void PipeWireStreamOutput::OnProcess(void* output) {
  static_cast<PipeWireStreamOutput*>(output)->TakeQuantum();
}

// On the data thread, once a cycle: a quantum of the ring into the stream's buffer, silence for
// what the ring lacks.
void PipeWireStreamOutput::TakeQuantum() {
  pw_buffer* buffer = pw_stream_dequeue_buffer(stream_);
  if (buffer == nullptr) {
    return;
  }
  spa_data& data = buffer->buffer->datas[0];
  if (data.data == nullptr) {
    pw_stream_queue_buffer(stream_, buffer);
    return;
  }
  std::uint64_t quantumBytes =
      std::uint64_t{data.maxsize / StreamTiming::BYTES_PER_FRAME} * StreamTiming::BYTES_PER_FRAME;
  if (buffer->requested != 0) {
    quantumBytes = std::min(quantumBytes, buffer->requested * StreamTiming::BYTES_PER_FRAME);
  }
  // The graph ran without a stream stopped for silence, and one started again may come before
  // its next bytes, as a new stream does.
  const std::uint64_t stopsAndStarts = stopsAndStarts_;
  const bool stoppedOrStarted = stopsAndStarts % 2 == 1 || stopsAndStarts != stopsAndStartsSeen_;
  stopsAndStartsSeen_ = stopsAndStarts;
  if (stoppedOrStarted) {
    cycleTicks_ = 0;
  }
  const bool wentBy = CyclesWentBy(quantumBytes / StreamTiming::BYTES_PER_FRAME);
  auto* into = static_cast<std::uint8_t*>(data.data);
  const std::size_t taken = ring_.Read({into, quantumBytes});
  std::memset(into + taken, 0, quantumBytes - taken);
  // Before the first bytes and after the driver stopped handing buffers on, silence is how the
  // stream starts and ends, not an underrun.
  const bool playing = ring_.ReadBytes() > taken && !interruptRequested_ && !stoppedOrStarted;
  const bool shortOfSound = playing && taken < quantumBytes;
  if ((shortOfSound && !dry_) || (playing && wentBy)) {
    ++underruns_;
  }
  dry_ = shortOfSound;
  data.chunk->offset = 0;
  data.chunk->stride = StreamTiming::BYTES_PER_FRAME;
  data.chunk->size = static_cast<std::uint32_t>(quantumBytes);
  pw_stream_queue_buffer(stream_, buffer);
  quantumBytes_ = quantumBytes;
  ++cycles_;
  WakeThePlayerIfDue(quantumBytes);
}

// Whether the graph's clock moved on by more than half a quantum more than one cycle's since the
// last cycle: cycles went by that played none of the stream.
bool PipeWireStreamOutput::CyclesWentBy(std::uint64_t quantumFrames) {
  pw_time time{};
  if (pw_stream_get_time_n(stream_, &time, sizeof time) != 0 || time.rate.denom == 0) {
    return false;
  }
  const std::uint64_t lastTicks = std::exchange(cycleTicks_, time.ticks);
  if (lastTicks == 0 || time.ticks <= lastTicks) {
    return false;
  }
  const std::uint64_t elapsedFrames =
      (time.ticks - lastTicks) * rateHz_ * time.rate.num / time.rate.denom;
  return elapsedFrames > quantumFrames + quantumFrames / 2;
}

void PipeWireStreamOutput::WakeThePlayerIfDue(std::uint64_t quantumBytes) {
  std::uint64_t wakeAt = wakeAtFillBytes_.load();
  if (wakeAt == NO_WAKE) {
    return;
  }
  const std::uint64_t fill = ring_.FillBytes();
  const bool due = wakeAt == BELOW_A_QUANTUM ? fill < quantumBytes : fill <= wakeAt;
  if (due && wakeAtFillBytes_.compare_exchange_strong(wakeAt, NO_WAKE)) {
    core_.Wake().Raise();
  }
}

// True when the stream can take no more, with failure_ saying why.
bool PipeWireStreamOutput::Failed() {
  if (failure_) {
    return true;
  }
  const char* lost = streaming_ ? "sound output lost: " : "sound output failed: ";
  if (core_.LostReason()) {
    failure_ = Failure::OutputFailed(lost + *core_.LostReason());
  } else if (state_ == PW_STREAM_STATE_ERROR) {
    failure_ = Failure::OutputFailed(lost + streamError_);
  } else if (streaming_ && state_ == PW_STREAM_STATE_UNCONNECTED) {
    failure_ = Failure::OutputFailed(std::string(lost) + "the server ended the stream");
  }
  return failure_.has_value();
}

// The limit counts the process's own running time, as the stall watch does while playing.
bool PipeWireStreamOutput::AwaitStreaming() {
  auto settled = [&] {
    return interruptRequested_ || Failed() || state_ == PW_STREAM_STATE_STREAMING;
  };
  StallWatch readyWatch(Clock::now(), STREAM_READY_LIMIT);
  while (!settled() && !readyWatch.Stalled()) {
    core_.RunUntil(settled, readyWatch.NextLook(Clock::now()));
    readyWatch.Look(Clock::now());
  }
  if (Failed() || interruptRequested_) {
    return false;
  }
  if (state_ != PW_STREAM_STATE_STREAMING) {
    failure_ = Failure::OutputFailed(
        "sound output failed: the PipeWire server did not link the stream to a sink within " +
        std::to_string(STREAM_READY_LIMIT.count()) + " s");
    return false;
  }
  streaming_ = true;
  stallWatch_.NoteProgress(Clock::now());
  return true;
}

// After each wait while playing: a server whose graph has not cycled for the stall limit (frozen,
// or its sink suspended) has stalled; the stream would wait for it for ever.
void PipeWireStreamOutput::WatchTheServer() {
  const Clock::time_point now = Clock::now();
  const std::uint64_t cycles = cycles_;
  if (cycles != cyclesSeen_) {
    cyclesSeen_ = cycles;
    stallWatch_.NoteProgress(now);
  }
  stallWatch_.Look(now);
  if (stallWatch_.Stalled()) {
    failure_ = stallWatch_.StallFailure("the sound server");
  }
}

std::optional<Failure> PipeWireStreamOutput::Play(std::span<const std::uint8_t> frames) {
  if (stopped_ && !interruptRequested_ && !Failed()) {
    StartStream();
  }
  std::optional<Failure> failure = Hand(frames);
  dataEndBytes_ = handedBytes_;
  return failure;
}

// Until the sound before it has been taken, the silence goes through the stream as sound does,
// carrying its tail; from then on the clock paces it, from when what the ring holds would have
// run out.
std::optional<Failure> PipeWireStreamOutput::PlaySilence(std::span<const std::uint8_t> frames) {
  if (interruptRequested_ || Failed()) {
    return failure_;
  }
  if (!stopped_) {
    if (!streaming_ || !SoundTaken()) {
      return Hand(frames);
    }
    StopStream();
  }
  core_.RunUntil([&] { return interruptRequested_ || Failed(); },
                 silenceClock_.Hand(frames.size()));
  return failure_;
}

// Whether a cycle after the one that took the last of the program's data has come: the sink has
// then had all of it, and plays it out whatever comes after.
bool PipeWireStreamOutput::SoundTaken() const {
  return ring_.ReadBytes() >= dataEndBytes_ + std::max<std::uint64_t>(quantumBytes_, 1);
}

void PipeWireStreamOutput::StopStream() {
  stopped_ = true;
  ++stopsAndStarts_;
  pw_stream_set_active(stream_, false);
  silenceClock_.Start(Clock::now() + silenceClock_.DurationOf(ring_.FillBytes()));
}

// The server owes the stream no progress while it was stopped: the stall watch counts afresh.
void PipeWireStreamOutput::StartStream() {
  stopped_ = false;
  ++stopsAndStarts_;
  pw_stream_set_active(stream_, true);
  stallWatch_.NoteProgress(Clock::now());
}

// Returns once the ring holds less than the quantum a cycle takes: the sink then plays what the
// last cycle took, and the rest waits for the next buffer.
std::optional<Failure> PipeWireStreamOutput::Hand(std::span<const std::uint8_t> frames) {
  if (interruptRequested_ || Failed() || (!streaming_ && !AwaitStreaming())) {
    return failure_;
  }
  if (HoldsSound(frames)) {
    soundEndBytes_ = handedBytes_ + frames.size();
  }
  std::size_t handed = 0;
  auto handedAndTaken = [&] {
    if (interruptRequested_ || Failed()) {
      return true;
    }
    handed += ring_.Write(frames.subspan(handed));
    const std::size_t left = frames.size() - handed;
    // Armed before the ring is looked at, so that a cycle in between still wakes this thread.
    wakeAtFillBytes_ = left > 0 ? ring_.CapacityBytes() - left : BELOW_A_QUANTUM;
    return left == 0 && ring_.FillBytes() < std::max<std::uint64_t>(quantumBytes_, 1);
  };
  while (!handedAndTaken()) {
    core_.RunUntil(handedAndTaken, stallWatch_.NextLook(Clock::now()));
    WatchTheServer();
  }
  wakeAtFillBytes_ = NO_WAKE;
  handedBytes_ += handed;
  return failure_;
}

void PipeWireStreamOutput::Interrupt() {
  interruptRequested_ = true;
  core_.Wake().Raise();
}

// The drain ends when the cycle after the one that took the last sound has come, so that the sink
// has played that quantum, and the graph's delay to the device after it.
void PipeWireStreamOutput::LetSoundOut() {
  const Clock::time_point giveUpAt = Clock::now() + StreamTiming::DRAIN_LIMIT;
  std::optional<std::uint64_t> cyclesAtLastSound;
  auto lastSoundPlayed = [&] {
    if (Failed()) {
      return true;
    }
    if (!cyclesAtLastSound) {
      wakeAtFillBytes_ = handedBytes_ - soundEndBytes_;
      if (ring_.ReadBytes() < soundEndBytes_) {
        return false;
      }
      cyclesAtLastSound = cycles_.load();
    }
    // Woken by the next cycle, whatever it takes: silence may follow the last sound.
    const std::uint64_t fill = ring_.FillBytes();
    wakeAtFillBytes_ = fill > 0 ? fill - 1 : BELOW_A_QUANTUM;
    return cycles_ > *cyclesAtLastSound;
  };
  core_.RunUntil(lastSoundPlayed, giveUpAt);
  wakeAtFillBytes_ = NO_WAKE;
  pw_time time{};
  if (!Failed() && pw_stream_get_time_n(stream_, &time, sizeof time) == 0 && time.delay > 0 &&
      time.rate.denom != 0) {
    const auto delay =
        std::chrono::microseconds(time.delay * 1'000'000 * time.rate.num / time.rate.denom);
    core_.RunUntil([&] { return Failed(); }, std::min(giveUpAt, Clock::now() + delay));
  }
}

// Flushed, the stream drops what it holds; disconnected, the server takes it out of the graph,
// which the round trip waits for.
void PipeWireStreamOutput::Cut() {
  pw_stream_flush(stream_, false);
  pw_stream_disconnect(stream_);
  core_.RoundTrip(Clock::now() + CUT_LIMIT);
}

// A stream stopped for silence has let all its sound out, and has nothing to cut.
std::optional<Failure> PipeWireStreamOutput::Finish(bool letSoundOut) {
  if (stream_ != nullptr && streaming_ && !stopped_ && !Failed()) {
    if (!letSoundOut) {
      Cut();
    } else if (soundEndBytes_ > 0) {
      LetSoundOut();
    }
  }
  Release();
  return std::nullopt;
}

}  // namespace wavfeed::host::audio
