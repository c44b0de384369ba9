#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "host/machine/address_space.h"
#include "host/machine/wake_event.h"

namespace wavfeed::host {

// The resident driver's part in the program's waits, as on a machine with one CPU, where the
// driver's interrupt did its work while the program waited:
// - the work whose end writes a byte of the address space, done by the thread that waits for
//   that write instead of by another thread that would then have to wake it: the driver's step,
//   which ends with its write to the status byte. The program's wait for a write (runtime's
//   Machine::WaitForFarWrite) does it.
// - whether the driver has nothing left to do until the program acts (in lockstep, it has played
//   all it was given), so that a timed wait (IdleSkippingTickSource) passes at once; the driver
//   notes each time it may have become so.
// The driver sets both at its start call and clears them at its end.
//
// Set and Clear on any thread; Clear returns at once, so it must be called where no wait can be
// running the work (the thread that waits, or with no wait under way).
class WaitWork {
 public:
  // The wait that asks for the work: the write it waits for is the first to the range of watch
  // after writesSeen, and wakeupFd ends it.
  struct Waiter {
    int wakeupFd;
    AddressSpace::WatchId watch;
    std::uint64_t writesSeen;
  };

  // Does the work once, on the waiting thread: true when it did (the counts are looked at again
  // and it may be asked again), false when it cannot be done now (another thread does it, or it
  // has ended), and the wait then sleeps as it would without it. Either way the work learns that
  // the program waits, and for which write. The work may outlast the wait's deadline. It must
  // return false at once while the waiter's wakeupFd is readable, so that the wait ends.
  using Work = std::function<bool(const Waiter& waiter)>;

  // Asked on the waiting thread: true while the driver has nothing left to do.
  using IdleQuestion = std::function<bool()>;

  // The work for the byte at linear, and the idle question (none: never idle); replace any set
  // before.
  void Set(std::uint32_t linear, Work work, IdleQuestion idle = {});
  void Clear();

  // The answer of the idle question; false while none is set.
  bool Idle() const;
  // Any thread: the driver may have become idle, so that a timed wait under way asks again.
  // Async-signal-safe, as WakeEvent::Raise is.
  void NoteIdle() noexcept { becameIdle_.Raise(); }
  // Readable from a NoteIdle until ConsumeIdleNote.
  int IdleNoteFd() const { return becameIdle_.Descriptor(); }
  void ConsumeIdleNote() const { becameIdle_.Consume(); }

  // AddressSpace::WaitForWriteOrWakeup for watch, whose range is [linear, linear + length),
  // doing the work first, unlocked, before each sleep while it covers the range and does work.
  AddressSpace::WaitResult WaitForWrite(
      const AddressSpace& memory, AddressSpace::WatchId watch, std::uint32_t linear,
      std::uint32_t length, std::uint64_t writesSeen, int wakeupFd,
      std::optional<AddressSpace::Clock::time_point> deadline = std::nullopt) const;

 private:
  std::shared_ptr<const Work> WorkFor(std::uint32_t linear, std::uint32_t length) const;

  // --- protected by lock_
  mutable std::mutex lock_;
  std::uint32_t linear_ = 0;
  std::shared_ptr<const Work> work_;  // copied by a wait, so that Clear cannot free it
  std::shared_ptr<const IdleQuestion> idle_;

  mutable WakeEvent becameIdle_;
};

}  // namespace wavfeed::host
