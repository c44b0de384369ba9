// The Player's header check, run on whatever bytes a file might hold, against the rules worked
// out here on their own: the format fields and the data where the file's chunks put them (or at
// the canonical header's fixed positions), then rate first, channels, bits, the rate's range and
// the data's presence, each field as little-endian bytes; a header too short for a field stops
// with error 5 at that field's conversion. A check that passes leaves every byte of the data to
// be played, none lost or read twice. (The walk's limit on bytes read before the format chunk,
// and its read-ahead to prove a chunk header, lie beyond the fuzzer's longest input: every
// candidate header is judged against the whole file here.)

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <compare>
#include <cstdint>
#include <optional>
#include <string>

#include "fuzz/fuzz_checks.h"
#include "host/process/program_end.h"
#include "player/call_sites.h"
#include "player/chunk_header_proof.h"
#include "player/header_check.h"
#include "player/player_services.h"
#include "runtime/console/console.h"
#include "runtime/ends/program_end.h"
#include "support/player_machine.h"

namespace wavfeed::fuzz {
namespace {

// Keeps what the check writes as one text, line ends as "\n".
class TranscriptConsole final : public runtime::Console {
 public:
  runtime::ByteString CommandTail() const override { return {}; }
  void PromptedLineInput(const runtime::ByteString&) override {
    Require(false, "the check reads no keys");
  }
  runtime::ByteString TakeTextItem() override { return {}; }
  void PrintText(const runtime::ByteString& text) override { transcript += text; }
  void PrintNumber(std::int32_t) override { Require(false, "the check prints no number"); }
  void LineEnd() override { transcript += "\n"; }
  void WriteAtCursor(const runtime::ByteString& text) override { transcript += text; }
  bool CursorAtRowStart() const override { return true; }
  std::optional<std::string> ScreenFailure() const override { return std::nullopt; }
  void Restore() override {}

  std::string transcript;
};

std::optional<std::int16_t> Field(std::string_view header, std::size_t position) {
  if (header.size() < position + 1) {
    return std::nullopt;
  }
  const auto low = static_cast<unsigned char>(header[position - 1]);
  const auto high = static_cast<unsigned char>(header[position]);
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(low | (high << 8)));
}

std::uint64_t LittleEndian(std::string_view bytes) {
  std::uint64_t value = 0;
  for (std::size_t i = bytes.size(); i-- > 0;) {
    value = value << 8 | static_cast<unsigned char>(bytes[i]);
  }
  return value;
}

// The bytes of file from at on, none when at lies past its end.
std::string_view From(std::string_view file, std::uint64_t at, std::size_t count) {
  return at < file.size() ? file.substr(at, count) : std::string_view();
}

// 8 bytes whose first 4 are letters, digits and underscores, perhaps padded at the end with
// blanks.
bool LooksLikeChunkHeader(std::string_view bytes) {
  if (bytes.size() < 8) {
    return false;
  }
  bool blanks = false;
  for (std::size_t i = 0; i < 4; ++i) {
    const char byte = bytes[i];
    const bool idByte = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
                        (byte >= '0' && byte <= '9') || byte == '_';
    if (byte == ' ' && i > 0) {
      blanks = true;
    } else if (!idByte || blanks) {
      return false;
    }
  }
  return true;
}

// How well the whole file bears out a header that looks to begin at `at`: whether its body fits
// and the end of the file or another header (after the pad byte, or right behind an odd body)
// follows it, then whether its id is a known one. Nothing lies past the walk's read-ahead here.
struct CandidateProof {
  bool looksLikeHeader = false;
  bool borneOut = false;
  bool knownId = false;
  auto operator<=>(const CandidateProof&) const = default;
};

CandidateProof ProofAt(std::string_view file, std::uint64_t at) {
  const std::string_view header = From(file, at, 8);
  if (!LooksLikeChunkHeader(header)) {
    return {};
  }
  const std::uint64_t size = LittleEndian(header.substr(4));
  const std::uint64_t end = at + 8 + size;
  bool borneOut = false;
  for (const std::uint64_t next : {end, end + size % 2}) {
    borneOut = borneOut || (end <= file.size() &&
                            (next == file.size() || LooksLikeChunkHeader(From(file, next, 8))));
  }
  return {true, borneOut, player::IsKnownChunkId(header.substr(0, 4))};
}

// Where a file's format fields and data lie, found by looking at the whole file at once: the
// chunk walk's rules restated by offsets.
struct Layout {
  std::string formatHeader;     // the fields where the canonical header holds them
  std::size_t dataOffset = 44;  // where the data begins in the file
  std::optional<std::uint64_t> dataBytes;
  bool holdsData = true;
};

Layout ExpectedLayout(std::string_view file) {
  const Layout asRead{std::string(file.substr(0, 44)), 44, std::nullopt, true};
  if (file.size() < 44) {
    return asRead;
  }
  const std::string_view form = file.substr(0, 4);
  const bool sixtyFourBit = form == "RF64" || form == "BW64";
  if ((form != "RIFF" && !sixtyFourBit) || file.substr(8, 4) != "WAVE") {
    return asRead;
  }
  std::optional<std::string_view> format;
  std::optional<std::uint64_t> ds64;
  for (std::uint64_t at = 12; at + 8 <= file.size();) {
    const std::string_view id = file.substr(at, 4);
    const std::uint64_t size = LittleEndian(file.substr(at + 4, 4));
    const std::uint64_t body = at + 8;
    if (id == "data") {
      if (!format) {
        return asRead;
      }
      std::optional<std::uint64_t> dataBytes = size;
      if (size == 0xFFFFFFFF) {
        dataBytes = sixtyFourBit ? ds64 : std::nullopt;
      }
      // A size left at 0 by a writer into a pipe, with samples rather than a proven chunk behind.
      if (dataBytes == 0u && size == (sixtyFourBit ? 0xFFFFFFFF : 0) && body < file.size() &&
          !ProofAt(file, body).borneOut) {
        dataBytes = std::nullopt;
      }
      return {std::string(file.substr(0, 20)) + std::string(*format), body, dataBytes, true};
    }
    if (id == "fmt " && !format && size >= 16) {
      if (body + 16 > file.size()) {
        break;
      }
      format = file.substr(body, 16);
    } else if (id == "ds64" && sixtyFourBit && !ds64 && size >= 16) {
      if (body + 16 > file.size()) {
        break;
      }
      ds64 = LittleEndian(file.substr(body + 8, 8));
    }
    at = body + size;
    // The pad byte, unless it was left out: a header in its place, and none past it or one
    // that the file bears out less.
    if (size % 2 == 1 && !(ProofAt(file, at) > ProofAt(file, at + 1))) {
      ++at;
    }
  }
  if (!format) {
    return asRead;
  }
  return {std::string(file.substr(0, 20)) + std::string(*format), 0, std::nullopt, false};
}

struct Outcome {
  std::string transcript;
  int exitStatus = -1;  // -1: the check passed and the program goes on
  std::int16_t sampleRate = 0;
};

std::string Report(int errorNumber, player::CallSite site) {
  return "\nError " + std::to_string(errorNumber) +
         " at pgm-ctr: " + std::to_string(static_cast<int>(site));
}

Outcome Refused(const char* message, std::int16_t rate) {
  return {std::string(message) + "\n", runtime::EXIT_REFUSED_FILE, rate};
}

Outcome Expected(const Layout& layout) {
  const std::string_view header = layout.formatHeader;
  const auto rate = Field(header, 25);
  if (!rate) {
    return {Report(5, player::CallSite::CONVERT_RATE), 5, 0};
  }
  if (Field(header, 23) != std::optional<std::int16_t>(2)) {
    return Refused("Error - file does not use two channels", *rate);
  }
  const auto bits = Field(header, 35);
  if (!bits) {
    return {Report(5, player::CallSite::CONVERT_BITS), 5, *rate};
  }
  if (*bits != 16) {
    return Refused("Error - file does not use 16 bit samples", *rate);
  }
  if (Field(header, 27) != std::optional<std::int16_t>(0) || *rate == 0) {
    return Refused("Error - file does not use a sample rate from 1 to 65535 Hz", *rate);
  }
  if (!layout.holdsData) {
    return Refused("Error - file holds no sample data", *rate);
  }
  return {"", -1, *rate};
}

// One file the check reads, in memory, reached through the real file services.
class MemoryFile {
 public:
  MemoryFile() : fd_(memfd_create("header", MFD_CLOEXEC)) {}
  ~MemoryFile() { close(fd_); }
  MemoryFile(const MemoryFile&) = delete;
  MemoryFile& operator=(const MemoryFile&) = delete;

