#include "host/audio/outputs/wav_capture_output.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "host/audio/interface/driver_interface.h"
#include "host/audio/outputs/wav_header.h"
#include "host/process/break_request.h"
#include "host/text/printable_text.h"

namespace wavfeed::host::audio {
namespace {

// The RIFF size field counts the file less 8 bytes and must fit in 32 bits.
constexpr std::uint64_t MAX_DATA_BYTES = 0xFFFFFFFFu - (WAV_HEADER_BYTES - 8);
// A write's bytes 28 bytes off their place in the file's pages (the 44-byte header against
// malloc's 16) took the kernel 2.3 times as long to copy here as bytes in place.
constexpr std::uintptr_t PAGE_BYTES = 4096;

// What the driver plays: its frames, at the start call's rate.
std::array<std::uint8_t, WAV_HEADER_BYTES> WavHeader(std::uint32_t rateHz,
                                                     std::uint32_t dataBytes) {
  return CanonicalWavHeader({2, rateHz, 16}, dataBytes);
}

bool NamesFifo(const std::string& path) {
  struct stat status = {};
  return stat(path.c_str(), &status) == 0 && S_ISFIFO(status.st_mode);
}

// What the FIFO's opener thread hands back, under lock.
struct FifoOpening {
  WakeEvent done;  // raised once the open returned, unless given up on
  std::mutex lock;
  bool returned = false;
  bool givenUp = false;
  int descriptor = -1;
  int error = 0;
};

// The open of a FIFO for writing blocks until a reader comes, and no poll can watch for one;
// so the open is made on a thread of its own, while this one waits for it or for a break
// request. At a request the open is given up on: opening the FIFO for reading lets it return
// (its thread then closes what it opened), and the thread is left to end on its own, so that
// not even a FIFO removed meanwhile can hold the run. The thread blocks every signal, so that
// the handlers keep running where they did.
int OpenFifoOnceItHasAReader(const std::string& path) {
  std::shared_ptr<FifoOpening> opening;
  std::thread opener;
  sigset_t all;
  sigset_t found;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, &found);
  try {
    opening = std::make_shared<FifoOpening>();
    opener = std::thread([opening, path] {
      const int descriptor = open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
      const int error = errno;
      std::lock_guard guard(opening->lock);
      if (opening->givenUp) {
        if (descriptor >= 0) {
          close(descriptor);
        }
        return;
      }
      opening->returned = true;
      opening->descriptor = descriptor;
      opening->error = error;
      opening->done.Raise();
    });
  } catch (const std::system_error& error) {
    pthread_sigmask(SIG_SETMASK, &found, nullptr);
    errno = error.code().value();
    return -1;
  }
  pthread_sigmask(SIG_SETMASK, &found, nullptr);
  pollfd waits[2] = {{opening->done.Descriptor(), POLLIN, 0}, {BreakRequestFd(), POLLIN, 0}};
  while (poll(waits, 2, -1) < 0 && errno == EINTR) {
  }
  {
    std::lock_guard guard(opening->lock);
    opening->givenUp = !opening->returned;
  }
  if (opening->givenUp) {
    const int reader = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (reader >= 0) {
      close(reader);
    }
    opener.detach();
    errno = 0;
    return -1;
  }
  opener.join();
  // Non-blocking like every other capture descriptor, so that a write cannot outlast an
  // Interrupt.
  if (opening->descriptor >= 0) {
    fcntl(opening->descriptor, F_SETFL, fcntl(opening->descriptor, F_GETFL) | O_NONBLOCK);
  }
  errno = opening->error;
  return opening->descriptor;
}

// Non-blocking, so that neither the open nor a write can outlast a break request or an
// Interrupt: a FIFO with no reader yet refuses the open (ENXIO) rather than hold it, and then
// waits for a reader until the run is asked to end. A regular file ignores the flag, and is
// not truncated before it is locked. -1 with errno set on failure; with errno 0 when the run
// was asked to end first.
int OpenForWriting(const std::string& path) {
  const int descriptor = open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0666);
  if (descriptor >= 0 || errno != ENXIO || !NamesFifo(path)) {
    return descriptor;
  }
  return OpenFifoOnceItHasAReader(path);
}

}  // namespace

Expected<std::unique_ptr<WavCaptureOutput>> WavCaptureOutput::Open(const std::string& path,
                                                                   std::uint16_t rateHz,
                                                                   HeldCapture held,
                                                                   Writes writes) {
  const auto failure = [&path](const std::string& why) {
    return Failure::OutputFailed("capture to " + text::PrintableText(path) + " failed: " + why);
  };
  int descriptor = held.Release();
  if (descriptor < 0) {
    descriptor = OpenForWriting(path);
  }
  if (descriptor < 0) {
    return failure(errno != 0 ? std::strerror(errno)
                              : "the run ended before the FIFO had a reader");
  }
  if (auto refusal = ClaimCaptureFile(descriptor)) {
    close(descriptor);
    return failure(*refusal);
  }
  // A FIFO's reader and a device take each buffer as it is played.
  struct stat status = {};
  const bool gathers =
      writes == Writes::GATHERED && fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode);
  try {
    return std::unique_ptr<WavCaptureOutput>(
        new WavCaptureOutput(descriptor, path, rateHz, gathers));
  } catch (const std::system_error& error) {
    close(descriptor);
    return failure(error.code().message());
  }
}

