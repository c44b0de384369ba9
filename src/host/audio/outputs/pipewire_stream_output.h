#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>

#include "host/audio/outputs/audio_output.h"
#include "host/audio/outputs/pace_clock.h"
#include "host/audio/outputs/pipewire_core.h"
#include "host/audio/outputs/pipewire_ring.h"
#include "host/audio/outputs/sound_system.h"
#include "host/audio/outputs/stall_watch.h"
#include "host/audio/outputs/stream_timing.h"

namespace wavfeed::host::audio {

// One playback stream of a PipeWire connection, at the file's rate, s16le, two channels, named
// for the desktop's mixer (application "wavfeed", media name, role "Music").
//
// PipeWire's data thread, woken by the server once a cycle of its graph, takes one quantum of
// the stream a cycle from a ring (PipeWireRing) that Play fills; the stream asks for a quantum of
// the guard (node.latency), so that the sink holds the guard. Play hands the whole buffer to the
// ring at once and sleeps, without a wake-up per cycle, until the data thread wakes it on the
// cycle after which the ring can no longer fill a quantum on its own: the server has then taken
// all but that rest of the buffer, and the sink plays its last quantum, about the guard, while the
// next buffer goes out. A cycle that finds less than a quantum in the ring while the driver still
// hands buffers on is an underrun as heard: the rest of that quantum is silence; so are cycles
// the graph ran without the stream (its process stopped or starved), told by the graph's clock.
//
// The driver's own silence goes through the stream until the sink has taken all sound handed
// before it and a quantum more; then the stream is stopped (inactive, the graph no longer runs
// it) and the silence paced by the clock, until the next Play starts it again. The stopped time
// and the first cycle after it are no underrun.
//
// Threads: Play, Finish and the loop (PipeWireCore) on the thread that plays, as AudioOutput
// says; the ring's reading, the cycle count and the underrun count on PipeWire's data thread.
class PipeWireStreamOutput final : public AudioOutput {
 public:
  // The first answer of the server, and the session manager's link of the stream to a sink.
  static constexpr std::chrono::seconds STREAM_READY_LIMIT{5};

  // nodeName: the target node (target.object); empty for the session manager's choice.
  PipeWireStreamOutput(PipeWireCore& core, const StreamRequest& request,
                       const std::string& nodeName);
  ~PipeWireStreamOutput() override;
  PipeWireStreamOutput(const PipeWireStreamOutput&) = delete;
  PipeWireStreamOutput& operator=(const PipeWireStreamOutput&) = delete;

  std::optional<Failure> Play(std::span<const std::uint8_t> frames) override;
  std::optional<Failure> PlaySilence(std::span<const std::uint8_t> frames) override;
  void Interrupt() override;
  std::optional<Failure> Finish(bool letSoundOut) override;
  std::uint64_t DeviceUnderruns() const override { return underruns_.load(); }

 private:
  // What wakeAtFillBytes_ holds when Play waits for no fill, and when it waits for less than the
  // quantum the last cycle took.
  static constexpr std::uint64_t NO_WAKE = UINT64_MAX;
  static constexpr std::uint64_t BELOW_A_QUANTUM = UINT64_MAX - 1;

  static void OnProcess(void* output);
  static void OnStateChanged(void* output, pw_stream_state old, pw_stream_state state,
                             const char* error);
  void TakeQuantum();
  bool CyclesWentBy(std::uint64_t quantumFrames);
  void WakeThePlayerIfDue(std::uint64_t quantumBytes);
  bool AwaitStreaming();
  bool Failed();
  void WatchTheServer();
  std::optional<Failure> Hand(std::span<const std::uint8_t> frames);
  bool SoundTaken() const;
  void StopStream();
  void StartStream();
  void LetSoundOut();
  void Cut();
  void Release();

  PipeWireCore& core_;
  const StreamTiming timing_;
  const std::uint32_t rateHz_;
  PipeWireRing ring_;
  pw_stream* stream_ = nullptr;
  spa_hook streamListener_{};
  std::optional<Failure> failure_;

  // --- the thread that runs the loop: the one that plays, then the unloading one
  bool streaming_ = false;  // the stream has been linked and started
  std::string streamError_;
  std::uint64_t handedBytes_ = 0;
  std::uint64_t soundEndBytes_ = 0;  // where the last frames that were not silence end
  std::uint64_t dataEndBytes_ = 0;   // where the last buffer of the program's data ends
  bool stopped_ = false;             // stopped for the driver's silence
  PaceClock silenceClock_;
  StallWatch stallWatch_;
  std::uint64_t cyclesSeen_ = 0;

  // --- the loop's callbacks write the state; the data thread reads nothing of it
  std::atomic<int> state_;

  // --- the data thread writes, the thread that plays reads
  std::atomic<std::uint64_t> cycles_{0};
  std::atomic<std::uint64_t> quantumBytes_{0};  // what the last cycle took
  std::atomic<std::uint64_t> underruns_{0};
  // --- the data thread's alone
  bool dry_ = false;              // the last cycle found the ring short
  std::uint64_t cycleTicks_ = 0;  // the graph's clock at the last cycle, 0 before the first
  std::uint64_t stopsAndStartsSeen_ = 0;

  // --- the thread that plays writes, the data thread reads: raised at each stop and each start
  // of the stream for the driver's silence, odd while it is stopped
  std::atomic<std::uint64_t> stopsAndStarts_{0};

  // --- the thread that plays writes, the data thread reads and clears
  std::atomic<std::uint64_t> wakeAtFillBytes_{NO_WAKE};

  // --- any thread
  std::atomic<bool> interruptRequested_{false};
};

}  // namespace wavfeed::host::audio
