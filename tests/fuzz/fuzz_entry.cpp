// The libFuzzer entry of one fuzz target; WAVFEED_FUZZ_CHECK names the check it runs.

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "fuzz/fuzz_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  try {
    wavfeed::fuzz::WAVFEED_FUZZ_CHECK({reinterpret_cast<const char*>(data), size});
  } catch (const wavfeed::fuzz::BrokenInvariant& broken) {
    std::fprintf(stderr, "broken invariant: %s\n", broken.what());
    std::abort();
  }
  return 0;
}
