#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "host/machine/wake_event.h"

namespace wavfeed::host {

// The real-mode address space that the program and the resident driver share: linear addresses
// 0 to 0x10FFEF, the 1 MiB of conventional memory plus the 64 KiB - 16 bytes that segment 0xFFFF
// reaches, so no segment:offset pair can run off the end. Starts all zero.
//
// Thread safety: every access takes one lock, so the program's thread and the driver's thread
// never race on a byte and each read sees every write that finished before it. Accesses outside
// the space are programming errors (std::out_of_range); callers check ranges first.
//
// Watches: a watch counts the writes that touch its range and remembers when the last one
// happened. A thread can wait for the next write to a watched range, with a time limit or until
// a wake-up descriptor becomes readable; the program waits for the driver's status byte that
// way instead of spinning, and the driver learns that way when a buffer has been refilled. Each
// watch wakes only its own waiter, so the driver's writes to a buffer never wake the program
// waiting for the status byte. One thread at a time waits on a watch.
class AddressSpace {
 public:
  static constexpr std::uint32_t SIZE_BYTES = 0x10FFF0;
  // The segment of the program's own data: 64 KiB at linear 0x20000, clear of the interrupt
  // table and the BIOS data area, which no driver memory may overlap.
  static constexpr std::uint16_t PROGRAM_DATA_SEGMENT = 0x2000;

  using WatchId = std::size_t;
  using Clock = std::chrono::steady_clock;

  enum class WaitResult { WRITTEN, WOKEN, TIMED_OUT };

  // Throws std::bad_alloc when the memory cannot be had.
  AddressSpace();
  AddressSpace(const AddressSpace&) = delete;
  AddressSpace& operator=(const AddressSpace&) = delete;

  static constexpr std::uint32_t Linear(std::uint16_t segment, std::uint16_t offset) {
    return (static_cast<std::uint32_t>(segment) << 4) + offset;
  }

  std::uint32_t ReadU32(std::uint32_t linear) const;  // little-endian
  // The same, together with WritesTo(watch) as it stood at the read, so that a wait for the next
  // write after the read cannot miss one that lands between the two.
  std::uint32_t ReadU32(std::uint32_t linear, WatchId watch, std::uint64_t& writesAtRead) const;
  void Read(std::uint32_t linear, std::span<std::uint8_t> out) const;

  void Write(std::uint32_t linear, std::span<const std::uint8_t> bytes);
  void WriteByte(std::uint32_t linear, std::uint8_t value);
  void Fill(std::uint32_t linear, std::uint32_t length, std::uint8_t value);
  // Fill(linear, length, 0) as every read and watch sees it, but the zeros are stored only once
  // a byte of the range is read or a write covers part of it: a write that covers the whole
  // range first stores its own bytes alone, so that a buffer zeroed as it is handed back and then
  // refilled whole is written once.
  void ZeroLater(std::uint32_t linear, std::uint32_t length);

  // Throws std::system_error when the system has no descriptor left for the watch's wake-up.
  WatchId Watch(std::uint32_t linear, std::uint32_t length);
  // Number of writes (Write, WriteByte, Fill) that have touched the watched range so far.
  std::uint64_t WritesTo(WatchId watch) const;
  // When the last of them happened (Clock's epoch when there was none).
  Clock::time_point LastWriteTo(WatchId watch) const;
  // Blocks until WritesTo(watch) exceeds writesSeen (WRITTEN), wakeupFd is readable (WOKEN; it
  // is not read here; -1 for none) or the deadline, when there is one, passes (TIMED_OUT).
  WaitResult WaitForWriteOrWakeup(WatchId watch, std::uint64_t writesSeen, int wakeupFd,
                                  std::optional<Clock::time_point> deadline = std::nullopt) const;

 private:
  struct WatchedRange {
    std::uint32_t begin;
    std::uint32_t end;
    std::uint64_t writes;
    Clock::time_point lastWrite;
    std::unique_ptr<WakeEvent> written;  // raised by a write while waiting is set
    bool waiting = false;                // a thread is (about to be) blocked on written
  };
  void CheckRange(std::uint32_t linear, std::size_t length) const;
  std::uint32_t ReadU32Locked(std::uint32_t linear) const;
  template <typename Store>
  void WriteRange(std::uint32_t linear, std::size_t length, Store store);
  // The watches' wake-ups to signal once the lock is let go: one per waiting thread, and only
  // the program's thread and the driver's wait.
  struct WakeList {
    std::array<WakeEvent*, 4> events{};
    std::size_t count = 0;
  };
  void RecordWriteLocked(std::uint32_t begin, std::uint32_t end, WakeList& wake);
  // Before an access to [begin, end): stores the zeros due there, or, for a write that covers
  // a range of them whole, forgets that range.
  void SettleZerosLocked(std::uint32_t begin, std::uint32_t end, bool writesWhole) const;
  WaitResult Wait(WatchId watch, std::uint64_t writesSeen, int wakeupFd,
                  std::optional<Clock::time_point> deadline) const;

  // --- protected by lock_
  mutable std::mutex lock_;
  struct FreeBytes {
    void operator()(std::uint8_t* bytes) const;
  };
  std::unique_ptr<std::uint8_t[], FreeBytes> bytes_;
  mutable std::vector<WatchedRange> watches_;
  struct ZeroRange {
    std::uint32_t begin;
    std::uint32_t end;
  };
  mutable std::vector<ZeroRange> dueZeros_;  // ZeroLater's ranges not yet stored
};

}  // namespace wavfeed::host
