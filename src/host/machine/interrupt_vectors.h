#pragma once

#include <array>
#include <cstdint>
#include <functional>

namespace wavfeed::host {

// The processor's registers as a software-interrupt handler sees them: it is entered with these
// values (carry clear) and whatever it leaves in them, flags included, is what the call returns.
struct CpuRegisters {
  std::uint16_t flags = 0;
  std::uint16_t ax = 0;
  std::uint16_t bx = 0;
  std::uint16_t cx = 0;
  std::uint16_t dx = 0;
  std::uint16_t si = 0;
  std::uint16_t di = 0;
  std::uint16_t bp = 0;
  std::uint16_t ds = 0;
  std::uint16_t es = 0;
};

inline constexpr std::uint16_t FLAG_CARRY = 0x0001;

// The interrupt vector table: 256 entries, each empty or a handler. A handler runs on the thread
// that issues the interrupt and has returned before Issue does. Installing and removing happen
// before and after the program runs, never while it issues interrupts.
class InterruptVectors {
 public:
  using Handler = std::function<void(CpuRegisters&)>;
  static constexpr int VECTOR_COUNT = 256;

  void Install(std::uint8_t vector, Handler handler);
  void Remove(std::uint8_t vector);
  // Runs the handler of vector on registers; returns false, touching nothing, when it has none.
  bool Issue(std::uint8_t vector, CpuRegisters& registers) const;

 private:
  std::array<Handler, VECTOR_COUNT> handlers_;
};

}  // namespace wavfeed::host