  std::string Hold(std::string_view bytes) {
    Require(ftruncate(fd_, 0) == 0 &&
                pwrite(fd_, bytes.data(), bytes.size(), 0) == static_cast<ssize_t>(bytes.size()),
            "the fuzz input can be put in a file");
    return "/proc/self/fd/" + std::to_string(fd_);
  }

 private:
  int fd_;
};

}  // namespace

void CheckHeaderCheck(std::string_view input) {
  // The check touches none of the machine, so one serves every input.
  static testing::PlayerMachine machinery;
  static MemoryFile file;
  TranscriptConsole console;
  player::PlayerServices services{console, machinery.files, machinery.machine,
                                  machinery.driverCalls};
  machinery.files.CloseAll();
  machinery.files.OpenBinary(file.Hold(input), player::SAMPLE_FILE_NUMBER);
  player::PlayerState state;
  state.chunk = machinery.files.ReadBytes(player::SAMPLE_FILE_NUMBER, player::WAV_HEADER_SIZE);
  const std::string header = state.chunk;

  Outcome outcome;
  try {
    player::CheckSampleHeader(state, services);
  } catch (const host::ProgramEnd& end) {
    Require(end.signalNumber == 0, "the check ends by no signal");
    outcome.exitStatus = end.exitStatus;
  }
  outcome.transcript = console.transcript;
  outcome.sampleRate = state.sampleRate;

  const Layout layout = ExpectedLayout(input);
  const Outcome expected = Expected(layout);
  Require(outcome.exitStatus == expected.exitStatus, "the check ends as the header's fields say");
  Require(outcome.transcript == expected.transcript, "the check shows the line its end calls for");
  Require(outcome.sampleRate == expected.sampleRate,
          "the rate is bytes 25 and 26 of the format fields, taken before either test");
  Require(state.chunk == header, "the check leaves the header as it was");
  if (outcome.exitStatus != -1) {
    return;
  }
  std::string rest;
  for (std::string piece;
       !(piece = machinery.files.ReadBytes(player::SAMPLE_FILE_NUMBER, 4096)).empty();) {
    rest += piece;
  }
  const std::string data = state.dataStart + rest;
  const std::string_view expectedData = input.substr(std::min(input.size(), layout.dataOffset));
  if (layout.dataBytes) {
    // Past a known size, what the walk looked ahead at is no longer data.
    Require(state.dataStart.size() <= *layout.dataBytes &&
                std::string_view(data).substr(0, *layout.dataBytes) ==
                    expectedData.substr(0, *layout.dataBytes),
            "the data is every byte from its start up to its size, none read twice or lost");
  } else {
    Require(data == expectedData, "the data is every byte from its start, none read twice or lost");
  }
  Require(state.dataBytesLeft == layout.dataBytes, "the data's length is the data chunk's");
}

}  // namespace wavfeed::fuzz
