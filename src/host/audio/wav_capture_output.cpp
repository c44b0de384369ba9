#include "host/audio/wav_capture_output.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <utility>

namespace wavfeed::host::audio {
namespace {

constexpr std::uint16_t CHANNELS = 2;
constexpr std::uint16_t BITS_PER_SAMPLE = 16;
constexpr std::uint16_t BYTES_PER_FRAME = CHANNELS * BITS_PER_SAMPLE / 8;
constexpr std::uint32_t WAV_HEADER_SIZE = 44;
// The RIFF size field counts the file less 8 bytes and must fit in 32 bits.
constexpr std::uint32_t MAX_DATA_BYTES = 0xFFFFFFFFu - (WAV_HEADER_SIZE - 8);
constexpr std::size_t WRITE_BUFFER_BYTES = 1 << 16;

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

}  // namespace

std::variant<std::unique_ptr<WavCaptureOutput>, std::string> WavCaptureOutput::Open(
    const std::string& path, std::uint16_t rateHz) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) {
    return "cannot create the capture file " + path + ": " + std::strerror(errno);
  }
  std::unique_ptr<WavCaptureOutput> output(new WavCaptureOutput(file, path, rateHz));
  // Whole buffers are appended, so a large stream buffer turns each into a few big writes.
  std::setvbuf(file, nullptr, _IOFBF, WRITE_BUFFER_BYTES);
  const auto header = WavHeader(rateHz, 0);
  if (std::fwrite(header.data(), 1, header.size(), file) != header.size()) {
    return "cannot write the capture file " + path + ": " + std::strerror(errno);
  }
  return output;
}

WavCaptureOutput::WavCaptureOutput(std::FILE* file, std::string path, std::uint16_t rateHz)
    : file_(file), path_(std::move(path)), rateHz_(rateHz) {}

WavCaptureOutput::~WavCaptureOutput() {
  if (file_ != nullptr) {
    std::fclose(file_);
  }
}

void WavCaptureOutput::Fail(const char* doing) {
  if (!failure_) {
    failure_ = std::string("the capture file ") + path_ + " is incomplete: " + doing;
  }
}

void WavCaptureOutput::Play(std::span<const std::uint8_t> frames) {
  if (file_ == nullptr || failure_) {
    return;
  }
  if (frames.size() > MAX_DATA_BYTES - dataBytes_) {
    Fail("a WAV file holds at most 4 GiB of sample data");
    return;
  }
  if (std::fwrite(frames.data(), 1, frames.size(), file_) != frames.size()) {
    Fail(std::strerror(errno));
    return;
  }
  dataBytes_ += static_cast<std::uint32_t>(frames.size());
}

void WavCaptureOutput::Finish(bool) {
  if (file_ == nullptr) {
    return;
  }
  const auto header = WavHeader(rateHz_, dataBytes_);
  const bool written = std::fseek(file_, 0, SEEK_SET) == 0 &&
                       std::fwrite(header.data(), 1, header.size(), file_) == header.size();
  const int writeError = errno;
  const bool closed = std::fclose(file_) == 0;
  file_ = nullptr;
  if (!written || !closed) {
    Fail(std::strerror(written ? errno : writeError));
  }
}

}  // namespace wavfeed::host::audio
