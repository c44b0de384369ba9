#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/audio/failure.h"

namespace wavfeed::host {
class AddressSpace;
class InterruptVectors;
class PlayedFile;
class WaitWork;
}  // namespace wavfeed::host

namespace wavfeed::host::audio {

struct DriverSettings;  // see driver_settings.h

// What the driver tells the program, on the thread named. Any may be left empty.
struct DriverHooks {
  // Told at load, on the program's thread, before anything is drawn: what the user should know
  // at once (the sound system tried first could not be had, and which one plays instead). The
  // report keeps it too.
  std::function<void(const std::string& notice)> noticed;
};

// The stand-in resident audio driver, in three parts: its load (driver_loading.h: the files
// checked and the capture held against other runs, the sound system its output plays through
// reached, as the output table says, its status block and two buffers claimed), the handler of
// the four calls on vector 0x64 it installs, unless the settings say no driver, and the session
// the start call makes (playback_session.h), which plays a buffer at a time until the stop call,
// on the program's thread while it waits for the status byte and on the driver's own thread
// while the program is late (shared_steps.h). The report is assembled at unload from what each
// part tells it (driver_report.h).
//
// When the driver can no longer play the run as it should (it has stopped flipping, or never
// started), it raises the run's break request (host/process/break_request.h) with the failure's
// sentence and the status ExitStatusOf gives it, once, on the thread that meets it: the thread
// that plays, for a lost output; the program's, at the start call. An OUTPUT_FAILED: its output
// failed (the sound server went away, the capture's disk is full, the driver's thread could not
// be had); a SETTING_REFUSED: a setting would have it write over the file being played. The
// program acts on the request as on a break signal's.
//
// The file being played is the file layer's to say (host/files/played_file.h): at the start call
// the stream is named after it for the desktop's mixer, and neither the capture nor the report
// may write over it, at the start call or at unload.
class ResidentDriver {
 public:
  // The loaded driver, or the failure (LOAD_FAILED) that kept it from loading, with nothing
  // claimed: its sound output cannot be had (the sentence says what was tried and how to play
  // silently or to a file instead), or the capture or the report cannot be written (the sentence
  // says which and why). The memory, the vectors, the wait work and the played file outlive it.
  static Expected<std::unique_ptr<ResidentDriver>> Load(
      const DriverSettings& settings, AddressSpace& memory, InterruptVectors& vectors,
      WaitWork& waitWork, const PlayedFile& playedFile, DriverHooks hooks = {});
  ~ResidentDriver();  // as Unload(false)
  ResidentDriver(const ResidentDriver&) = delete;
  ResidentDriver& operator=(const ResidentDriver&) = delete;

  // Removes the handler, ends playback and closes the output; with letSoundOut, the sound
  // already handed to the system plays out first, for well under a second at most. Writes the
  // report when one was asked for, unless it would write over the file being played. Returns
  // the failures met on the way that raised no break request (a capture whose header could not
  // be made right, a report that could not be written or was refused). Idempotent: a second call
  // returns none.
  std::vector<Failure> Unload(bool letSoundOut);

 private:
  class Implementation;
  explicit ResidentDriver(std::unique_ptr<Implementation> implementation);
  std::unique_ptr<Implementation> implementation_;
};

}  // namespace wavfeed::host::audio
