#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "host/audio/outputs/audio_output.h"
#include "host/audio/outputs/capture_lock.h"
#include "host/machine/wake_event.h"

namespace wavfeed::host::audio {

// Appends every buffer it is handed, in order, to a two-channel 16-bit PCM WAV file at the rate
// it was opened with. Each Play is one write of the whole buffer (the first with the header in
// front), straight to the file: no stream buffer cuts it into small pieces. Gathered, a regular
// file is written instead in pieces of GATHERED_WRITE_BYTES and the rest at Finish, for a render
// that nobody listens to as it is made: the kernel takes a large write for much less than the
// same bytes in buffers, and copies it fastest when each byte lies at the same place within a
// page in memory as in the file, so the pieces are gathered at that place; once the file holds
// PREALLOCATED_BYTES, its blocks are claimed ahead of the pieces, as many at a time, which spares
// the file system a reservation a page, and what is left of them past the end is given back at
// Finish. Gathered,
// a Play's frames may be put straight in their place (PlaceForNextPlay). A write that fails (a
// full disk, a reader of a FIFO that left, an I/O error) is the output's failure, told by the Play
// or the Finish that made it; what was written before it stays. At Finish, whether the sound was
// let out or cut, the header gets the true sizes of what was written, in whole frames, where the
// file allows it (a file that can be sought; not a FIFO or a pipe). Unpaced, but a FIFO's reader
// sets the pace of what it reads; a Play waiting on it returns at Interrupt.
//
// The writing thread (either of the two that play) must not die of SIGPIPE: the program
// ignores the signal from its start and the driver's thread blocks it as well, so that a reader
// that left gives EPIPE, a failure like the others.
class WavCaptureOutput final : public AudioOutput {
 public:
  // Writes into the file held since the driver's load, else opens or creates the file at path;
  // a regular file is then locked against other runs (capture_lock.h) and emptied. On failure,
  // the output's failure, with the file left as it was when another run holds its lock. A FIFO
  // is opened once it has a reader; the wait for one ends, with a failure, at a break request.
  enum class Writes { EACH_BUFFER, GATHERED };
  static constexpr std::size_t GATHERED_WRITE_BYTES = std::size_t{1} << 20;
  static constexpr std::uint64_t PREALLOCATED_BYTES = std::uint64_t{8} << 20;

  static Expected<std::unique_ptr<WavCaptureOutput>> Open(const std::string& path,
                                                          std::uint16_t rateHz,
                                                          HeldCapture held = {},
                                                          Writes writes = Writes::EACH_BUFFER);
  ~WavCaptureOutput() override;
  WavCaptureOutput(const WavCaptureOutput&) = delete;
  WavCaptureOutput& operator=(const WavCaptureOutput&) = delete;

  std::optional<Failure> Play(std::span<const std::uint8_t> frames) override;
  // Gathered: where the next frames go among the gathered ones. Else none.
  std::span<std::uint8_t> PlaceForNextPlay(std::size_t bytes) override;
  void Interrupt() override { interrupted_.Raise(); }
  // The failure, when the gathered rest could not be written, the header made right or the file
  // closed.
  std::optional<Failure> Finish(bool letSoundOut) override;

 private:
  WavCaptureOutput(int descriptor, std::string path, std::uint16_t rateHz, bool gathers);
  Failure FailureOf(const std::string& why) const;
  bool AwaitWritable();
  bool WriteAll(const std::uint8_t* header, std::span<const std::uint8_t> frames);
  std::optional<Failure> WriteOut(std::span<const std::uint8_t> frames);
  std::optional<Failure> WriteGathered();
  void MakeRoom(std::size_t bytes);
  void Preallocate(std::size_t pieceBytes);

  // --- the thread that plays until Finish, then the unloading thread
  int descriptor_;
  const std::string path_;
  const std::uint16_t rateHz_;
  bool headerWritten_ = false;
  std::uint64_t dataBytes_ = 0;  // sample data written, whole frames or not
  std::optional<Failure> failure_;
  const bool gathers_;
  // Played, not yet written: [gatheredFrom_, gatheredEnd_) of the gatheredRoomBytes_ at gathered_.
  std::unique_ptr<std::uint8_t[]> gathered_;
  std::size_t gatheredRoomBytes_ = 0;
  std::size_t gatheredFrom_ = 0;
  std::size_t gatheredEnd_ = 0;
  // The file's bytes from its start up to which blocks are claimed: 0 before the first claim,
  // the largest value once one was refused, so that no other is tried.
  std::uint64_t preallocatedBytes_ = 0;

  WakeEvent interrupted_;  // raised by Interrupt, from any thread
};

}  // namespace wavfeed::host::audio
