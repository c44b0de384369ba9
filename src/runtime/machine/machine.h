#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "runtime/byte_string.h"

namespace wavfeed::host {
class AddressSpace;
class InterruptVectors;
class TickSource;
class WaitWork;
}  // namespace wavfeed::host

namespace wavfeed::runtime {

// Register numbers of the register block.
inline constexpr std::int16_t REG_FLAGS = 0;
inline constexpr std::int16_t REG_AX = 1;
inline constexpr std::int16_t REG_BX = 2;
inline constexpr std::int16_t REG_CX = 3;
inline constexpr std::int16_t REG_DX = 4;
inline constexpr std::int16_t REG_SI = 5;
inline constexpr std::int16_t REG_DI = 6;
inline constexpr std::int16_t REG_BP = 7;
inline constexpr std::int16_t REG_DS = 8;
inline constexpr std::int16_t REG_ES = 9;

inline constexpr double TICKS_PER_SECOND = 18.20648193359375;

// The program's access to the machine beyond its own variables: the register block handed to
// software interrupts, the current segment that far reads and writes resolve against, and the
// timed wait counted in timer ticks. Every check throws RunTimeError (5 or 6) before any state
// changes. Runs on the program's thread only.
class Machine {
 public:
  // waitWork: what the wait for a far write does itself while it waits (the resident driver's
  // step, where the range holds its status byte).
  Machine(host::AddressSpace& memory, host::InterruptVectors& vectors, host::TickSource& ticks,
          const host::WaitWork& waitWork);

  // Word number (1..9) takes the low 16 bits of value (-65536..65535).
  void SetRegister(std::int16_t number, std::int32_t value);
  // Word number (0..9, taken as unsigned) as it stands.
  std::uint16_t GetRegister(std::int16_t number) const;
  // Enters the handler of vector number (0..255) with AX..ES of the block and carry clear and
  // stores everything it returns, flags included; a vector without handler changes nothing.
  void IssueInterrupt(std::int16_t number);

  void SetCurrentSegment(std::int32_t value);
  void ResetCurrentSegment();

  // Four bytes at the address value, little-endian, read afresh every call.
  std::uint32_t ReadFar32(std::int32_t addressValue) const;
  // The bytes of text at the address value; never partial, never past the segment's end.
  void WriteFarBytes(std::int32_t addressValue, const ByteString& text);

  // Starts watching byteCount bytes at the address value, memory that another thread rewrites:
  // from now on each ReadFar32 that touches them notes how many writes they have had. Raises 5,
  // as WriteFarBytes does, for a range past the segment's end.
  void WatchFarRange(std::int32_t addressValue, std::uint32_t byteCount);
  // Waits for the next write to the watched range after the last ReadFar32 of it (after this
  // call, when there was none), so that a write landing between the read and the wait ends the
  // wait at once instead of being missed; used to poll without spinning. The wait has no time
  // limit: only a break request ends it otherwise, and then ends the program
  // (ActOnBreakRequest); a resize does not wake it. Raises 5 when no range is watched.
  void WaitForFarWrite();

  void StartTimedWait(double seconds);
  // Done at once when nothing is left to wait; else sleeps out the ticks left, or until a break
  // request (false then, for the caller to act on it), and counts the ticks that passed.
  bool PollTimedWait();

 private:
  host::AddressSpace& memory_;
  host::InterruptVectors& vectors_;
  host::TickSource& ticks_;
  const host::WaitWork& waitWork_;
  std::array<std::uint16_t, 10> registers_{};
  std::uint16_t currentSegment_;  // the program's own data segment until it sets another
  std::uint32_t waitTicks_ = 0;
  // The range WaitForFarWrite watches. A ReadFar32 that touches it notes the range's write
  // count as the read saw it, so the wait that follows counts from the read itself. Watching
  // another range replaces it (the address space keeps the old watch: callers keep to one).
  struct WatchedFarRange {
    std::uint32_t linear;
    std::uint32_t byteCount;
    std::size_t watch;  // the address space's WatchId
    mutable std::optional<std::uint64_t> writesAtLastRead;
  };
  std::optional<WatchedFarRange> watchedRange_;
};

}  // namespace wavfeed::runtime
