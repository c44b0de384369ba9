/*
 * Drives Machine through its register block, software interrupts, far memory and waits, and checks
 * what the calls leave behind. The fixture builds it on an address space, a vector table and a
 * stepped tick source that the tests also hold, so a test can plant bytes or handlers on one side
 * and look for the effect on the other. Several tests run a table of cases through one loop,
 * setting up or clearing state so that one case cannot help the next. The far-write tests add a
 * second thread, and there the order of watch, read and wait decides whether a write counts. The
 * timed waits run on counted ticks, not on a real clock.
 */
#include "runtime/machine/machine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <thread>
#include <vector>

#include "host/machine/address_space.h"
#include "host/machine/interrupt_vectors.h"
#include "host/machine/tick_clock.h"
#include "host/machine/wait_work.h"
#include "host/process/break_request.h"
#include "host/process/program_end.h"
#include "host/terminal/terminal_signals.h"
#include "runtime/ends/program_end.h"
#include "runtime/ends/run_time_error.h"
#include "support/machine_probes.h"

namespace wavfeed::runtime {
namespace {

using namespace std::chrono_literals;
using host::AddressSpace;
using host::CpuRegisters;
using wavfeed::testing::ReadByte;
using wavfeed::testing::WaitForWrite;

constexpr int NO_ERROR = 0;
constexpr int E5 = ERROR_ILLEGAL_ARGUMENT;
constexpr int E6 = ERROR_OVERFLOW;
constexpr std::uint8_t CANARY = 0xA5;

// A tick source whose waits end after at most ticksPerWait ticks, as if something woke each
// one early; it counts the waits and the ticks that passed.
class SteppingTicks final : public host::TickSource {
 public:
  std::uint32_t CurrentTick() override { return tick_; }
  // Passes the smaller of the ticks asked for and ticksPerWait, and returns that number. With
  // ticksPerWait 7, a wait for 1092 ticks returns 7 and leaves the caller to ask again for the
  // rest.
  std::uint32_t WaitTicks(std::uint32_t ticks, int) override {
    EXPECT_GT(ticks, 0u) << "a wait with nothing left to wait for";
    ++waits;
    const std::uint32_t passed = std::min(ticks, ticksPerWait);
    tick_ += passed;
    ticksPassed += passed;
    return passed;
  }
  std::uint32_t ticksPerWait = 1;
  int waits = 0;
  std::uint32_t ticksPassed = 0;

 private:
  // Sixteen ticks take the count from 0xFFFFFFF0 to 0, so a wait of 18 ticks already crosses the
  // wrap, and elapsed ticks come out right only in unsigned 32-bit arithmetic.
  std::uint32_t tick_ = 0xFFFFFFF0;  // so that the count wraps during the longer waits
};

// The run-time error number that action raises, or NO_ERROR.
int ErrorOf(const std::function<void()>& action) {
  // Only RunTimeError is turned into a number. Another exception, such as the ProgramEnd of an
  // interrupted wait, passes through to the caller.
  try {
    action();
  } catch (const RunTimeError& error) {
    return error.errorNumber();
  }
  return NO_ERROR;
}

// Copies the whole block, indexed by register number: flags at 0, AX at 1, up to ES at 9. Tests
// compare such copies to show that nothing but the expected word changed.
std::array<std::uint16_t, 10> BlockOf(const Machine& machine) {
  std::array<std::uint16_t, 10> block{};
  for (std::int16_t number = REG_FLAGS; number <= REG_ES; ++number) {
    block[static_cast<std::size_t>(number)] = machine.GetRegister(number);
  }
  return block;
}

// GoogleTest builds a new fixture for each test, so memory, vectors, ticks and registers start
// afresh. The machine is declared last because it is constructed from the four members above it,
// and members are built in declaration order.
class MachineTest : public ::testing::Test {
 protected:
  // Puts four distinct bytes at linear and returns them as ReadFar32 should see them there.
  std::uint32_t MarkFourBytesAt(std::uint32_t linear) {
    const std::array<std::uint8_t, 4> bytes{0x11, 0x22, 0x33, 0x44};
    // The lowest address holds the lowest byte, so 11 22 33 44 in memory reads back as 0x44332211.
    // Four different bytes make a read that is off by one address visible.
    memory.Write(linear, bytes);
    return 0x44332211;
  }

