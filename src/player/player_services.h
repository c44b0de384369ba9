#pragma once

#include <utility>

#include "driver/driver_calls.h"
#include "player/call_sites.h"
#include "runtime/console/console.h"
#include "runtime/ends/run_time_error.h"
#include "runtime/ends/run_time_stop.h"
#include "runtime/files/sample_files.h"
#include "runtime/machine/machine.h"

namespace wavfeed::player {

// What the Player works with besides its own state: the console, the open files, the machine
// and the driver's four calls.
struct PlayerServices {
  runtime::Console& console;
  runtime::SampleFiles& files;
  runtime::Machine& machine;
  driver::DriverCalls& driverCalls;

  // Runs one call of a service from the Player's call site `site`. A run-time error raised
  // anywhere inside it becomes the report for that site and ends the program.
  template <typename Service>
  decltype(auto) At(CallSite site, Service&& service) {
    try {
      return std::forward<Service>(service)();
    } catch (const runtime::RunTimeError& error) {
      runtime::StopWithError(console, error.errorNumber(), static_cast<int>(site));
    }
  }
};

}  // namespace wavfeed::player
