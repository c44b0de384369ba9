/*
 * Checks the driver calls by the registers that reach the interrupt handler and the results that
 * come back. The DriverCalls under test work through a real Machine and InterruptVectors; a
 * recorder on AUDIO_DRIVER_INT logs each entry and answers from a queue of scripted replies. The
 * calls of one test share one register block, so the reply to one call shows up in the entry of
 * the next. InstallRecorder has to run before the calls a test wants logged; leaving it out gives
 * the case of no resident driver.
 */
#include "driver/driver_calls.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <vector>

#include "host/audio/interface/driver_interface.h"
#include "host/machine/address_space.h"
#include "host/machine/interrupt_vectors.h"
#include "host/machine/tick_clock.h"
#include "host/machine/wait_work.h"
#include "runtime/ends/run_time_error.h"
#include "runtime/machine/machine.h"

namespace wavfeed::driver {
namespace {

using host::CpuRegisters;
using host::audio::AUDIO_DRIVER_INT;
using host::audio::DRV_START;
using host::audio::DRV_STOP;

// The registers as the handler received them, in the order AX BX CX DX SI DI BP DS ES.
std::vector<std::uint16_t> Entered(const CpuRegisters& r) {
  return {r.ax, r.bx, r.cx, r.dx, r.si, r.di, r.bp, r.ds, r.es};
}

// The leading 0 is the flags word; the values are positional, so their order must match the
// members of CpuRegisters.
CpuRegisters Returning(std::uint16_t ax, std::uint16_t bx, std::uint16_t cx, std::uint16_t dx,
                       std::uint16_t si, std::uint16_t di, std::uint16_t bp, std::uint16_t ds,
                       std::uint16_t es) {
  return {0, ax, bx, cx, dx, si, di, bp, ds, es};
}

// A driver that records how each call found the registers and hands back the next scripted set.
class DriverCallsTest : public ::testing::Test {
 protected:
  void InstallRecorder() {
    vectors.Install(AUDIO_DRIVER_INT, [this](CpuRegisters& registers) {
      // Logged before the reply overwrites the registers, so the entry shows what the caller sent.
      entries.push_back(registers);
      // With no reply queued the registers go back as they came, and the block keeps the caller's
      // own words.
      if (!replies.empty()) {
        registers = replies.front();
        replies.pop_front();
      }
    });
  }