  // Sets every settable word to a value of its own, so that changes show.
  void FillBlock() {
    // Starts at AX because SetRegister refuses the flags word with E5; word 0 therefore keeps
    // whatever it held before.
    for (std::int16_t number = REG_AX; number <= REG_ES; ++number) {
      // Register 1 gets 0x1001 and register 9 gets 0x9009, so the values all fit in sixteen bits
      // and two swapped words would show.
      machine.SetRegister(number, 0x1000 * number + number);
    }
  }

  AddressSpace memory;
  host::InterruptVectors vectors;
  SteppingTicks ticks;
  host::WaitWork waitWork;
  Machine machine{memory, vectors, ticks, waitWork};
};

// --- register block

TEST_F(MachineTest, RegisterBlockStartsAllZero) {
  // The extra parentheses keep the comma between the template arguments from splitting the macro's
  // argument.
  EXPECT_EQ(BlockOf(machine), (std::array<std::uint16_t, 10>{}));
}

struct SetRegisterCase {
  std::int16_t number;
  std::int32_t value;
  int error;
  std::uint16_t word;  // what the word reads afterwards, when there is no error
};

// Values from -65536 to 65535 are accepted and cut to their low sixteen bits: -65536 is 0xFFFF0000
// and gives 0x0000, while 65536 and -65537 overflow. The last row has both a bad number and a bad
// value and expects E5, so the register number is checked before the value.
const SetRegisterCase SET_REGISTER_CASES[] = {
    {REG_AX, 0x0300, NO_ERROR, 0x0300},
    {REG_BX, -1, NO_ERROR, 0xFFFF},
    {REG_BX, 32768, NO_ERROR, 0x8000},
    {REG_BX, -32768, NO_ERROR, 0x8000},
    {REG_ES, 65535, NO_ERROR, 0xFFFF},
    {REG_CX, -65536, NO_ERROR, 0x0000},
    {REG_DX, 0, NO_ERROR, 0x0000},
    {REG_BX, 65536, E6, 0},
    {REG_BX, -65537, E6, 0},
    {REG_SI, std::numeric_limits<std::int32_t>::min(), E6, 0},
    {REG_FLAGS, 1, E5, 0},
    {10, 1, E5, 0},
    {-1, 1, E5, 0},
    {REG_FLAGS, 65536, E5, 0},
};

TEST_F(MachineTest, SetRegisterKeepsTheLowSixteenBitsOrRaisesAndChangesNothing) {
  for (const SetRegisterCase& c : SET_REGISTER_CASES) {
    // Refilling for each case keeps a word set by the previous one out of the comparison.
    FillBlock();
    const std::array<std::uint16_t, 10> before = BlockOf(machine);
    const std::string label =
        "register " + std::to_string(c.number) + " value " + std::to_string(c.value);
    EXPECT_EQ(ErrorOf([&] { machine.SetRegister(c.number, c.value); }), c.error) << label;
    std::array<std::uint16_t, 10> expected = before;
    // When an error is expected, the expected block stays equal to the one before the call, so a
    // word changed ahead of the raise fails the test.
    if (c.error == NO_ERROR) {
      expected[static_cast<std::size_t>(c.number)] = c.word;
    }
    EXPECT_EQ(BlockOf(machine), expected) << label;
  }
}

TEST_F(MachineTest, GetRegisterTakesNumbersZeroToNineOnly) {
  for (std::int16_t number :
       {std::int16_t{10}, std::int16_t{-1}, std::numeric_limits<std::int16_t>::min(),
        std::numeric_limits<std::int16_t>::max()}) {
    EXPECT_EQ(ErrorOf([&] { machine.GetRegister(number); }), E5) << number;
  }
  machine.SetRegister(REG_ES, 0xB800);
  EXPECT_EQ(machine.GetRegister(REG_ES), 0xB800);
}

// --- software interrupts

TEST_F(MachineTest, HandlerIsEnteredWithTheBlockAndCarryClear) {
  CpuRegisters seen;
  // The registers are copied before the handler changes the flags, so seen holds what was passed
  // in and not what is handed back.
  vectors.Install(0x21, [&](CpuRegisters& cpu) {
    seen = cpu;
    cpu.flags = 0x0203;
  });
  FillBlock();
  machine.IssueInterrupt(0x21);
  EXPECT_EQ(seen.flags & host::FLAG_CARRY, 0);
  EXPECT_EQ(machine.GetRegister(REG_FLAGS), 0x0203) << "the returned flags land in word 0";

  // The first call left 0x0203 in word 0. Entering with flags 0 this time shows that the leftover
  // word is not passed to the handler, while the other nine words are.
  machine.IssueInterrupt(0x21);
  EXPECT_EQ(seen.flags, 0) << "word 0 is never loaded";
  const std::array<std::uint16_t, 9> entered{seen.ax, seen.bx, seen.cx, seen.dx, seen.si,
                                             seen.di, seen.bp, seen.ds, seen.es};
  const std::array<std::uint16_t, 9> block{0x1001, 0x2002, 0x3003, 0x4004, 0x5005,
                                           0x6006, 0x7007, 0x8008, 0x9009};
  EXPECT_EQ(entered, block);
}

TEST_F(MachineTest, EverythingTheHandlerReturnsLandsInTheBlock) {
  vectors.Install(0x64, [](CpuRegisters& cpu) {
    // Ten different values, given in the order of the block, so a word stored in the wrong place
    // shows in the comparison.
    cpu = {0x0001, 0xA1, 0xB2, 0xC3, 0xD4, 0xE5, 0xF6, 0x17, 0x28, 0x39};
  });
  machine.IssueInterrupt(0x64);
  EXPECT_EQ(BlockOf(machine), (std::array<std::uint16_t, 10>{0x0001, 0xA1, 0xB2, 0xC3, 0xD4, 0xE5,
                                                             0xF6, 0x17, 0x28, 0x39}));
}

TEST_F(MachineTest, ReturnedEsDiAreCarriedIntoTheNextCall) {
  std::vector<CpuRegisters> entries;
  vectors.Install(0x64, [&](CpuRegisters& cpu) {
    entries.push_back(cpu);
    // Only the first call sets ES and DI. The second can see 0x9FC0 and 0x0100 only if the block
    // kept them, since the test sets nothing but AX in between.
    if (cpu.ax == 0x0300) {
      cpu.es = 0x9FC0;
      cpu.di = 0x0100;
    }
  });
  machine.SetRegister(REG_AX, 0x0300);
  machine.IssueInterrupt(0x64);
  machine.SetRegister(REG_AX, 0x5000);
  machine.IssueInterrupt(0x64);
  machine.SetRegister(REG_AX, 0x2100);
  machine.SetRegister(REG_DI, 7);
  machine.IssueInterrupt(0x64);
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[1].es, 0x9FC0);
  EXPECT_EQ(entries[1].di, 0x0100);
  EXPECT_EQ(entries[2].es, 0x9FC0);
  EXPECT_EQ(entries[2].di, 7) << "a word set in between wins";
}

TEST_F(MachineTest, VectorWithoutHandlerChangesNothing) {
  vectors.Install(0x64, [](CpuRegisters& cpu) { cpu.flags = 0x0041; });
  // Leaves 0x0041 in word 0, which FillBlock does not touch. If the interrupt without a handler
  // cleared the flags, the comparison below would show it.
  machine.IssueInterrupt(0x64);
  FillBlock();
  const std::array<std::uint16_t, 10> before = BlockOf(machine);
  EXPECT_EQ(ErrorOf([&] { machine.IssueInterrupt(0x65); }), NO_ERROR);
  EXPECT_EQ(BlockOf(machine), before);
}

TEST_F(MachineTest, InterruptNumbersOutsideTheTableRaiseAndCallNothing) {
  int calls = 0;
  // These two vectors are where the bad numbers below would land if they were cut to eight bits:
  // 256 and -256 become 0x00, -1 and 0x7FFF become 0xFF. A missing range check would therefore
  // raise the call count.
  for (std::uint8_t vector : {0x00, 0xFF}) {
    vectors.Install(vector, [&](CpuRegisters& cpu) {
      ++calls;
      cpu.ax = 0xEEEE;
    });
  }
  machine.IssueInterrupt(0);
  machine.IssueInterrupt(255);
  EXPECT_EQ(calls, 2) << "0 and 255 are valid";
  // Replaces the 0xEEEE left by the valid calls, so that a handler run by mistake would be seen in
  // AX too.
  machine.SetRegister(REG_AX, 1);
  for (std::int16_t number :
       {std::int16_t{256}, std::int16_t{-1}, std::int16_t{-256}, std::int16_t{0x7FFF}}) {
    EXPECT_EQ(ErrorOf([&] { machine.IssueInterrupt(number); }), E5) << number;
  }
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(machine.GetRegister(REG_AX), 1);
}

// --- current segment and address resolution

struct SegmentCase {
  std::int32_t value;
  int error;
  std::uint16_t segment;  // the segment selected when there is no error
};

// Only values above 65535 overflow; there is no lower limit. The lowest 32-bit value plus 0xB800
// still selects 0xB800, whereas SetRegister raises for anything below -65536. A negative value is
// the signed form of a segment: -24576 is 0xA000.
const SegmentCase SEGMENT_CASES[] = {
    {-24576, NO_ERROR, 0xA000},
    {-1, NO_ERROR, 0xFFFF},
    {0, NO_ERROR, 0x0000},
    {65535, NO_ERROR, 0xFFFF},
    {0x9FC0, NO_ERROR, 0x9FC0},
    {-65536, NO_ERROR, 0x0000},
    {std::numeric_limits<std::int32_t>::min() + 0xB800, NO_ERROR, 0xB800},
    {65536, E6, 0},
    {std::numeric_limits<std::int32_t>::max(), E6, 0},
};

TEST_F(MachineTest, SetCurrentSegmentSelectsTheLowSixteenBitsOrRaisesAndKeepsTheOld) {
  constexpr std::uint16_t PREVIOUS = 0x1234;
  for (const SegmentCase& c : SEGMENT_CASES) {
    machine.SetCurrentSegment(PREVIOUS);
    const std::uint16_t expectedSegment = c.error == NO_ERROR ? c.segment : PREVIOUS;
    // The marker lies at offset 0x20 of the segment that should be current after the call, so
    // reading it back reveals which segment is in use. For 0x1234 that is linear 0x12340 + 0x20 =
    // 0x12360.
    const std::uint32_t marker = MarkFourBytesAt(AddressSpace::Linear(expectedSegment, 0x20));
    EXPECT_EQ(ErrorOf([&] { machine.SetCurrentSegment(c.value); }), c.error) << c.value;
    EXPECT_EQ(machine.ReadFar32(0x20), marker) << c.value;
    // Cleared so that a later case cannot pass by reading a marker left here.
    memory.Fill(AddressSpace::Linear(expectedSegment, 0x20), 4, 0);
  }
}

TEST_F(MachineTest, ResetCurrentSegmentReturnsToTheSegmentInUseAtStart) {
  const ByteString marker = "\x11\x22\x33\x44";
  machine.WriteFarBytes(0x40, marker);
  machine.SetCurrentSegment(0x3000);
  // Reading zero here proves that the segment really changed; without it, a reset that did nothing
  // could pass.
  EXPECT_EQ(machine.ReadFar32(0x40), 0u);
  machine.ResetCurrentSegment();
  EXPECT_EQ(machine.ReadFar32(0x40), 0x44332211u);
}

struct ResolutionCase {
  std::uint16_t segment;
  std::int32_t addressValue;
  std::uint32_t linear;
};

// Address values 0 to 0xFFFF are plain offsets. Any other value is split: its low four bits are
// the offset and bits 4 to 19 are added to the segment, modulo 0x10000. For 0x1234 and -1 the
// segment becomes 0x1233 and the offset 15, so the linear address is 0x12330 + 15 = 0x1233F. For
// 0xFFFF and 65536 the sum 0xFFFF + 0x1000 wraps to 0x0FFF, giving 0x0FFF0.
const ResolutionCase RESOLUTION_CASES[] = {
    {0x1234, 11, 0x12340 + 11},
    {0x1234, 0, 0x12340},
    {0x1234, 0xFFFC, 0x12340 + 0xFFFC},
    {0x1234, 65536, 0x12340 + 65536},
    {0x1234, 0x12345, 0x12340 + 0x12345},
    {0x1234, -1, 0x12340 - 1},
    {0x1234, -16, 0x12340 - 16},
    {0x1234, -0x12340, 0},
    {0x1234, std::numeric_limits<std::int32_t>::max(), 0x12340 - 1},  // bits 4-19 all one
    {0x1234, std::numeric_limits<std::int32_t>::min(), 0x12340},      // bits 4-19 all zero
    {0x0000, -1, 0xFFFFF},       // the segment wraps at 16 bits
    {0xFFFF, 65536, 0x0FFF0},    // so does a segment pushed past 0xFFFF
    {0xFFFF, 0xFFFC, 0x10FFEC},  // the last four bytes the space holds
    {0xA000, 0x10, 0xA0010},
};

TEST_F(MachineTest, ReadFar32ResolvesAddressValuesAgainstTheCurrentSegment) {
  for (const ResolutionCase& c : RESOLUTION_CASES) {
    const std::uint32_t marker = MarkFourBytesAt(c.linear);
    machine.SetCurrentSegment(c.segment);
    EXPECT_EQ(machine.ReadFar32(c.addressValue), marker)
        << "segment " << c.segment << " address value " << c.addressValue;
    memory.Fill(c.linear, 4, 0);
  }
}

TEST_F(MachineTest, ReadFar32RaisesWhenTheFourBytesWouldLeaveTheSegment) {
  machine.SetCurrentSegment(0x1234);
  // Four bytes from 0xFFFC end exactly at 0xFFFF, so 0xFFFD is the first offset whose last byte
  // falls outside.
  for (std::int32_t addressValue : {0xFFFD, 0xFFFE, 0xFFFF}) {
    EXPECT_EQ(ErrorOf([&] { machine.ReadFar32(addressValue); }), E5) << addressValue;
  }
  // Other address values resolve to an offset of 0 to 15, where four bytes always fit.
  for (std::int32_t addressValue : {65536 + 0xF, -1}) {
    EXPECT_EQ(ErrorOf([&] { machine.ReadFar32(addressValue); }), NO_ERROR) << addressValue;
  }
}

TEST_F(MachineTest, ReadFar32ReadsMemoryAfreshEveryCall) {
  machine.SetCurrentSegment(0x9FC0);
  EXPECT_EQ(machine.ReadFar32(11), 0u);
  memory.WriteByte(AddressSpace::Linear(0x9FC0, 11), 2);
  EXPECT_EQ(machine.ReadFar32(11), 2u);
  // Offset 14 is the top byte of the four read from 11, so 0x80 there and the earlier 2 at the
  // bottom read together as 0x80000002.
  memory.WriteByte(AddressSpace::Linear(0x9FC0, 14), 0x80);
  EXPECT_EQ(machine.ReadFar32(11), 0x80000002u);
}

// --- far writes

struct WriteCase {
  std::int32_t addressValue;
  std::size_t byteCount;
  int error;
  std::int64_t firstByte;  // linear address of the first byte written, relative to segment start
};

constexpr std::uint16_t WRITE_SEGMENT = 0x2340;
constexpr std::uint32_t WRITE_BASE = WRITE_SEGMENT << 4;

// A write fits when its offset plus its length is at most 0x10000: 0xFFF0 with 16 bytes just does,
// with 17 it raises. An address value of -3 becomes offset 13 in the segment below, so its six
// bytes run across the start of the current one. Empty writes succeed at any address listed; their
// firstByte is not used.
const WriteCase WRITE_CASES[] = {
    {0, 16384, NO_ERROR, 0},
    {0xFFF0, 16, NO_ERROR, 0xFFF0},
    {0xFFF0, 17, E5, 0},
    {0xFFFF, 1, NO_ERROR, 0xFFFF},
    {0xFFFF, 2, E5, 0},
    {0, 65536, NO_ERROR, 0},
    {0, 65537, E5, 0},
    {1, 65536, E5, 0},
    {-1, 1, NO_ERROR, -1},
    {-3, 6, NO_ERROR, -3},
    {65536, 16, NO_ERROR, 65536},
    {0xFFFF, 0, NO_ERROR, 0},
    {-1, 0, NO_ERROR, 0},
    {std::numeric_limits<std::int32_t>::max(), 0, NO_ERROR, 0},
};

// Canaries fill the segment and 64 KiB - 16 bytes on either side; after the write every byte but
// the written ones must still hold one.
TEST_F(MachineTest, WriteFarBytesWritesExactlyItsBytesOrNothing) {
  constexpr std::uint32_t MARGIN = 0xFFF0;
  const std::uint32_t regionBegin = WRITE_BASE - MARGIN;
  const std::uint32_t regionBytes = MARGIN + 0x10000 + MARGIN;
  for (const WriteCase& c : WRITE_CASES) {
    memory.Fill(regionBegin, regionBytes, CANARY);
    ByteString text(c.byteCount, '\0');
    for (std::size_t i = 0; i < text.size(); ++i) {
      text[i] = static_cast<char>(i % 251);  // never equal to CANARY at a written byte
    }
    machine.SetCurrentSegment(WRITE_SEGMENT);
    const std::string label = "address value " + std::to_string(c.addressValue) + ", " +
                              std::to_string(c.byteCount) + " bytes";
    EXPECT_EQ(ErrorOf([&] { machine.WriteFarBytes(c.addressValue, text); }), c.error) << label;

    std::vector<std::uint8_t> expected(regionBytes, CANARY);
    if (c.error == NO_ERROR) {
      // Turns an address relative to the segment into an index into the region. The sum is made in
      // signed 64 bits, so -3 gives 0xFFF0 - 3 = 0xFFED, inside the lower margin.
      const std::size_t first = static_cast<std::size_t>(MARGIN + c.firstByte);
      for (std::size_t i = 0; i < text.size(); ++i) {
        expected[first + i] = static_cast<std::uint8_t>(text[i]);
      }
    }
    std::vector<std::uint8_t> actual(regionBytes);
    memory.Read(regionBegin, actual);
    EXPECT_TRUE(actual == expected) << label;
  }
}

TEST_F(MachineTest, EmptyWriteTouchesNoWatchedByte) {
  const AddressSpace::WatchId everything = memory.Watch(0, AddressSpace::SIZE_BYTES);
  machine.SetCurrentSegment(0xFFFF);
  // 0xFFFF:0xFFFF is linear 0x10FFEF, the last byte of the space, and the watch covers all of it,
  // so even a single stray byte would be counted.
  machine.WriteFarBytes(0xFFFF, "");
  EXPECT_EQ(memory.WritesTo(everything), 0u);
}

// --- waiting for a far write

// The wait has no time limit: what ends it, other than a write, is a break request, here from
// another thread a little later, and it ends the program.
class FarWriteWaitTest : public MachineTest {
 protected:
  // The break request lives outside the fixture, so one left by an earlier test would end the
  // first wait here.
  void SetUp() override { host::ResetBreakRequest(); }

