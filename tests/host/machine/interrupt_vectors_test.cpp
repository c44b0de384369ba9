/*
 * Checks a table of handlers keyed by vector number. Issue runs the installed handler directly on
 * the caller's registers and returns whether there was one; with no handler the registers stay as
 * they were.
 */
#include "host/machine/interrupt_vectors.h"

#include <gtest/gtest.h>

#include "support/machine_probes.h"

namespace wavfeed::host {
namespace {

using testing::HasHandler;

TEST(InterruptVectorsTest, EveryVectorStartsEmptyAndIssuingOneTouchesNothing) {
  InterruptVectors vectors;
  CpuRegisters registers;
  registers.ax = 0x1234;
  // An int counter can pass 0xFF, where a byte would wrap to 0.
  for (int vector = 0; vector < InterruptVectors::VECTOR_COUNT; ++vector) {
    EXPECT_FALSE(HasHandler(vectors, static_cast<std::uint8_t>(vector))) << vector;
    EXPECT_FALSE(vectors.Issue(static_cast<std::uint8_t>(vector), registers)) << vector;
  }
  EXPECT_EQ(registers.ax, 0x1234);
}

TEST(InterruptVectorsTest, HandlerRunsOnItsOwnVectorUntilRemoved) {
  InterruptVectors vectors;
  // Would set ax to 0xFFFF, so the 0x0301 seen later shows that issuing 0x64 ran its own handler
  // alone.
  vectors.Install(0xFF, [](CpuRegisters& registers) { registers.ax = 0xFFFF; });
  vectors.Install(0x64, [](CpuRegisters& registers) {
    registers.ax += 1;
    registers.flags |= FLAG_CARRY;
  });
  CpuRegisters registers;
  registers.ax = 0x0300;
  EXPECT_TRUE(HasHandler(vectors, 0x64));
  EXPECT_FALSE(HasHandler(vectors, 0x65));
  EXPECT_TRUE(vectors.Issue(0x64, registers));
  EXPECT_EQ(registers.ax, 0x0301);
  EXPECT_EQ(registers.flags, FLAG_CARRY);

  vectors.Remove(0x64);
  EXPECT_FALSE(HasHandler(vectors, 0x64));
  EXPECT_FALSE(vectors.Issue(0x64, registers));
  // Still 0x0301 and not 0x0302: the removed handler didn't run again.
  EXPECT_EQ(registers.ax, 0x0301);
  EXPECT_TRUE(HasHandler(vectors, 0xFF));
}

}  // namespace
}  // namespace wavfeed::host
