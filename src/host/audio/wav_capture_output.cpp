#include "host/audio/wav_capture_output.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <system_error>
#include <utility>

#include "host/terminal/break_request.h"
#include "host/terminal/printable_text.h"

namespace wavfeed::host::audio {
namespace {

constexpr std::uint16_t CHANNELS = 2;
constexpr std::uint16_t BITS_PER_SAMPLE = 16;
constexpr std::uint16_t BYTES_PER_FRAME = CHANNELS * BITS_PER_SAMPLE / 8;
constexpr std::uint32_t WAV_HEADER_SIZE = 44;
// The RIFF size field counts the file less 8 bytes and must fit in 32 bits.
constexpr std::uint64_t MAX_DATA_BYTES = 0xFFFFFFFFu - (WAV_HEADER_SIZE - 8);
// How often the open of a FIFO looks again for a reader, and for a break request.
constexpr int READER_LOOK_MS = 100;

void PutLittleEndian(std::uint8_t* at, std::uint32_t value, int byteCount) {
  for (int i = 0; i < byteCount; ++i) {
    at[i] = static_cast<std::uint8_t>(value >> (8 * i));
  }
}

std::array<std::uint8_t, WAV_HEADER_SIZE> WavHeader(std::uint32_t rateHz, std::uint32_t dataBytes) {
  std::array<std::uint8_t, WAV_HEADER_SIZE> header{};
  std::memcpy(&header[0], "RIFF", 4);
  PutLittleEndian(&header[4], WAV_HEADER_SIZE - 8 + dataBytes, 4);
  std::memcpy(&header[8], "WAVEfmt ", 8);
  PutLittleEndian(&header[16], 16, 4);  // size of the format chunk
  PutLittleEndian(&header[20], 1, 2);   // PCM
  PutLittleEndian(&header[22], CHANNELS, 2);
  PutLittleEndian(&header[24], rateHz, 4);
  PutLittleEndian(&header[28], rateHz * BYTES_PER_FRAME, 4);
  PutLittleEndian(&header[32], BYTES_PER_FRAME, 2);
  PutLittleEndian(&header[34], BITS_PER_SAMPLE, 2);
  std::memcpy(&header[36], "data", 4);
  PutLittleEndian(&header[40], dataBytes, 4);
  return header;
}

bool NamesFifo(const std::string& path) {
  struct stat status {};
  return stat(path.c_str(), &status) == 0 && S_ISFIFO(status.st_mode);
}

// Non-blocking, so that neither the open nor a write can outlast a break request or an
// Interrupt: a FIFO with no reader yet refuses the open (ENXIO) rather than hold it, and is
// tried again until a reader comes or the run is asked to end. A regular file ignores the flag.
// -1 with errno set on failure; with errno 0 when the run was asked to end first.
int OpenForWriting(const std::string& path) {
  for (;;) {
    const int descriptor =
        open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NONBLOCK, 0666);
    if (descriptor >= 0 || errno != ENXIO || !NamesFifo(path)) {
      return descriptor;
    }
    // A plain sleep: the break request's wake-up stays readable after a wake-up that was no
    // request (a resize), which a poll on it would spin on.
    poll(nullptr, 0, READER_LOOK_MS);
    if (terminal::PendingBreakRequest()) {
      errno = 0;
      return -1;
    }
  }
}

}  // namespace

std::variant<std::unique_ptr<WavCaptureOutput>, OutputFailure> WavCaptureOutput::Open(
    const std::string& path, std::uint16_t rateHz) {
  const auto failure = [&path](const std::string& why) {
    return "capture to " + terminal::PrintableText(path) + " failed: " + why;
  };
  const int descriptor = OpenForWriting(path);
  if (descriptor < 0) {
    return failure(errno != 0 ? std::strerror(errno)
                              : "the run ended before the FIFO had a reader");
  }
  try {
    return std::unique_ptr<WavCaptureOutput>(new WavCaptureOutput(descriptor, path, rateHz));
  } catch (const std::system_error& error) {
    close(descriptor);
    return failure(error.code().message());
  }
}

WavCaptureOutput::WavCaptureOutput(int descriptor, std::string path, std::uint16_t rateHz)
    : descriptor_(descriptor), path_(std::move(path)), rateHz_(rateHz) {}

WavCaptureOutput::~WavCaptureOutput() {
  if (descriptor_ >= 0) {
    close(descriptor_);
  }
}

OutputFailure WavCaptureOutput::Failure(const std::string& why) const {
  return "capture to " + terminal::PrintableText(path_) + " failed: " + why;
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
  std::size_t headerLeft = header != nullptr ? WAV_HEADER_SIZE : 0;
  std::size_t framesDone = 0;
  while (headerLeft > 0 || framesDone < frames.size()) {
    iovec parts[2] = {
        {const_cast<std::uint8_t*>(header + WAV_HEADER_SIZE - headerLeft), headerLeft},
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

std::optional<OutputFailure> WavCaptureOutput::Play(std::span<const std::uint8_t> frames) {
  if (failure_) {
    return failure_;
  }
  if (frames.size() > MAX_DATA_BYTES - dataBytes_) {
    failure_ = Failure("a WAV file holds at most 4 GiB of sample data");
    return failure_;
  }
  const auto placeholder = WavHeader(rateHz_, 0);
  const bool written = WriteAll(headerWritten_ ? nullptr : placeholder.data(), frames);
  headerWritten_ = true;
  if (!written) {
    failure_ = Failure(std::strerror(errno));
  }
  return failure_;
}

// A file that cannot be sought (a FIFO, a pipe, a terminal) keeps its placeholder header: its
// reader has had it already. A partial last frame is cut off, so that the data is whole frames.
void WavCaptureOutput::Finish(bool) {
  if (descriptor_ < 0) {
    return;
  }
  const std::uint64_t wholeBytes = dataBytes_ - dataBytes_ % BYTES_PER_FRAME;
  const auto header = WavHeader(rateHz_, static_cast<std::uint32_t>(wholeBytes));
  struct stat status {};
  const bool seekable = fstat(descriptor_, &status) == 0 && S_ISREG(status.st_mode);
  int error = 0;
  if (seekable) {
    const ssize_t written = pwrite(descriptor_, header.data(), header.size(), 0);
    if (written != static_cast<ssize_t>(header.size())) {
      error = written < 0 ? errno : ENOSPC;
    } else if (wholeBytes != dataBytes_ &&
               ftruncate(descriptor_, static_cast<off_t>(WAV_HEADER_SIZE + wholeBytes)) != 0) {
      error = errno;
    }
  }
  if (close(descriptor_) != 0 && error == 0) {
    error = errno;
  }
  descriptor_ = -1;
  if (error != 0) {
    finishFailure_ = Failure(std::strerror(error));
  }
}

}  // namespace wavfeed::host::audio
