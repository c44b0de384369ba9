#pragma once

#include <cstdint>

namespace wavfeed::runtime {
class Machine;
}

namespace wavfeed::driver {

// Where the driver's status block lies, as the status query returns it (ES:DI).
struct StatusBlockAddress {
  std::uint16_t segment;
  std::uint16_t offset;
};

// Buffer 1's segment and the paragraphs per buffer, as the buffer query returns them (BX, CX).
struct BufferQueryResult {
  std::uint16_t buffer1Segment;
  std::uint16_t paragraphs;
};

// The four calls into the resident audio driver, each one software interrupt AUDIO_DRIVER_INT
// with its function in AX, as the driver's interface header has them
// (host/audio/interface/driver_interface.h). Only AX (and BX for the start call) is set: every
// other register goes out as the previous call left it in the register block. No result is checked;
// with no driver resident a call does nothing and the results are whatever the block held.
class DriverCalls {
 public:
  explicit DriverCalls(runtime::Machine& machine) : machine_(machine) {}

  StatusBlockAddress QueryStatus();
  BufferQueryResult GetBuffers();
  // The rate travels in BX as its 16-bit pattern.
  void Start(std::int32_t sampleRate);
  void Stop();

 private:
  runtime::Machine& machine_;
};

}  // namespace wavfeed::driver
