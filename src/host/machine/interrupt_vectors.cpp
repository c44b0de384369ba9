/*
 * Keeps one callable per vector number and runs it synchronously on the caller's own registers.
 */
#include "host/machine/interrupt_vectors.h"

#include <utility>

namespace wavfeed::host {

void InterruptVectors::Install(std::uint8_t vector, Handler handler) {
  handlers_[vector] = std::move(handler);
}

void InterruptVectors::Remove(std::uint8_t vector) { handlers_[vector] = nullptr; }

bool InterruptVectors::Issue(std::uint8_t vector, CpuRegisters& registers) const {
  // Called in place, not copied, so a handler must not replace its own entry.
  const Handler& handler = handlers_[vector];
  if (!handler) {
    return false;
  }
  handler(registers);
  return true;
}

}  // namespace wavfeed::host
