/*
 * Carries each driver call through the machine's register block: the inputs are put there, the
 * interrupt is issued, and any results are read back from the same block. The registers must
 * therefore be read before another call reuses them.
 */
#include "driver/driver_calls.h"

#include "host/audio/interface/driver_interface.h"
#include "runtime/machine/machine.h"

namespace wavfeed::driver {

using host::audio::AUDIO_DRIVER_INT;
using host::audio::DRV_GET_BUFFERS;
using host::audio::DRV_QUERY_STATUS;
using host::audio::DRV_START;
using host::audio::DRV_STOP;
using runtime::REG_AX;
using runtime::REG_BX;
using runtime::REG_CX;
using runtime::REG_DI;
using runtime::REG_ES;

StatusBlockAddress DriverCalls::QueryStatus() {
  machine_.SetRegister(REG_AX, DRV_QUERY_STATUS);
  machine_.IssueInterrupt(AUDIO_DRIVER_INT);
  return {machine_.GetRegister(REG_ES), machine_.GetRegister(REG_DI)};
}

BufferQueryResult DriverCalls::GetBuffers() {
  machine_.SetRegister(REG_AX, DRV_GET_BUFFERS);
  machine_.IssueInterrupt(AUDIO_DRIVER_INT);
  return {machine_.GetRegister(REG_BX), machine_.GetRegister(REG_CX)};
}

// No result is read back, so the caller learns nothing here of whether playing began. A rate of
// 44100 goes out in BX as 0xAC44.
void DriverCalls::Start(std::int32_t sampleRate) {
  machine_.SetRegister(REG_AX, DRV_START);
  machine_.SetRegister(REG_BX, sampleRate);
  machine_.IssueInterrupt(AUDIO_DRIVER_INT);
}

void DriverCalls::Stop() {
  machine_.SetRegister(REG_AX, DRV_STOP);
  machine_.IssueInterrupt(AUDIO_DRIVER_INT);
}

}  // namespace wavfeed::driver
