#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/files/file_system.h"

namespace wavfeed::host {
class AddressSpace;
class InterruptVectors;
}  // namespace wavfeed::host

namespace wavfeed::host::audio {

struct DriverSettings;  // see driver_settings.h

// The driver cannot load: its sound output cannot be had (the message is one sentence that says
// what was tried and how to play silently or to a file instead), or the capture or the report
// cannot be written (the message says which and why).
class DriverLoadError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Why the driver cannot go on with the run: its output failed (the sound server went away, the
// capture's disk is full, the driver's thread could not be had), or a setting would have it
// write over the file being played. sentence names what and why: "sound output lost: Connection
// terminated".
struct DriverFailure {
  enum class Kind { OUTPUT_FAILED, SETTING_REFUSED };
  Kind kind;
  std::string sentence;
};

// Told once, on the thread that meets it (the thread that plays for a lost output, the
// program's at the start call), when the driver can no longer play the run as it should: it
// has stopped flipping, or never started.
using DriverFailureHook = std::function<void(const DriverFailure& failure)>;

// The file being played, as the program opened it: its name as given, and which file it is.
struct PlayedFile {
  std::string name;
  std::optional<FileIdentity> identity;
};

// Asked on the program's thread, at the start call and at unload: the file being played, if
// one has been opened. The stream is named after it for the desktop's mixer, and neither the
// capture nor the report may be written over it.
using PlayedFileSource = std::function<std::optional<PlayedFile>()>;

// The stand-in resident audio driver. Loading checks that the capture and the report can be
// written and holds the capture against other runs (output_targets.h), claims its status block
// and two buffers in the address space, reaches the sound system its output needs (a PulseAudio
// server or an ALSA device), and installs the handler of the four calls on vector 0x64, unless
// the settings say no driver; it throws DriverLoadError when it cannot. Playback runs from the
// start call to the stop call, a buffer at a time, on the program's thread while it waits for
// the status byte and on the driver's own thread while the program is late (shared_steps.h),
// either in real-time scheduling where the system allows it and the pace is real.
class ResidentDriver {
 public:
  ResidentDriver(const DriverSettings& settings, AddressSpace& memory, InterruptVectors& vectors,
                 DriverFailureHook failed = {}, PlayedFileSource playedFile = {});
  ~ResidentDriver();  // as Unload(false)
  ResidentDriver(const ResidentDriver&) = delete;
  ResidentDriver& operator=(const ResidentDriver&) = delete;

  // Removes the handler, ends playback and closes the output; with letSoundOut, the sound
  // already handed to the system plays out first, for well under a second at most. Writes the
  // report when one was asked for, unless it would write over the file being played. Returns
  // the failures met on the way that the hook has not told (a capture whose header could not be
  // made right, a report that could not be written or was refused). Idempotent: a second call
  // returns none.
  std::vector<DriverFailure> Unload(bool letSoundOut);

  // In lockstep, whether the driver has played all it was given and waits for more; the
  // program's thread asks it. Always false at the real pace, and before the start call.
  bool PlayedOut() const;

 private:
  class Implementation;
  std::unique_ptr<Implementation> implementation_;
};

}  // namespace wavfeed::host::audio