WavCaptureOutput::WavCaptureOutput(int descriptor, std::string path, std::uint16_t rateHz,
                                   bool gathers)
    : path_(std::move(path)), rateHz_(rateHz), gathers_(gathers), descriptor_(descriptor) {}

WavCaptureOutput::~WavCaptureOutput() {
  pieceWriter_.Wait();
  if (descriptor_ >= 0) {
    close(descriptor_);
  }
}

Failure WavCaptureOutput::FailureOf(const std::string& why) const {
  return Failure::OutputFailed("capture to " + text::PrintableText(path_) + " failed: " + why);
}

// Until the file can take more or the output is interrupted; false for the latter.
bool WavCaptureOutput::AwaitWritable() {
  pollfd waits[2] = {{descriptor_, POLLOUT, 0}, {interrupted_.Descriptor(), POLLIN, 0}};
  while (poll(waits, 2, -1) < 0 && errno == EINTR) {
  }
  return waits[1].revents == 0;
}

// The header, when given, and the frames in one system call, made again for what a short write
// or a signal left over, and after a wait where a FIFO's reader is behind. Counts the sample data
// that reached the file. An Interrupt ends it early with no failure: the rest is cut, as any sound
// cut is.
bool WavCaptureOutput::WriteAll(const std::uint8_t* header, std::span<const std::uint8_t> frames) {
  std::size_t headerLeft = header != nullptr ? WAV_HEADER_BYTES : 0;
  std::size_t framesDone = 0;
  while (headerLeft > 0 || framesDone < frames.size()) {
    iovec parts[2] = {
        {const_cast<std::uint8_t*>(header + WAV_HEADER_BYTES - headerLeft), headerLeft},
        {const_cast<std::uint8_t*>(frames.data() + framesDone), frames.size() - framesDone}};
    const ssize_t written = headerLeft > 0
                                ? writev(descriptor_, parts, 2)
                                : write(descriptor_, parts[1].iov_base, parts[1].iov_len);
    if (written < 0) {
      if (errno == EINTR) {
        continue;
      }
      if (errno == EAGAIN) {
        if (!AwaitWritable()) {
          return true;
        }
        continue;
      }
      return false;
    }
    auto count = static_cast<std::size_t>(written);
    const std::size_t ofHeader = std::min(count, headerLeft);
    headerLeft -= ofHeader;
    count -= ofHeader;
    framesDone += count;
    dataBytes_ += count;
  }
  return true;
}

std::optional<Failure> WavCaptureOutput::Play(std::span<const std::uint8_t> frames) {
  if (!failure_ && writeFailed_) {
    pieceWriter_.Wait();
    failure_ = writeFailure_;
  }
  if (failure_) {
    return failure_;
  }
  const std::uint64_t takenBytes = gathers_ ? gatheredBytes_ : dataBytes_;
  if (frames.size() > MAX_DATA_BYTES - takenBytes) {
    failure_ = FailureOf("a WAV file holds at most 4 GiB of sample data");
    return failure_;
  }
  if (!gathers_) {
    failure_ = WriteOut(frames);
    return failure_;
  }
  Room& room = rooms_[filling_];
  if (frames.data() != room.bytes.get() + room.end) {
    MakeRoom(frames.size());
    std::copy(frames.begin(), frames.end(), room.bytes.get() + room.end);
  }
  room.end += frames.size();
  gatheredBytes_ += frames.size();
  if (room.end - room.from >= GATHERED_WRITE_BYTES) {
    HandOnPiece();
  }
  return std::nullopt;
}

std::span<std::uint8_t> WavCaptureOutput::PlaceForNextPlay(std::size_t bytes) {
  if (!gathers_ || failure_) {
    return {};
  }
  MakeRoom(bytes);
  Room& room = rooms_[filling_];
  return {room.bytes.get() + room.end, bytes};
}

// A piece begins at the offset within a page where its first byte lands in the file.
std::size_t WavCaptureOutput::PieceStartIn(const Room& room, std::uint64_t fileOffset) {
  return (fileOffset - reinterpret_cast<std::uintptr_t>(room.bytes.get())) % PAGE_BYTES;
}

// The room for a whole piece and the frames that complete it is made once, so that the bytes
// never move (but for a Play larger than those before it).
void WavCaptureOutput::MakeRoom(std::size_t bytes) {
  Room& room = rooms_[filling_];
  if (room.bytes && room.roomBytes - room.end >= bytes) {
    return;
  }
  Room larger;
  larger.roomBytes = PAGE_BYTES + GATHERED_WRITE_BYTES + bytes;
  larger.bytes = std::make_unique_for_overwrite<std::uint8_t[]>(larger.roomBytes);
  const std::size_t gatheredBytes = room.end - room.from;
  larger.from = PieceStartIn(larger, WAV_HEADER_BYTES + gatheredBytes_ - gatheredBytes);
  larger.end = larger.from + gatheredBytes;
  if (room.bytes) {
    std::copy(room.bytes.get() + room.from, room.bytes.get() + room.end,
              larger.bytes.get() + larger.from);
  }
  room = std::move(larger);
}

