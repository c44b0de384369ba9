/*
 * Exercises AddressSpace, a byte-addressed memory that also counts writes to watched ranges. The
 * early tests store data through Write, Fill, WriteByte and ZeroLater, then read it back with
 * canary bytes beside it, so a misplaced edge shows up. Tables of cases then drive the range
 * checks and the watch counts. The last tests cover waiting: a caller passes the write count it
 * has already seen, and the wait ends once the count has moved past it or the time limit runs out.
 * Apart from the table loops, which build a fresh memory for each run, each test has one memory of
 * its own.
 */
#include "host/machine/address_space.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <span>
#include <stdexcept>
#include <string_view>
#include <thread>
#include <vector>

#include "support/machine_probes.h"

namespace wavfeed::host {
namespace {

using namespace std::chrono_literals;
using testing::ReadByte;
using testing::WaitForWrite;

// Must differ from zero, which fresh memory holds, and from the data the tests store, or an
// overwritten neighbour would go unnoticed.
constexpr std::uint8_t CANARY = 0xA5;
constexpr std::uint32_t LAST_BYTE = AddressSpace::SIZE_BYTES - 1;

// The size of the vector sets how many bytes Read copies. The result is a snapshot, so later
// writes to the memory do not change it.
std::vector<std::uint8_t> ReadBack(const AddressSpace& memory, std::uint32_t linear,
                                   std::uint32_t length) {
  std::vector<std::uint8_t> out(length);
  memory.Read(linear, out);
  return out;
}

TEST(AddressSpaceTest, StartsZeroAndSegmentFfffReachesItsLastByte) {
  AddressSpace memory;
  // A segment counts 16-byte steps: 0xFFFF0 + 0xFFFF = 0x10FFEF, beyond 1 MiB and with no wrap to
  // zero. Likewise 0x12340 + 0x10 = 0x12350 below.
  EXPECT_EQ(AddressSpace::Linear(0xFFFF, 0xFFFF), LAST_BYTE);
  EXPECT_EQ(AddressSpace::Linear(0x1234, 0x0010), 0x12350u);
  for (std::uint32_t linear : {0u, 0x400u, 0xFFFFFu, 0x100000u, LAST_BYTE}) {
    EXPECT_EQ(ReadByte(memory, linear), 0) << linear;
  }
  // The highest address at which four bytes still fit.
  EXPECT_EQ(memory.ReadU32(LAST_BYTE - 3), 0u);
}

TEST(AddressSpaceTest, WriteAndFillLeaveTheirNeighboursAlone) {
  AddressSpace memory;
  memory.Fill(0x2000, 8, CANARY);
  const std::array<std::uint8_t, 4> bytes{1, 2, 3, 4};
  memory.Write(0x2002, bytes);
  EXPECT_EQ(ReadBack(memory, 0x2000, 8),
            (std::vector<std::uint8_t>{CANARY, CANARY, 1, 2, 3, 4, CANARY, CANARY}));

  memory.Fill(0x2003, 2, 0x00);
  EXPECT_EQ(ReadBack(memory, 0x2000, 8),
            (std::vector<std::uint8_t>{CANARY, CANARY, 1, 0, 0, 4, CANARY, CANARY}));

  memory.WriteByte(0x2007, 0x7E);
  EXPECT_EQ(ReadByte(memory, 0x2006), CANARY);
  EXPECT_EQ(ReadByte(memory, 0x2007), 0x7E);
  // The first fill ended at 0x2007, so this byte was never written and still has its starting
  // zero.
  EXPECT_EQ(ReadByte(memory, 0x2008), 0);
}

// A read lands whole, and only where it is asked to, wherever its destination lies within a
// page against its source (the copy takes another way where the two nearly coincide): every
// offset of a page, and a length that is not a whole number of the copy's steps.
TEST(AddressSpaceTest, AReadCopiesEveryByteWhereverItsDestinationLies) {
  AddressSpace memory;
  constexpr std::uint32_t SOURCE = 0x30000;
  constexpr std::size_t LENGTH = 5000 + 44;
  constexpr std::size_t PAGE = 4096;
  std::vector<std::uint8_t> pattern(LENGTH);
  for (std::size_t i = 0; i < LENGTH; ++i) {
    // The i / 251 term keeps the pattern from repeating every 256 bytes, so data copied from a
    // page too far along is caught: byte 0 is 0, while byte 4096 is 0 + 16 = 16.
    pattern[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
  }
  memory.Write(SOURCE, pattern);
  // The furthest byte looked at is the canary at 4096 + 5044 = 9140, well inside the room.
  // Starting at 1 leaves space for the canary in front, and 1 to 4096 still meets each page offset
  // once, however the vector itself is aligned.
  std::vector<std::uint8_t> room(2 * PAGE + LENGTH + 1);
  for (std::size_t at = 1; at <= PAGE; ++at) {
    std::fill(room.begin(), room.end(), CANARY);
    memory.Read(SOURCE, std::span(room).subspan(at, LENGTH));
    ASSERT_TRUE(std::equal(pattern.begin(), pattern.end(), room.begin() + static_cast<long>(at)))
        << "at " << at;
    ASSERT_EQ(room[at - 1], CANARY) << "at " << at;
    ASSERT_EQ(room[at + LENGTH], CANARY) << "at " << at;
  }
}

// Zeros left for later read as zeros however the range is reached next, and a write over them
// keeps its own bytes; a watch counts them as a write at once. Canaries on both sides.
TEST(AddressSpaceTest, ZerosLeftForLaterReadAsZerosWhateverComesNext) {
  constexpr std::uint32_t AT = 0x30000;
  constexpr std::uint32_t LENGTH = 64;
  const std::vector<std::uint8_t> whole(LENGTH, 0x11);
  const std::array<std::uint8_t, 4> part{1, 2, 3, 4};
  struct Case {
    const char* name;
    std::function<void(AddressSpace&)> next;
    std::vector<std::uint8_t> expected;  // the range, after next
  };
  std::vector<std::uint8_t> partWritten(LENGTH, 0);
  std::copy(part.begin(), part.end(), partWritten.begin() + 8);
  std::vector<std::uint8_t> byteWritten(LENGTH, 0);
  byteWritten[LENGTH - 1] = 0x7E;
  std::vector<std::uint8_t> overlapped(LENGTH, 0);
  // The fill starts four bytes before the range and is eight long, so only its second half lands
  // here.
  std::fill(overlapped.begin(), overlapped.begin() + 4, 0x22);
  const Case cases[] = {
      {"nothing", [](AddressSpace&) {}, std::vector<std::uint8_t>(LENGTH, 0)},
      {"a whole write", [&](AddressSpace& m) { m.Write(AT, whole); }, whole},
      {"a write of part", [&](AddressSpace& m) { m.Write(AT + 8, part); }, partWritten},
      {"a byte", [](AddressSpace& m) { m.WriteByte(AT + LENGTH - 1, 0x7E); }, byteWritten},
      {"a fill from before it", [](AddressSpace& m) { m.Fill(AT - 4, 8, 0x22); }, overlapped},
      {"zeros again", [](AddressSpace& m) { m.ZeroLater(AT, LENGTH); },
       std::vector<std::uint8_t>(LENGTH, 0)},
  };
  for (const Case& each : cases) {
    SCOPED_TRACE(each.name);
    // Each case runs twice: once with the range untouched since ZeroLater, and once after a read
    // has already gone through it.
    for (const bool readU32First : {false, true}) {
      AddressSpace memory;
      memory.Fill(AT - 4, LENGTH + 8, CANARY);
      // Set after the canary fill, so that fill is not counted, and placed on the final byte
      // alone, so a count of 1 shows the zeroing reached the end of the range.
      const AddressSpace::WatchId watch = memory.Watch(AT + LENGTH - 1, 1);
      memory.ZeroLater(AT, LENGTH);
      EXPECT_EQ(memory.WritesTo(watch), 1u);
      if (readU32First) {
        EXPECT_EQ(memory.ReadU32(AT + 30), 0u);
      }
      each.next(memory);
      EXPECT_EQ(ReadBack(memory, AT, LENGTH), each.expected);
      EXPECT_EQ(memory.ReadU32(AT - 4),
                std::string_view(each.name) == "a fill from before it" ? 0x22222222u : 0xA5A5A5A5u);
      EXPECT_EQ(ReadByte(memory, AT + LENGTH), CANARY);
    }
  }
}

TEST(AddressSpaceTest, ReadU32IsLittleEndian) {
  AddressSpace memory;
  const std::array<std::uint8_t, 4> bytes{0x78, 0x56, 0x34, 0x12};
  memory.Write(LAST_BYTE - 3, bytes);
  EXPECT_EQ(memory.ReadU32(LAST_BYTE - 3), 0x12345678u);
}

// SIZE_BYTES is one past the last byte. It is a valid position for zero bytes, though a one-byte
// read there throws.
TEST(AddressSpaceTest, EmptyAccessesAtTheEndAreAllowed) {
  AddressSpace memory;
  EXPECT_NO_THROW(memory.Write(AddressSpace::SIZE_BYTES, {}));
  EXPECT_NO_THROW(memory.Fill(AddressSpace::SIZE_BYTES, 0, CANARY));
  EXPECT_NO_THROW(memory.Read(AddressSpace::SIZE_BYTES, {}));
}

struct OutOfRangeCase {
  const char* name;
  void (*access)(AddressSpace&);
};

// Two entries would pass a check done in 32-bit sums: 16 + 0xFFFFFFF8 wraps to 8, and 0xFFFFFFFF +
// 4 wraps to 3. The watch ids are unknown because each case gets a new memory on which nothing was
// watched.
const OutOfRangeCase OUT_OF_RANGE_CASES[] = {
    {"Read past the end",
     [](AddressSpace& m) {
       std::array<std::uint8_t, 1> out{};
       m.Read(AddressSpace::SIZE_BYTES, out);
     }},
    {"ReadU32 straddling the end", [](AddressSpace& m) { m.ReadU32(LAST_BYTE - 2); }},
    {"ReadU32 far out", [](AddressSpace& m) { m.ReadU32(0xFFFFFFFF); }},
    {"Read straddling the end",
     [](AddressSpace& m) {
       std::array<std::uint8_t, 2> out{};
       m.Read(LAST_BYTE, out);
     }},
    {"Write straddling the end",
     [](AddressSpace& m) {
       const std::array<std::uint8_t, 2> bytes{1, 2};
       m.Write(LAST_BYTE, bytes);
     }},
    {"WriteByte past the end", [](AddressSpace& m) { m.WriteByte(AddressSpace::SIZE_BYTES, 1); }},
    {"Fill straddling the end", [](AddressSpace& m) { m.Fill(LAST_BYTE, 2, CANARY); }},
    {"Fill with a length that wraps 32 bits",
     [](AddressSpace& m) { m.Fill(16, 0xFFFFFFF8, CANARY); }},
    {"Watch straddling the end", [](AddressSpace& m) { m.Watch(LAST_BYTE, 2); }},
    {"WritesTo an unknown watch", [](AddressSpace& m) { m.WritesTo(0); }},
    {"LastWriteTo an unknown watch", [](AddressSpace& m) { m.LastWriteTo(3); }},
    {"WaitForWriteOrWakeup on an unknown watch",
     [](AddressSpace& m) { m.WaitForWriteOrWakeup(1, 0, -1, AddressSpace::Clock::now()); }},
};

TEST(AddressSpaceTest, AccessesOutsideTheSpaceThrowAndWriteNothing) {
  for (const OutOfRangeCase& c : OUT_OF_RANGE_CASES) {
    AddressSpace memory;
    memory.WriteByte(LAST_BYTE, CANARY);
    memory.WriteByte(15, CANARY);
    EXPECT_THROW(c.access(memory), std::out_of_range) << c.name;
    // A straddling Write that stored its first byte before throwing would leave 1 here.
    EXPECT_EQ(ReadByte(memory, LAST_BYTE), CANARY) << c.name;
    // The wrapping Fill starts at 16, so a zero here shows it stored nothing.
    EXPECT_EQ(ReadByte(memory, 16), 0) << c.name;
  }
}

// Counts calls, not bytes: the 0x40-byte write covering the watch counts once. Ends are exclusive,
// so 0xFC + 4 stops at 0x100 without touching it, while 0xFE + 3 takes in 0x100.
struct WatchCase {
  const char* name;
  std::uint32_t linear;
  std::uint32_t length;
  std::uint64_t writesCounted;
};

// The watch covers 0x100..0x103.
const WatchCase WATCH_CASES[] = {
    {"just before", 0xFC, 4, 0},          {"just after", 0x104, 4, 0},
    {"last byte before", 0xFF, 1, 0},     {"overlapping the start", 0xFE, 3, 1},
    {"overlapping the end", 0x103, 4, 1}, {"inside", 0x101, 2, 1},
    {"covering it", 0xF0, 0x40, 1},       {"empty inside", 0x101, 0, 0},
};

TEST(AddressSpaceTest, WatchCountsOnlyWritesTouchingItsRange) {
  for (const WatchCase& c : WATCH_CASES) {
    for (int kind = 0; kind < 2; ++kind) {
      AddressSpace memory;
      const AddressSpace::WatchId watch = memory.Watch(0x100, 4);
      if (kind == 0) {
        memory.Fill(c.linear, c.length, CANARY);
      } else {
        const std::vector<std::uint8_t> bytes(c.length, CANARY);
        memory.Write(c.linear, bytes);
      }
      EXPECT_EQ(memory.WritesTo(watch), c.writesCounted)
          << c.name << (kind == 0 ? " fill" : " write");
    }
  }
}

TEST(AddressSpaceTest, WatchRemembersTheLastWrite) {
  AddressSpace memory;
  const AddressSpace::WatchId watch = memory.Watch(0x500, 1);
  const AddressSpace::WatchId other = memory.Watch(0x600, 1);
  // A watch with no write yet reports the default time point, which the other watch must still do
  // at the end.
  EXPECT_EQ(memory.LastWriteTo(watch), AddressSpace::Clock::time_point{});
  const AddressSpace::Clock::time_point before = AddressSpace::Clock::now();
  memory.WriteByte(0x500, 1);
  memory.WriteByte(0x500, 2);
  EXPECT_EQ(memory.WritesTo(watch), 2u);
  EXPECT_GE(memory.LastWriteTo(watch), before);
  EXPECT_LE(memory.LastWriteTo(watch), AddressSpace::Clock::now());
  EXPECT_EQ(memory.WritesTo(other), 0u);
  EXPECT_EQ(memory.LastWriteTo(other), AddressSpace::Clock::time_point{});
}

TEST(AddressSpaceTest, WaitForWriteReturnsAtOnceForAWriteAlreadyCounted) {
  AddressSpace memory;
  const AddressSpace::WatchId watch = memory.Watch(0x500, 1);
  memory.WriteByte(0x500, 1);
  // The caller has seen 0 writes and the count is 1, so even a zero limit succeeds.
  EXPECT_TRUE(WaitForWrite(memory, watch, 0, 0ns));
}

TEST(AddressSpaceTest, WaitForWriteTimesOutWithoutAWrite) {
  AddressSpace memory;
  const AddressSpace::WatchId watch = memory.Watch(0x500, 1);
  // A write next to the watched byte must not end the wait.
  memory.WriteByte(0x501, 1);
  EXPECT_FALSE(WaitForWrite(memory, watch, 0, 0ns));
  EXPECT_FALSE(WaitForWrite(memory, watch, 0, 5ms));
}

// A writer thread stores 1, 2, 3 ... in the watched byte, each once the reader has acknowledged
// the previous value; the reader must be woken for every one well inside the limit.
TEST(AddressSpaceTest, WaitForWriteWakesForAWriteFromAnotherThread) {
  AddressSpace memory;
  const AddressSpace::WatchId watch = memory.Watch(0x500, 1);
  const AddressSpace::WatchId ack = memory.Watch(0x600, 1);
  // Must stay within a byte's range, since the round number is the stored value. Rounds start at 1
  // because the acknowledgement byte starts at 0.
  constexpr int ROUNDS = 50;
  std::thread writer([&] {
    for (int round = 1; round <= ROUNDS; ++round) {
      memory.WriteByte(0x500, static_cast<std::uint8_t>(round));
      // The count is taken before the byte is looked at, so an acknowledgement that lands in
      // between still ends the wait.
      for (std::uint64_t seen = memory.WritesTo(ack); ReadByte(memory, 0x600) != round;
           seen = memory.WritesTo(ack)) {
        // The result can be ignored, as the loop looks at the byte again either way.
        WaitForWrite(memory, ack, seen, 10s);
      }
    }
  });
  for (int round = 1; round <= ROUNDS; ++round) {
    // Before round n the watch has counted n - 1 writes. The writer holds back its next value
    // until the acknowledgement below, so the byte still equals round when it is read.
    EXPECT_TRUE(WaitForWrite(memory, watch, static_cast<std::uint64_t>(round - 1), 10s));
    EXPECT_EQ(ReadByte(memory, 0x500), round);
    memory.WriteByte(0x600, static_cast<std::uint8_t>(round));
  }
  writer.join();
  EXPECT_EQ(memory.WritesTo(watch), static_cast<std::uint64_t>(ROUNDS));
}

}  // namespace
}  // namespace wavfeed::host
