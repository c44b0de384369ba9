#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

#include "host/audio/driver/driver_settings.h"
#include "host/audio/driver/playback_report.h"
#include "host/audio/outputs/audio_output.h"
#include "host/machine/address_space.h"
#include "host/machine/wake_event.h"

namespace wavfeed::host::audio {

// One of the two buffers: its number (what the buffer-number byte says to name it) and where it
// lies.
struct BufferPlace {
  std::uint8_t number;
  std::uint32_t linear;
  std::uint32_t bytes;
};

struct PlaybackLayout {
  std::array<BufferPlace, 2> buffers;  // buffer 1, buffer 2: the playing order
  std::uint32_t statusByteLinear;      // the buffer-number byte
};

// The driver's playback from the start call to the stop call, run on the driver thread. Like a
// sound card's two-half DMA it plays buffer 1, then 2, then 1 ..., and once it has finished with
// buffer N (the output has played it) it fills buffer N with zeros and then sets the
// buffer-number byte to N: buffer N may be refilled now, while the other one plays. Zeroing
// first means that a buffer the program did not refill in time plays as silence, never as the
// sound it held before.
//
// An output that fails ends the playback at once: the buffer it failed on is not flipped, nor is
// any after it, so that the program sees the driver stop.
//
// Realtime: the output's Play sets the pace of the flips, so it must be a paced one. Lockstep:
// the driver does not flip the byte again before the program has refilled the buffer that the
// byte names, waiting at most LOCKSTEP_REFILL_LIMIT, and then goes on, so that a program that
// missed a change is not stuck.
class Playback {
 public:
  using Clock = AddressSpace::Clock;
  static constexpr std::chrono::seconds LOCKSTEP_REFILL_LIMIT{1};

  // output may be null: the buffers then move through without sound. record says whether the
  // tally keeps each refill's latency. Watches both buffers in memory, so that it learns when
  // the program writes them. Throws std::system_error when no
  // descriptor can be had for the watches or the stop, std::bad_alloc without memory.
  Playback(AddressSpace& memory, const PlaybackLayout& layout, Pace pace, AudioOutput* output,
           Clock::time_point startedAt, RefillRecord record);
  Playback(const Playback&) = delete;
  Playback& operator=(const Playback&) = delete;

  // The driver thread: plays until RequestStop or until the output fails, and then returns the
  // failure. After either the byte is not flipped again.
  std::optional<Failure> Run();
  // Any thread: ends Run soon, interrupting the output.
  void RequestStop();
  // Any thread: in lockstep, whether the driver has played all it was given and waits for a
  // refill that has not come, so that nothing more can happen before the program acts.
  bool PlayedOut() const;
  // Read only after Run has returned.
  const PlaybackTally& Tally() const { return tally_; }

 private:
  // What the driver thread knows of one buffer.
  struct Track {
    BufferPlace place;
    AddressSpace::WatchId watch;
    bool freed = false;  // flipped at least once; before that it holds the program's first fill
    std::uint64_t writesWhenFreed = 0;
    std::uint64_t writesAtSnapshot = 0;
    Clock::time_point flippedAt;
    bool refillNoted = false;  // the refill answering the last flip has been counted
  };

  bool TakeSnapshot(Track& track);
  void NoteRefill(Track& track);
  void NoteLateRefill(Track& track);
  void Free(Track& track);
  bool WaitForRefill(const Track& track);
  void Flip(Track& track);

  AddressSpace& memory_;
  const std::uint32_t statusByteLinear_;
  const Pace pace_;
  AudioOutput* const output_;
  const Clock::time_point startedAt_;

  // --- driver thread only while Run runs
  std::array<Track, 2> tracks_;
  std::vector<std::uint8_t> snapshot_;
  PlaybackTally tally_;

  // --- any thread
  std::atomic<bool> stopRequested_{false};
  WakeEvent stopWake_;  // raised with stopRequested_, so that a wait for a refill ends

  // --- protected by awaitedLock_: the refill the lockstep driver thread waits for, if any
  mutable std::mutex awaitedLock_;
  std::optional<AddressSpace::WatchId> awaitedWatch_;
  std::uint64_t awaitedWritesWhenFreed_ = 0;
};

}  // namespace wavfeed::host::audio