// The piece is written on the writer's thread while the next one gathers in the other room,
// whose own piece the writer has written by then (Hand waits for it).
void WavCaptureOutput::HandOnPiece() {
  Room& full = rooms_[filling_];
  const std::span<const std::uint8_t> piece(full.bytes.get() + full.from, full.end - full.from);
  pieceWriter_.Hand([this, piece] { WritePiece(piece); });
  filling_ = 1 - filling_;
  Room& next = rooms_[filling_];
  next.from = next.bytes ? PieceStartIn(next, WAV_HEADER_BYTES + gatheredBytes_) : 0;
  next.end = next.from;
}

// The writer's part: after a failure, no piece is written.
void WavCaptureOutput::WritePiece(std::span<const std::uint8_t> piece) {
  if (writeFailure_) {
    return;
  }
  Preallocate(piece.size());
  writeFailure_ = WriteOut(piece);
  if (writeFailure_) {
    writeFailed_ = true;
  }
}

// Claimed blocks are a saving only: a file system that refuses them (full, or without the call)
// takes the writes as they come, and none is asked again. The file's size stays what was written.
// A render shorter than PREALLOCATED_BYTES claims none: the claim and the cut that gives back
// what is left of it cost a fixed half millisecond, more than its pieces would save.
void WavCaptureOutput::Preallocate(std::size_t pieceBytes) {
  const std::uint64_t writtenBytes = WAV_HEADER_BYTES + dataBytes_;
  if (writtenBytes < PREALLOCATED_BYTES || writtenBytes + pieceBytes <= preallocatedBytes_) {
    return;
  }
  const std::uint64_t fromBytes = std::max(preallocatedBytes_, writtenBytes);
  const std::uint64_t upToBytes =
      std::max(fromBytes + PREALLOCATED_BYTES, writtenBytes + pieceBytes);
  preallocatedBytes_ = fallocate(descriptor_, FALLOC_FL_KEEP_SIZE, static_cast<off_t>(fromBytes),
                                 static_cast<off_t>(upToBytes - fromBytes)) == 0
                           ? upToBytes
                           : std::numeric_limits<std::uint64_t>::max();
}

std::optional<Failure> WavCaptureOutput::WriteOut(std::span<const std::uint8_t> frames) {
  const auto placeholder = WavHeader(rateHz_, 0);
  const bool written = WriteAll(headerWritten_ ? nullptr : placeholder.data(), frames);
  headerWritten_ = true;
  if (!written) {
    return FailureOf(std::strerror(errno));
  }
  return std::nullopt;
}

// A file that cannot be sought (a FIFO, a pipe, a terminal) keeps its placeholder header: its
// reader has had it already. A partial last frame is cut off, so that the data is whole frames.
// After a failure a Play told, the header is still made right where it can be, but what goes
// wrong on the way follows from that failure (a full disk takes no header either) and is not
// told again.
std::optional<Failure> WavCaptureOutput::Finish(bool) {
  if (descriptor_ < 0) {
    return std::nullopt;
  }
  pieceWriter_.Wait();
  const bool playFailed = failure_.has_value();
  const Room& rest = rooms_[filling_];
  if (!failure_ && rest.end > rest.from) {
    WritePiece({rest.bytes.get() + rest.from, rest.end - rest.from});
  }
  std::optional<Failure> restFailure = playFailed ? std::nullopt : writeFailure_;
  const std::uint64_t wholeBytes = dataBytes_ - dataBytes_ % FRAME_BYTES;
  const auto header = WavHeader(rateHz_, static_cast<std::uint32_t>(wholeBytes));
  struct stat status = {};
  const bool seekable = fstat(descriptor_, &status) == 0 && S_ISREG(status.st_mode);
  int error = 0;
  if (seekable) {
    const ssize_t written = pwrite(descriptor_, header.data(), header.size(), 0);
    if (written != static_cast<ssize_t>(header.size())) {
      error = written < 0 ? errno : ENOSPC;
    }
    // Cut to the whole frames, never past the file's end; the cut also gives back the blocks
    // claimed past it.
    const auto wholeFileBytes = static_cast<off_t>(WAV_HEADER_BYTES + wholeBytes);
    if ((wholeBytes != dataBytes_ || preallocatedBytes_ > 0) && fstat(descriptor_, &status) == 0 &&
        ftruncate(descriptor_, std::min(status.st_size, wholeFileBytes)) != 0 && error == 0) {
      error = errno;
    }
  }
  if (close(descriptor_) != 0 && error == 0) {
    error = errno;
  }
  descriptor_ = -1;
  if (restFailure) {
    return restFailure;
  }
  if (error != 0 && !playFailed) {
    return FailureOf(std::strerror(error));
  }
  return std::nullopt;
}

}  // namespace wavfeed::host::audio
