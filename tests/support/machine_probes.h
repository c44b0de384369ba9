#pragma once

#include <array>
#include <chrono>
#include <cstdint>

#include "host/machine/address_space.h"
#include "host/machine/interrupt_vectors.h"

namespace wavfeed::testing {

// What the tests look at in the machine beyond what the program and the driver use of it.

// One byte of the address space, as Read gives it.
inline std::uint8_t ReadByte(const host::AddressSpace& memory, std::uint32_t linear) {
  std::array<std::uint8_t, 1> byte{};
  memory.Read(linear, byte);
  return byte[0];
}

// Blocks until the watch has had more than writesSeen writes or the limit passes; true for a
// write. Nothing else ends the wait.
inline bool WaitForWrite(const host::AddressSpace& memory, host::AddressSpace::WatchId watch,
                         std::uint64_t writesSeen, std::chrono::nanoseconds limit) {
  return memory.WaitForWriteOrWakeup(watch, writesSeen, -1,
                                     host::AddressSpace::Clock::now() + limit) ==
         host::AddressSpace::WaitResult::WRITTEN;
}

// Whether the vector has a handler: issues it with a register block of its own, so a handler, if
// there is one, runs on that block and its other effects stay. For vectors whose handlers have
// none, or where there should be no handler.
inline bool HasHandler(const host::InterruptVectors& vectors, std::uint8_t vector) {
  host::CpuRegisters scratch;
  return vectors.Issue(vector, scratch);
}

}  // namespace wavfeed::testing