  host::AddressSpace memory;
  host::InterruptVectors vectors;
  host::MonotonicTickSource ticks;
  host::WaitWork waitWork;
  // The machine is built from the four members above and the driver from the machine, so this
  // order of declaration matters.
  runtime::Machine machine{memory, vectors, ticks, waitWork};
  DriverCalls driver{machine};
  std::vector<CpuRegisters> entries;
  std::deque<CpuRegisters> replies;
};

// The four calls in the program's order: each sets only its own inputs and carries the rest.
TEST_F(DriverCallsTest, CallsCarryWhatThePreviousCallReturned) {
  InstallRecorder();
  // The values differ from register to register and from reply to reply, so a swapped or stale
  // word shows up in the comparisons below.
  replies = {Returning(0x0001, 0x0B01, 0x0C01, 0x0D01, 0x0E01, 0x0010, 0x0F01, 0x1001, 0x9FC0),
             Returning(0x0002, 0x8000, 0x0400, 0x0D02, 0x0E02, 0x0011, 0x0F02, 0x1002, 0x9FC1),
             Returning(0x0003, 0x0B03, 0x0C03, 0x0D03, 0x0E03, 0x0012, 0x0F03, 0x1003, 0x9FC2),
             Returning(0x0004, 0x0B04, 0x0C04, 0x0D04, 0x0E04, 0x0013, 0x0F04, 0x1004, 0x9FC3)};

  // The address comes back in ES:DI, here 9FC0:0010 from the first reply.
  const StatusBlockAddress status = driver.QueryStatus();
  EXPECT_EQ(status.segment, 0x9FC0);
  EXPECT_EQ(status.offset, 0x0010);
  const BufferQueryResult buffers = driver.GetBuffers();
  EXPECT_EQ(buffers.buffer1Segment, 0x8000);
  EXPECT_EQ(buffers.paragraphs, 0x0400);
  driver.Start(44100);
  driver.Stop();

  ASSERT_EQ(entries.size(), 4u);
  using Words = std::vector<std::uint16_t>;
  // A new block is all zero, so the first call carries nothing but its own AX.
  EXPECT_EQ(Entered(entries[0]), (Words{0x0300, 0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(Entered(entries[1]),
            (Words{0x5000, 0x0B01, 0x0C01, 0x0D01, 0x0E01, 0x0010, 0x0F01, 0x1001, 0x9FC0}));
  // Start replaces AX and BX (44100 is AC44h); CX to ES are still those of the second reply.
  EXPECT_EQ(Entered(entries[2]),
            (Words{0x5100, 0xAC44, 0x0400, 0x0D02, 0x0E02, 0x0011, 0x0F02, 0x1002, 0x9FC1}));
  // Stop sets AX alone: BX is 0B03h from the third reply, not the rate.
  EXPECT_EQ(Entered(entries[3]),
            (Words{0x2100, 0x0B03, 0x0C03, 0x0D03, 0x0E03, 0x0012, 0x0F03, 0x1003, 0x9FC2}));
}

TEST_F(DriverCallsTest, StartSendsTheRateAsItsSixteenBitPattern) {
  InstallRecorder();
  struct RateCase {
    std::int32_t sampleRate;
    std::uint16_t bx;
  };
  // Rates that differ by 65536 share a pattern: 44100 and -21436 both give AC44h, 65535 and -1
  // both give FFFFh.
  for (const RateCase c :
       {RateCase{44100, 0xAC44}, RateCase{-21436, 0xAC44}, RateCase{8000, 0x1F40},
        RateCase{-1, 0xFFFF}, RateCase{0, 0}, RateCase{65535, 0xFFFF}}) {
    entries.clear();
    driver.Start(c.sampleRate);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].ax, DRV_START) << c.sampleRate;
    EXPECT_EQ(entries[0].bx, c.bx) << c.sampleRate;
  }
}

TEST_F(DriverCallsTest, RateBeyondSixteenBitsRaisesOverflowWithoutACall) {
  InstallRecorder();
  try {
    // 96000 is above 65535, the highest value SetRegister takes, so the error comes before the
    // interrupt is issued.
    driver.Start(96000);
    FAIL() << "no error";
  } catch (const runtime::RunTimeError& error) {
    EXPECT_EQ(error.errorNumber(), runtime::ERROR_OVERFLOW);
  }
  EXPECT_TRUE(entries.empty());
}

// With no driver resident every call does nothing, and the results are what the block held.
TEST_F(DriverCallsTest, WithoutADriverTheCallsReturnTheBlockAsItStands) {
  // These stand in for the words a driver would have returned, each one different so that the
  // results show which register they were read from.
  machine.SetRegister(runtime::REG_BX, 0x1111);
  machine.SetRegister(runtime::REG_CX, 0x2222);
  machine.SetRegister(runtime::REG_DI, 0x3333);
  machine.SetRegister(runtime::REG_ES, 0x4444);
  const StatusBlockAddress status = driver.QueryStatus();
  EXPECT_EQ(status.segment, 0x4444);
  EXPECT_EQ(status.offset, 0x3333);
  const BufferQueryResult buffers = driver.GetBuffers();
  EXPECT_EQ(buffers.buffer1Segment, 0x1111);
  EXPECT_EQ(buffers.paragraphs, 0x2222);
  driver.Start(22050);
  driver.Stop();
  // Without a handler the block still takes the inputs: AX holds the last function number, and BX
  // the rate from Start, since Stop leaves it alone.
  EXPECT_EQ(machine.GetRegister(runtime::REG_AX), DRV_STOP);
  EXPECT_EQ(machine.GetRegister(runtime::REG_BX), 22050);
  EXPECT_EQ(machine.GetRegister(runtime::REG_FLAGS), 0);
}

}  // namespace
}  // namespace wavfeed::driver