  // Runs wait while another thread, 20 ms later, raises a failure request: the end it brought,
  // or nothing when the wait returned before.
  template <typename Wait>
  static std::optional<host::ProgramEnd> EndOfWaitInterruptedLater(Wait wait) {
    std::thread later([] {
      std::this_thread::sleep_for(20ms);
      host::RaiseBreakRequestForFailure("lost", 3);
    });
    std::optional<host::ProgramEnd> ended;
    try {
      wait();
    } catch (const host::ProgramEnd& end) {
      ended = end;
    }
    // Joined before the reset: if wait returned early, the thread has yet to raise its request,
    // and a request raised after the reset would end the next wait instead.
    later.join();
    host::ResetBreakRequest();
    return ended;
  }
};

TEST_F(FarWriteWaitTest, OnlyAWriteToTheRangeAfterTheReadEndsTheWait) {
  machine.SetCurrentSegment(0x9FC0);
  memory.WriteByte(AddressSpace::Linear(0x9FC0, 11), 1);  // before the watch: does not count
  // Watch first, then read, then wait: the wait counts writes made since the last read, and the
  // watch says which bytes matter.
  machine.WatchFarRange(11, 1);
  machine.ReadFar32(11);
  memory.WriteByte(AddressSpace::Linear(0x9FC0, 10), 1);  // beside the range
  memory.WriteByte(AddressSpace::Linear(0x9FC0, 12), 1);
  const auto ended = EndOfWaitInterruptedLater([&] { machine.WaitForFarWrite(); });
  ASSERT_TRUE(ended) << "a write that does not touch the range ended the wait";
  EXPECT_EQ(ended->exitStatus, host::EXIT_OUTPUT_FAILED);
  EXPECT_EQ(ended->failure, "lost");
}

// The write that lands between the poll's read and its wait is the one a spin-free poll must
// not miss: the wait counts from the read, so it ends at once.
TEST_F(FarWriteWaitTest, WriteBetweenTheReadAndTheWaitEndsTheWaitAtOnce) {
  machine.SetCurrentSegment(0x9FC0);
  machine.WatchFarRange(11, 1);
  EXPECT_EQ(machine.ReadFar32(11) & 0xFF, 0u);
  memory.WriteByte(AddressSpace::Linear(0x9FC0, 11), 2);
  EXPECT_FALSE(EndOfWaitInterruptedLater([&] { machine.WaitForFarWrite(); }));
  // The first wait used up the write, so with no new one this wait lasts until the break request
  // ends it.
  EXPECT_TRUE(EndOfWaitInterruptedLater([&] { machine.WaitForFarWrite(); }))
      << "the same write counted twice";
}

// A resize has a wake-up of its own, which this wait does not watch: it goes on, and ends no
// program, until the write comes.
TEST_F(FarWriteWaitTest, AResizeLeavesTheWaitGoingOnUntilTheWrite) {
  host::terminal::InstallSignalHandlers();
  machine.SetCurrentSegment(0x9FC0);
  machine.WatchFarRange(11, 1);
  machine.ReadFar32(11);
  std::atomic<bool> written = false;
  std::thread driver([&] {
    std::this_thread::sleep_for(20ms);
    std::raise(SIGWINCH);
    std::this_thread::sleep_for(20ms);
    // Set before the write that ends the wait. The other way round, the waiting thread could wake
    // and check the flag while it was still false.
    written = true;
    memory.WriteByte(AddressSpace::Linear(0x9FC0, 11), 1);
  });
  EXPECT_NO_THROW(machine.WaitForFarWrite());
  EXPECT_TRUE(written) << "the resize ended the wait";
  driver.join();
  host::terminal::UninstallSignalHandlers();
}

TEST_F(MachineTest, WatchingARangePastTheSegmentRaises) {
  machine.SetCurrentSegment(0x9FC0);
  EXPECT_EQ(ErrorOf([&] { machine.WaitForFarWrite(); }), E5) << "nothing watched yet";
  EXPECT_EQ(ErrorOf([&] { machine.WatchFarRange(0xFFFF, 2); }), E5);
  // 0xFFFC plus 4 reaches the end of the segment exactly and is accepted; 0xFFFF plus 2 goes one
  // byte past it.
  EXPECT_EQ(ErrorOf([&] { machine.WatchFarRange(0xFFFC, 4); }), NO_ERROR);
}

// The driver's thread rewrites the status byte, each time once the program's thread has shown
// it saw the previous value; the program polls with ReadFar32 and, while the value stands,
// waits with WaitForFarWrite, as the refill loop does.
TEST_F(MachineTest, StatusByteWrittenByAnotherThreadIsSeenAtEveryChange) {
  constexpr std::uint16_t STATUS_SEGMENT = 0x9FC0;
  constexpr std::int32_t STATUS_BYTE = 11;
  constexpr std::int32_t SEEN_BYTE = 0x20;
  constexpr int CHANGES = 40;
  const std::uint32_t statusLinear = AddressSpace::Linear(STATUS_SEGMENT, STATUS_BYTE);
  const std::uint32_t seenLinear = AddressSpace::Linear(STATUS_SEGMENT, SEEN_BYTE);
  // Set up before the driver starts, so that no acknowledgement can come before the watch.
  const AddressSpace::WatchId seenWatch = memory.Watch(seenLinear, 1);

  std::thread driver([&] {
    for (int change = 1; change <= CHANGES; ++change) {
      memory.WriteByte(statusLinear, static_cast<std::uint8_t>(change));
      // The write count is taken before the byte is read. An acknowledgement landing between that
      // read and the wait has already moved the count past writes, so it is not slept through.
      for (std::uint64_t writes = memory.WritesTo(seenWatch);
           ReadByte(memory, seenLinear) != change; writes = memory.WritesTo(seenWatch)) {
        WaitForWrite(memory, seenWatch, writes, 10s);
      }
    }
  });

  std::vector<int> seen;
  // Memory starts at zero and the driver's values start at 1, so 0 stands for nothing seen yet.
  std::uint8_t last = 0;
  const auto giveUp = std::chrono::steady_clock::now() + 30s;
  machine.SetCurrentSegment(STATUS_SEGMENT);
  machine.WatchFarRange(STATUS_BYTE, 1);
  while (seen.size() < CHANGES && std::chrono::steady_clock::now() < giveUp) {
    // Selected again on each pass, as a polling program may do; the watch set before the loop has
    // to go on working.
    machine.SetCurrentSegment(STATUS_SEGMENT);
    const auto value = static_cast<std::uint8_t>(machine.ReadFar32(STATUS_BYTE) & 0xFF);
    if (value == last) {
      machine.WaitForFarWrite();
      continue;
    }
    seen.push_back(value);
    last = value;
    // Lets the driver go on to its next value. Until this write the status byte stands still, so
    // no value can be skipped and seen must be exactly 1 to 40.
    machine.WriteFarBytes(SEEN_BYTE, ByteString(1, static_cast<char>(value)));
  }
  driver.join();

  std::vector<int> expected;
  for (int change = 1; change <= CHANGES; ++change) {
    expected.push_back(change);
  }
  EXPECT_EQ(seen, expected);
}

// --- timed wait

struct TimedWaitCase {
  double seconds;
  int polls;  // polls until done, the last of them included
};

// At about 18.2 ticks a second, 2.5 s is about 45.5 ticks and rounds to 46, while 0.02 s is about
// 0.36 and rounds to 0. With one tick passing per wait there is one poll per tick, but never fewer
// than one, so a wait of 0 ticks is done at its first poll.
const TimedWaitCase TIMED_WAIT_CASES[] = {
    {1.0, 18},   {0.0, 1},  {-0.0, 1}, {0.02, 1},    {0.03, 1},
    {0.0549, 1}, {0.11, 2}, {2.5, 46}, {60.0, 1092},
};

TEST_F(MachineTest, TimedWaitCountsRoundedTicks) {
  for (const TimedWaitCase& c : TIMED_WAIT_CASES) {
    ticks.waits = 0;
    ticks.ticksPassed = 0;
    machine.StartTimedWait(c.seconds);
    // Starts at 1 because the poll that returns true ends the loop without being counted in its
    // body.
    int polls = 1;
    while (!machine.PollTimedWait()) {
      ++polls;
    }
    EXPECT_EQ(polls, c.polls) << c.seconds << " s";
    const auto ticksWaited = static_cast<std::uint32_t>(std::lround(c.seconds * TICKS_PER_SECOND));
    EXPECT_EQ(ticks.ticksPassed, ticksWaited) << c.seconds << " s, none for 0 ticks";
    EXPECT_TRUE(machine.PollTimedWait()) << "stays done";
  }
}

// A wait nothing wakes is one sleep for the whole of it; one woken early waits out the rest.
TEST_F(MachineTest, TimedWaitSleepsOnceForAllItsTicks) {
  for (const std::uint32_t ticksPerWait : {1092u, 1000u, 7u}) {
    ticks.ticksPerWait = ticksPerWait;
    ticks.waits = 0;
    ticks.ticksPassed = 0;
    machine.StartTimedWait(60.0);
    while (!machine.PollTimedWait()) {
    }
    EXPECT_EQ(ticks.ticksPassed, 1092u) << ticksPerWait;
    // Division rounded up: 1092 ticks take one wait of 1092, two with at most 1000 (1000, then
    // 92), or 156 with 7.
    EXPECT_EQ(ticks.waits, static_cast<int>((1092 + ticksPerWait - 1) / ticksPerWait))
        << ticksPerWait;
  }
}

TEST_F(MachineTest, TimedWaitAcceptsExactlyOneDay) {
  EXPECT_EQ(ErrorOf([&] { machine.StartTimedWait(86400.0); }), NO_ERROR);
  // One poll passes a single tick here, far short of a day, so the wait must still be running.
  EXPECT_FALSE(machine.PollTimedWait());
}

TEST_F(MachineTest, TimedWaitRaisesOutsideOneDayAndKeepsTheRunningWait) {
  machine.StartTimedWait(1.0);
  EXPECT_FALSE(machine.PollTimedWait());
  // The limits apply to the seconds and not to the rounded ticks: -1e-300 would round to 0 ticks,
  // yet it raises. NaN compares false with both limits, so a check that only looks for values
  // below or above them would let it in.
  for (double seconds :
       {-0.5, 86400.5, -1e-300, std::nextafter(86400.0, 1e9),
        std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
        -std::numeric_limits<double>::infinity()}) {
    EXPECT_EQ(ErrorOf([&] { machine.StartTimedWait(seconds); }), E5) << seconds;
  }
  int polls = 1;
  while (!machine.PollTimedWait()) {
    ++polls;
  }
  EXPECT_EQ(polls, 17) << "the second of the 18 ticks is still to come";
}

TEST_F(MachineTest, StartingAWaitReplacesTheCounter) {
  machine.StartTimedWait(60.0);
  EXPECT_FALSE(machine.PollTimedWait());
  // 0.11 s is 2 ticks, so the second poll from here finishes it; the 1091 ticks left of the first
  // wait must not be added.
  machine.StartTimedWait(0.11);
  EXPECT_FALSE(machine.PollTimedWait());
  EXPECT_TRUE(machine.PollTimedWait());
}

}  // namespace
}  // namespace wavfeed::runtime
