/*
 * Keeps the register block, the current segment, one watched memory range and the ticks left of a
 * timed wait, and turns requests on them into interrupts, memory accesses and sleeps.
 * IssueInterrupt copies the block out to a handler and its results back, so what one call returns
 * is what the next call carries unless it is set again. Far accesses first resolve an address
 * value against currentSegment_, then go to the address space by linear address. WatchFarRange has
 * to come before WaitForFarWrite, and StartTimedWait before the polls that use up its ticks.
 */
#include "runtime/machine/machine.h"

#include <cmath>
#include <cstddef>
#include <span>
#include <system_error>

#include "host/machine/address_space.h"
#include "host/machine/interrupt_vectors.h"
#include "host/machine/tick_clock.h"
#include "host/machine/wait_work.h"
#include "host/process/break_request.h"
#include "runtime/ends/program_end.h"
#include "runtime/ends/run_time_error.h"
#include "runtime/ends/system_errors.h"

namespace wavfeed::runtime {
namespace {

// The segment of the program's own data, which it never reads or writes through.
constexpr std::uint16_t DEFAULT_SEGMENT = host::AddressSpace::PROGRAM_DATA_SEGMENT;
// Word 0, the flags, cannot be set from outside: only a handled interrupt writes it.
constexpr std::int16_t FIRST_SETTABLE_REGISTER = REG_AX;
constexpr std::int16_t LAST_REGISTER = REG_ES;
// Signed and unsigned readings of a 16-bit word both fit between these limits; -65536 itself is
// stored as 0.
constexpr std::int32_t LOWEST_REGISTER_VALUE = -65536;
constexpr std::int32_t HIGHEST_REGISTER_VALUE = 65535;
constexpr std::int16_t HIGHEST_VECTOR = 255;
constexpr std::int32_t SEGMENT_LIMIT = 65536;
constexpr std::uint32_t LAST_OFFSET = 0xFFFF;
constexpr std::uint32_t SEGMENT_BYTES = LAST_OFFSET + 1;
// The last offset whose four bytes, FFFC to FFFF, still end inside the segment.
constexpr std::uint32_t LAST_FAR32_OFFSET = 0xFFFC;
constexpr double LONGEST_WAIT_SECONDS = 86400;

// A real-mode address: segment and offset, each 16 bits.
struct FarAddress {
  std::uint16_t segment;
  std::uint16_t offset;
};

std::uint32_t LinearOf(FarAddress address) {
  return host::AddressSpace::Linear(address.segment, address.offset);
}

// Bits 4 to 19 of an address value's 32-bit pattern: the paragraphs it moves the segment by.
std::uint16_t ParagraphsOf(std::uint32_t pattern) {
  return static_cast<std::uint16_t>(pattern >> 4);
}

// Bits 0 to 3: the byte within that paragraph.
std::uint16_t ByteInParagraphOf(std::uint32_t pattern) {
  return static_cast<std::uint16_t>(pattern & 0xF);
}

// An address value of 0 to 65535 is an offset into the current segment; any other is added to
// the segment's start and normalised to an offset of 0 to 15, the segment wrapping at 16 bits.
FarAddress ResolveAddressValue(std::uint16_t currentSegment, std::int32_t addressValue) {
  if (addressValue >= 0 && addressValue <= static_cast<std::int32_t>(LAST_OFFSET)) {
    return {currentSegment, static_cast<std::uint16_t>(addressValue)};
  }
  // The unsigned pattern makes negative values move the segment down. With segment 1000h, -1 gives
  // FFFFh paragraphs and byte 15, so 0FFF:000F, the byte just below 1000:0000; 65536 gives
  // 2000:0000.
  const auto pattern = static_cast<std::uint32_t>(addressValue);
  return {static_cast<std::uint16_t>(currentSegment + ParagraphsOf(pattern)),
          ByteInParagraphOf(pattern)};
}

// Whether byteCount bytes from address stay inside its segment.
bool FitsInSegment(FarAddress address, std::size_t byteCount) {
  // The offset is at most FFFFh, so the difference is at least 1 and cannot wrap. At offset FFFEh
  // two bytes fit and three do not.
  return byteCount <= SEGMENT_BYTES - address.offset;
}

[[noreturn]] void Raise(std::uint8_t errorNumber) { throw RunTimeError(errorNumber); }

}  // namespace

// Only references are kept, so the four objects passed in must outlive the machine.
Machine::Machine(host::AddressSpace& memory, host::InterruptVectors& vectors,
                 host::TickSource& ticks, const host::WaitWork& waitWork)
    : memory_(memory),
      vectors_(vectors),
      ticks_(ticks),
      waitWork_(waitWork),
      currentSegment_(DEFAULT_SEGMENT) {}

void Machine::SetRegister(std::int16_t number, std::int32_t value) {
  if (number < FIRST_SETTABLE_REGISTER || number > LAST_REGISTER) {
    Raise(ERROR_ILLEGAL_ARGUMENT);
  }
  if (value < LOWEST_REGISTER_VALUE || value > HIGHEST_REGISTER_VALUE) {
    Raise(ERROR_OVERFLOW);
  }
  registers_[static_cast<std::size_t>(number)] = static_cast<std::uint16_t>(value);
}

std::uint16_t Machine::GetRegister(std::int16_t number) const {
  // As unsigned, -1 becomes 65535, so the single comparison below refuses negative numbers as well
  // as those above 9.
  const auto index = static_cast<std::uint16_t>(number);
  if (index > LAST_REGISTER) {
    Raise(ERROR_ILLEGAL_ARGUMENT);
  }
  return registers_[index];
}

void Machine::IssueInterrupt(std::int16_t number) {
  if (number < 0 || number > HIGHEST_VECTOR) {
    Raise(ERROR_ILLEGAL_ARGUMENT);
  }
  // The flags word is never loaded: the handler starts with every flag, carry included, clear.
  host::CpuRegisters cpu;
  cpu.ax = registers_[REG_AX];
  cpu.bx = registers_[REG_BX];
  cpu.cx = registers_[REG_CX];
  cpu.dx = registers_[REG_DX];
  cpu.si = registers_[REG_SI];
  cpu.di = registers_[REG_DI];
  cpu.bp = registers_[REG_BP];
  cpu.ds = registers_[REG_DS];
  cpu.es = registers_[REG_ES];
  // With no handler the copy back is skipped, so the block keeps its old words, the flags
  // included.
  if (!vectors_.Issue(static_cast<std::uint8_t>(number), cpu)) {
    return;
  }
  registers_[REG_FLAGS] = cpu.flags;
  registers_[REG_AX] = cpu.ax;
  registers_[REG_BX] = cpu.bx;
  registers_[REG_CX] = cpu.cx;
  registers_[REG_DX] = cpu.dx;
  registers_[REG_SI] = cpu.si;
  registers_[REG_DI] = cpu.di;
  registers_[REG_BP] = cpu.bp;
  registers_[REG_DS] = cpu.ds;
  registers_[REG_ES] = cpu.es;
}

void Machine::SetCurrentSegment(std::int32_t value) {
  if (value >= SEGMENT_LIMIT) {
    Raise(ERROR_OVERFLOW);
  }
  currentSegment_ = static_cast<std::uint16_t>(value);
}

void Machine::ResetCurrentSegment() { currentSegment_ = DEFAULT_SEGMENT; }

std::uint32_t Machine::ReadFar32(std::int32_t addressValue) const {
  const FarAddress address = ResolveAddressValue(currentSegment_, addressValue);
  if (address.offset > LAST_FAR32_OFFSET) {
    Raise(ERROR_ILLEGAL_ARGUMENT);
  }
  const std::uint32_t linear = LinearOf(address);
  // Two half-open ranges overlap when each starts before the other ends. A one-byte range at 1002
  // is touched by a read at 1000, since 1000 < 1003 and 1002 < 1004.
  if (watchedRange_ && linear < watchedRange_->linear + watchedRange_->byteCount &&
      watchedRange_->linear < linear + 4) {
    std::uint64_t writesAtRead = 0;
    const std::uint32_t value = memory_.ReadU32(linear, watchedRange_->watch, writesAtRead);
    // The field is mutable so that this const read can leave its count for the next
    // WaitForFarWrite.
    watchedRange_->writesAtLastRead = writesAtRead;
    return value;
  }
  return memory_.ReadU32(linear);
}

void Machine::WriteFarBytes(std::int32_t addressValue, const ByteString& text) {
  // Empty text returns before the address is resolved, so it never raises.
  if (text.empty()) {
    return;
  }
  const FarAddress address = ResolveAddressValue(currentSegment_, addressValue);
  // Checking the whole length before the write is what keeps a text from being stored in part.
  if (!FitsInSegment(address, text.size())) {
    Raise(ERROR_ILLEGAL_ARGUMENT);
  }
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  memory_.Write(LinearOf(address), std::span(bytes, text.size()));
}

void Machine::WatchFarRange(std::int32_t addressValue, std::uint32_t byteCount) {
  const FarAddress address = ResolveAddressValue(currentSegment_, addressValue);
  if (!FitsInSegment(address, byteCount)) {
    Raise(ERROR_ILLEGAL_ARGUMENT);
  }
  const std::uint32_t linear = LinearOf(address);
  try {
    // The assignment happens only after Watch has returned, so a failed watch leaves the earlier
    // range in force. The empty count says that no read has touched the new range yet.
    watchedRange_ =
        WatchedFarRange{linear, byteCount, memory_.Watch(linear, byteCount), std::nullopt};
  } catch (const std::system_error& error) {
    Raise(ErrorNumberForSystemError(error.code().value()));
  }
}

void Machine::WaitForFarWrite() {
  if (!watchedRange_) {
    Raise(ERROR_ILLEGAL_ARGUMENT);
  }
  const host::AddressSpace::WatchId watch = watchedRange_->watch;
  // Counting from the last read closes the gap between read and wait: if the read noted 7 writes
  // and another has landed since, the wait starts from 7 and ends at once. Without a noted read it
  // starts from the present count.
  const std::uint64_t writesSeen =
      watchedRange_->writesAtLastRead ? *watchedRange_->writesAtLastRead : memory_.WritesTo(watch);
  // A noted count serves one wait only; a second wait with no read between them starts from its
  // own beginning.
  watchedRange_->writesAtLastRead.reset();
  if (waitWork_.WaitForWrite(memory_, watch, watchedRange_->linear, watchedRange_->byteCount,
                             writesSeen,
                             host::BreakRequestFd()) == host::AddressSpace::WaitResult::WOKEN) {
    // WOKEN means that the break request's descriptor ended the wait, not a write.
    ActOnBreakRequest();
  }
}

void Machine::StartTimedWait(double seconds) {
  // Written so that a NaN, which compares false with everything, fails too.
  if (!(seconds >= 0 && seconds <= LONGEST_WAIT_SECONDS)) {
    Raise(ERROR_ILLEGAL_ARGUMENT);
  }
  // Rounds to the nearest tick and replaces whatever was left of an earlier wait. 0.5 seconds is
  // 9.1 ticks, so 9; 0.02 seconds is 0.36, so 0, and the first poll is done at once. The longest
  // wait is about 1.57 million ticks, well within 32 bits.
  waitTicks_ = static_cast<std::uint32_t>(std::llround(seconds * TICKS_PER_SECOND));
}

bool Machine::PollTimedWait() {
  if (waitTicks_ == 0) {
    return true;
  }
  // A break request can end the sleep early; the ticks not yet slept stay in waitTicks_, so a
  // later poll goes on from there.
  waitTicks_ -= ticks_.WaitTicks(waitTicks_, host::BreakRequestFd());
  return waitTicks_ == 0;
}

}  // namespace wavfeed::runtime
