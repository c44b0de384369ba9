#pragma once

#include <cstdint>

#include "driver/driver_calls.h"
#include "host/files/played_file.h"
#include "host/files/posix_file_system.h"
#include "host/machine/address_space.h"
#include "host/machine/interrupt_vectors.h"
#include "host/machine/tick_clock.h"
#include "host/machine/wait_work.h"
#include "runtime/files/sample_files.h"
#include "runtime/machine/machine.h"

namespace wavfeed::testing {

// Ticks that pass as fast as they are waited for, counting how many were.
class CountingTickSource final : public host::TickSource {
 public:
  std::uint32_t CurrentTick() override { return tick; }
  std::uint32_t WaitTicks(std::uint32_t ticks, int) override {
    ticksWaited += static_cast<int>(ticks);
    tick += ticks;
    return ticks;
  }
  std::uint32_t tick = 0;
  int ticksWaited = 0;
};

// What the Player's services stand on besides the console: the real address space, vectors,
// files and machine access, with ticks that do not make a test wait.
struct PlayerMachine {
  host::AddressSpace memory;
  host::InterruptVectors vectors;
  CountingTickSource ticks;
  host::PosixFileSystem fileSystem;
  host::PlayedFile playedFile{fileSystem};
  runtime::SampleFiles files{fileSystem, playedFile};
  host::WaitWork waitWork;
  runtime::Machine machine{memory, vectors, ticks, waitWork};
  driver::DriverCalls driverCalls{machine};
};

}  // namespace wavfeed::testing
