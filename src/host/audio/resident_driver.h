#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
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

// Reads the driver's settings (WAVFEED_OUTPUT, WAVFEED_DEVICE, WAVFEED_PACE, WAVFEED_BUFFERS,
// WAVFEED_STATUS, WAVFEED_FIRST, WAVFEED_DRIVER, WAVFEED_REPORT) from the environment.
std::variant<std::unique_ptr<DriverSettings>, SettingsError> ReadDriverSettingsFromEnvironment();

// The driver cannot load: its sound output cannot be had. The message is one sentence that says
// what was tried and how to play silently or to a file instead.
class DriverLoadError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Told once, on the driver thread, when the output fails while the driver plays (the sound
// server went away, the capture's disk is full): the driver has stopped flipping, and the run
// cannot go on as it should. reason is one sentence naming the output, such as "sound output
// lost: Connection terminated".
using OutputLostHook = std::function<void(const std::string& reason)>;

// Asked on the program's thread at the start call: the name of the file being played, for the
// desktop's mixer.
using MediaNameSource = std::function<std::string()>;

// The stand-in resident audio driver. Loading claims its status block and two buffers in the
// address space, reaches the sound system its output needs (a PulseAudio server or an ALSA
// device; throws DriverLoadError when it cannot), and installs the handler of the four calls on
// vector 0x64, unless the settings say no driver. Playback runs on the driver's own thread from
// the start call to the stop call, in real-time scheduling where the system allows it and the
// pace is real.
class ResidentDriver {
 public:
  ResidentDriver(const DriverSettings& settings, AddressSpace& memory, InterruptVectors& vectors,
                 OutputLostHook outputLost = {}, MediaNameSource mediaName = {});
  ~ResidentDriver();  // as Unload(false)
  ResidentDriver(const ResidentDriver&) = delete;
  ResidentDriver& operator=(const ResidentDriver&) = delete;

  // Removes the handler, ends playback and closes the output; with letSoundOut, the sound
  // already handed to the system plays out first, for well under a second at most. Writes the
  // report when one was asked for. Returns the failure of closing the output (a capture whose
  // header could not be made right), which no hook has told; nullopt when there was none.
  // Idempotent: a second call returns nullopt.
  std::optional<std::string> Unload(bool letSoundOut);

 private:
  class Implementation;
  std::unique_ptr<Implementation> implementation_;
};

}  // namespace wavfeed::host::audio
