#pragma once

#include <cstdint>
#include <span>

namespace wavfeed::host::audio {

// Where the driver's played buffers go: the sound device, nothing, or a capture file, with or
// without a clock. Frames are 16-bit little-endian stereo, 4 bytes each, at the rate the output
// was opened with. An output is opened by the driver when the program makes the start call.
//
// Threads: Play runs on the driver thread only; Interrupt on any thread; Finish on the thread
// that unloads the driver, once, after the driver thread has ended.
class AudioOutput {
 public:
  virtual ~AudioOutput() = default;

  // Takes one buffer to play, in playing order. An unpaced output returns as soon as it has the
  // bytes; a paced one returns when it can take the next buffer, that is when it has played
  // this one (a device: when what is left of it no longer fills one request of the device).
  // That is the moment the driver is finished with the buffer and hands it back to the program,
  // which then has the next buffer's duration to refill it. Keeps no reference to frames after
  // it returns. Must not block after Interrupt: from then on it returns at once and hands
  // nothing on.
  virtual void Play(std::span<const std::uint8_t> frames) = 0;

  // Makes a Play that is waiting return soon, and every later Play return at once. May be called
  // more than once. Sound already handed on is not cut by it: Finish decides.
  virtual void Interrupt() = 0;

  // Ends the output: with letSoundOut, first lets out what was handed on (for well under a
  // second at most); without, cuts it at once. Then releases the device or file. No Play follows.
  virtual void Finish(bool letSoundOut) = 0;
};

}  // namespace wavfeed::host::audio
