#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "host/audio/outputs/audio_output.h"
#include "host/audio/resident/driver_settings.h"
#include "host/audio/resident/playback_report.h"
#include "host/machine/address_space.h"
#include "host/machine/wake_event.h"

namespace wavfeed::host::audio {

struct SettingEntry;  // see setting_table.h

// The setting of the pace the playback keeps.
SettingEntry PaceSetting();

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

// The driver's playback from the start call to the stop call, a step a buffer (shared_steps.h:
// on the program's thread while it waits, else on the driver thread). Like a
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
// byte names, however long the program takes (a render on a loaded machine may stall for
// seconds), unless the program shows that it will not: it waits for the byte to change with the
// buffer not refilled (NoteProgramWaits). The buffer then plays as silence.
class Playback {
 public:
  using Clock = AddressSpace::Clock;

  // output may be null: the buffers then move through without sound. record says whether the
  // tally keeps each refill's latency. playedOut, when given, is told on the stepping thread
  // each time a lockstep step begins to wait for a refill that has not come (PlayedOut is true
  // from then until the wait ends). Watches both buffers in memory, so that it
  // learns when the program writes them. Throws std::system_error when no descriptor can be had
  // for the watches or the stop, std::bad_alloc without memory.
  Playback(AddressSpace& memory, const PlaybackLayout& layout, Pace pace, AudioOutput* output,
           Clock::time_point startedAt, RefillRecord record, std::function<void()> playedOut = {});
  Playback(const Playback&) = delete;
  Playback& operator=(const Playback&) = delete;

  // Plays one buffer and flips the byte to it: true when it did, false once the playback has
  // ended (RequestStop, or the output failed: EndingFailure then says why), and from then on. After
  // either the byte is not flipped again. The next step must begin soon after this one returns
  // (well within the output's guard), or the sound waits. Any thread, but never two at once,
  // and each step must see the previous one's writes (a lock handed between the threads does
  // that).
  bool Step();
  // Why the output failed, once Step has returned false; read by the thread that stepped last.
  const std::optional<audio::Failure>& EndingFailure() const { return failure_; }
  // Any thread: ends the step under way soon, interrupting the output, and every later one.
  void RequestStop();
  // Any thread: in lockstep, whether the driver has played all it was given and waits for a
  // refill that has not come, so that nothing more can happen before the program acts.
  bool PlayedOut() const;
  // Any thread: the program waits for the first write to the status byte after writesSeen, as
  // counted by statusWatch. Until that write, a lockstep wait for a refill that has not come ends
  // at once: the program does not refill before it sees the byte change. Costs a lock.
  void NoteProgramWaits(AddressSpace::WatchId statusWatch, std::uint64_t writesSeen);
  // Any thread: whether the wait noted last is still under way, the byte not written since it
  // began. One that is over must not take a step: the program has a flip to answer first.
  bool ProgramWaits() const;
  // Read only once no step runs any more.
  const PlaybackTally& Tally() const { return tally_; }

 private:
  // What the driver knows of one buffer.
  struct Track {
    BufferPlace place;
    AddressSpace::WatchId watch;
    bool freed = false;  // flipped at least once; before that it holds the program's first fill
    std::uint64_t writesWhenFreed = 0;
    std::uint64_t writesAtSnapshot = 0;
    Clock::time_point flippedAt;
    bool refillNoted = false;  // the refill answering the last flip has been counted
  };

  bool TakeSnapshot(Track& track, std::span<std::uint8_t> frames);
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
  const std::function<void()> playedOut_;

  // --- the thread that steps (one at a time)
  std::array<Track, 2> tracks_;
  std::size_t next_ = 0;          // the buffer the next step plays
  const Track* named_ = nullptr;  // the buffer the byte names, once flipped
  bool ended_ = false;
  std::optional<Failure> failure_;
  std::vector<std::uint8_t> snapshot_;  // where the buffer is copied for an output with no place
  PlaybackTally tally_;

  // --- any thread
  std::atomic<bool> stopRequested_{false};
  // Raised with stopRequested_ and with a note of the program's wait, so that a wait for a
  // refill looks again.
  WakeEvent refillWaitWake_;

  // What the program's latest wait waits for: the write to the status byte after writes.
  struct ProgramWait {
    AddressSpace::WatchId statusWatch;
    std::uint64_t writes;
  };

  // --- protected by awaitedLock_: the refill a lockstep step waits for, if any, and the
  // program's latest wait
  mutable std::mutex awaitedLock_;
  std::optional<AddressSpace::WatchId> awaitedWatch_;
  std::uint64_t awaitedWritesWhenFreed_ = 0;
  std::optional<ProgramWait> programWait_;
};

}  // namespace wavfeed::host::audio
