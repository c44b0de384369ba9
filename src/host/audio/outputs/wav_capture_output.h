#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "host/audio/outputs/audio_output.h"
#include "host/audio/outputs/background_job.h"
#include "host/audio/outputs/capture_lock.h"
#include "host/machine/wake_event.h"

namespace wavfeed::host::audio {

// Appends every buffer it is handed, in order, to a two-channel 16-bit PCM WAV file at the rate
// it was opened with. Each Play is one write of the whole buffer (the first with the header in
// front), straight to the file: no stream buffer cuts it into small pieces. A write that fails (a
// full disk, a reader of a FIFO that left, an I/O error) is the output's failure, told by the Play
// or the Finish that made it; what was written before it stays.
//
// Gathered, for a render that nobody listens to as it is made, a regular file is written instead
// in pieces of GATHERED_WRITE_BYTES and the rest at Finish: the kernel takes a large write for
// much less than the same bytes in buffers, and copies it fastest when each byte lies at the
// same place within a page in memory as in the file, so the pieces are gathered at that place (a
// Play's frames may be put there straight: PlaceForNextPlay). Each piece is written on a thread
// of its own while the next one gathers; a piece's failure is told by the Play after it or by
// Finish. Once the file holds PREALLOCATED_BYTES, its blocks are claimed ahead of the pieces, as
// many at a time, which spares the file system a reservation a page; what is left of them past
// the end is given back at Finish.
//
// At Finish, whether the sound was let out or cut, the header gets the true sizes of what was
// written, in whole frames, where the file allows it (a file that can be sought; not a FIFO or a
// pipe). Unpaced, but a FIFO's reader sets the pace of what it reads; a Play waiting on it returns
// at Interrupt.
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
  // Half a megabyte: large enough that the write's own cost is nothing beside its bytes', small
  // enough that the two rooms stay in the caches between the thread that gathers and the writer
  // (a 5-minute render's wall time: 29 against 33 ms with 1 MiB pieces).
  static constexpr std::size_t GATHERED_WRITE_BYTES = std::size_t{1} << 19;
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
  // Gathered frames not yet handed to the writer: [from, end) of roomBytes at bytes.
  struct Room {
    std::unique_ptr<std::uint8_t[]> bytes;
    std::size_t roomBytes = 0;
    std::size_t from = 0;
    std::size_t end = 0;
  };
  static std::size_t PieceStartIn(const Room& room, std::uint64_t fileOffset);
  Failure FailureOf(const std::string& why) const;
  bool AwaitWritable();
  bool WriteAll(const std::uint8_t* header, std::span<const std::uint8_t> frames);
  std::optional<Failure> WriteOut(std::span<const std::uint8_t> frames);
  void MakeRoom(std::size_t bytes);
  void HandOnPiece();
  void WritePiece(std::span<const std::uint8_t> piece);
  void Preallocate(std::size_t pieceBytes);

  const std::string path_;
  const std::uint16_t rateHz_;
  const bool gathers_;

  // --- the thread that plays until Finish, then the unloading thread
  std::optional<Failure> failure_;  // told by a Play
  std::array<Room, 2> rooms_;       // gathered: one filling, the other's piece being written
  std::size_t filling_ = 0;
  std::uint64_t gatheredBytes_ = 0;  // sample data gathered, written or not

  // --- the writer: the thread that plays (each buffer's write, and a gathered render's rest at
  // Finish), else pieceWriter_'s thread while it writes a piece
  int descriptor_;
  bool headerWritten_ = false;
  std::uint64_t dataBytes_ = 0;          // sample data written, whole frames or not
  std::optional<Failure> writeFailure_;  // a gathered piece's
  // The file's bytes from its start up to which blocks are claimed: 0 before the first claim,
  // the largest value once one was refused, so that no other is tried.
  std::uint64_t preallocatedBytes_ = 0;

  // --- any thread
  std::atomic<bool> writeFailed_{false};  // writeFailure_ is set
  WakeEvent interrupted_;                 // raised by Interrupt, from any thread
  // Last, so that it ends before the rest its piece's write uses.
  BackgroundJob pieceWriter_;
};

}  // namespace wavfeed::host::audio
