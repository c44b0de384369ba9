#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "host/audio/failure.h"

namespace wavfeed::host::audio {

// Where the driver's played buffers go: a sound server or device, nothing, or a capture file,
// with or without a clock. Frames are 16-bit little-endian stereo, 4 bytes each, at the rate the
// output was opened with. An output is opened by the driver when the program makes the start
// call; a sound output may still be connecting then, and its first Play waits for that.
//
// Threads: Play runs on the thread that takes the playback's step (shared_steps.h): the
// program's thread while it waits for the status byte, else the driver thread. Either may call
// it, never both at once, and each call sees all that the one before it did (a lock is handed
// between them), so an output keeps its playing state without locks of its own; what it must
// not keep is the thread itself (thread-local state, a signal mask). Interrupt on any thread;
// Finish on the thread that unloads the driver, once, after the driver thread has ended.
class AudioOutput {
 public:
  virtual ~AudioOutput() = default;

  // Takes one buffer to play, in playing order. An unpaced output returns as soon as it has the
  // bytes; a paced one returns when it can take the next buffer, that is when it has played
  // all it was given but for what it needs in hand to go on without a gap (a sound server or
  // device: by its own played position, not by a clock of the program): this buffer's guard
  // (StreamTiming), or, where the server mixes further ahead (PulseAudio), this buffer and the
  // guard of the one before it, so that its return comes as this buffer begins to be heard.
  // That is the moment the driver is finished with the buffer and hands it back to the program,
  // which then has the next buffer's duration to refill it (the first time, less the guard).
  // Keeps no reference to frames after it returns. Must not block after Interrupt: from then on
  // it returns at once and hands nothing on.
  //
  // Returns the failure (Failure::Kind::OUTPUT_FAILED, its sentence naming the output: "sound
  // output lost: Connection terminated") when the output can play no more (the server went away,
  // the device was unplugged, the capture's disk is full), or when a sound output has taken no
  // sound for StallWatch::STALL_LIMIT of the process's running time (its server frozen or gone
  // quiet: "sound output stalled: the sound server has not taken sound for 10 s"): the Play that
  // meets it returns promptly with it, and so does every later one. An interrupted Play is no
  // failure.
  [[nodiscard]] virtual std::optional<Failure> Play(std::span<const std::uint8_t> frames) = 0;

  // Takes one buffer of the driver's own silence in playing order: a buffer the program did not
  // refill, which the driver zeroed and hands on in its place. Zeros the program wrote are its
  // data and come by Play. On the same thread as Play, returning at the same moments, by the
  // same rules (failures, Interrupt). A sound output may stop its stream for it once all it was
  // handed before has been heard, and then pace it by the clock: the server owes it no progress
  // meanwhile, nor is the stop an underrun; the next Play starts the stream again as it started
  // at first, with nothing of the data lost, and a Finish that lets the sound out finds none to
  // wait for. By default it is a Play.
  [[nodiscard]] virtual std::optional<Failure> PlaySilence(std::span<const std::uint8_t> frames) {
    return Play(frames);
  }

  // Where the frames of the next Play or PlaySilence may be put, bytes of them, by an output
  // that keeps what it is given (a capture gathering its writes): its own memory, valid until
  // the next call on it; a Play given exactly that span then takes the frames where they lie,
  // without a copy. Empty where the output has no such place (most outputs: they hand each
  // buffer on in Play).
  virtual std::span<std::uint8_t> PlaceForNextPlay(std::size_t /*bytes*/) { return {}; }

  // Makes a Play that is waiting return soon, and every later Play return at once. May be called
  // more than once. Sound already handed on is not cut by it: Finish decides.
  virtual void Interrupt() = 0;

  // Ends the output: with letSoundOut, first lets out what was handed on (for well under a
  // second at most); without, cuts it at once. Then releases the device or file. No Play follows.
  // Returns what went wrong on the way that no Play has told (a capture whose header could not
  // be made right); nullopt when nothing did.
  [[nodiscard]] virtual std::optional<Failure> Finish(bool letSoundOut) = 0;

  // The underruns the sound server or device itself reported (its buffer ran dry, so silence
  // was heard); read after Finish. Outputs with no device of their own have none.
  virtual std::uint64_t DeviceUnderruns() const { return 0; }
};

}  // namespace wavfeed::host::audio
