#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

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
// happened. A thread can wait, with a time limit, for the next write to a watched range; the
// program polls the driver's status byte that way instead of spinning, and the driver learns
// that way when a buffer has been refilled.
class AddressSpace {
 public:
  static constexpr std::uint32_t SIZE_BYTES = 0x10FFF0;

  using WatchId = std::size_t;
  using Clock = std::chrono::steady_clock;

  // Throws std::bad_alloc when the memory cannot be had.
  AddressSpace();
  AddressSpace(const AddressSpace&) = delete;
  AddressSpace& operator=(const AddressSpace&) = delete;

  static std::uint32_t Linear(std::uint16_t segment, std::uint16_t offset) {
    return (static_cast<std::uint32_t>(segment) << 4) + offset;
  }

  std::uint8_t ReadByte(std::uint32_t linear) const;
  std::uint32_t ReadU32(std::uint32_t linear) const;  // little-endian
  // The same, together with WritesTo(watch) as it stood at the read, so that a wait for the next
  // write after the read cannot miss one that lands between the two.
  std::uint32_t ReadU32(std::uint32_t linear, WatchId watch, std::uint64_t& writesAtRead) const;
  void Read(std::uint32_t linear, std::span<std::uint8_t> out) const;

  void Write(std::uint32_t linear, std::span<const std::uint8_t> bytes);
  void WriteByte(std::uint32_t linear, std::uint8_t value);
  void Fill(std::uint32_t linear, std::uint32_t length, std::uint8_t value);

  WatchId Watch(std::uint32_t linear, std::uint32_t length);
  // Number of writes (Write, WriteByte, Fill) that have touched the watched range so far.
  std::uint64_t WritesTo(WatchId watch) const;
  // When the last of them happened (Clock's epoch when there was none).
  Clock::time_point LastWriteTo(WatchId watch) const;
  // Blocks until WritesTo(watch) exceeds writesSeen or the limit passes; true for a write.
  bool WaitForWrite(WatchId watch, std::uint64_t writesSeen, std::chrono::nanoseconds limit) const;

 private:
  struct WatchedRange {
    std::uint32_t begin;
    std::uint32_t end;
    std::uint64_t writes;
    Clock::time_point lastWrite;
  };
  void CheckRange(std::uint32_t linear, std::size_t length) const;
  std::uint32_t ReadU32Locked(std::uint32_t linear) const;
  template <typename Store>
  void WriteRange(std::uint32_t linear, std::size_t length, Store store);
  bool RecordWriteLocked(std::uint32_t begin, std::uint32_t end);

  // --- protected by lock_
  mutable std::mutex lock_;
  mutable std::condition_variable written_;
  mutable int waiters_ = 0;
  std::unique_ptr<std::uint8_t[]> bytes_;
  std::vector<WatchedRange> watches_;
};

}  // namespace wavfeed::host
