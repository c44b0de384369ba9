#pragma once

#include <memory>
#include <string>
#include <variant>

namespace wavfeed::host {
class AddressSpace;
class InterruptVectors;
}  // namespace wavfeed::host

namespace wavfeed::host::audio {

struct DriverSettings;  // see driver_settings.h

// A setting that could not be read: the message names the variable and the accepted form.
struct SettingsError {
  std::string message;
};

// Reads the driver's settings (WAVFEED_OUTPUT, WAVFEED_PACE, WAVFEED_BUFFERS, WAVFEED_STATUS,
// WAVFEED_FIRST, WAVFEED_DRIVER, WAVFEED_REPORT) from the environment.
std::variant<std::unique_ptr<DriverSettings>, SettingsError> ReadDriverSettingsFromEnvironment();

// The stand-in resident audio driver. Loading claims its status block and two buffers in the
// address space, probes the sound output (printing one notice on standard error when none can
// be had) and installs the handler of the four calls on vector 0x64, unless the settings say no
// driver. Playback runs on the driver's own thread from the start call to the stop call.
class ResidentDriver {
 public:
  ResidentDriver(const DriverSettings& settings, AddressSpace& memory, InterruptVectors& vectors);
  ~ResidentDriver();  // as Unload(false)
  ResidentDriver(const ResidentDriver&) = delete;
  ResidentDriver& operator=(const ResidentDriver&) = delete;

  // Removes the handler, ends playback and closes the output; with letSoundOut, the sound
  // already handed to the system plays out first, for well under a second at most. Writes the
  // report when one was asked for. Idempotent.
  void Unload(bool letSoundOut);

 private:
  class Implementation;
  std::unique_ptr<Implementation> implementation_;
};

}  // namespace wavfeed::host::audio
