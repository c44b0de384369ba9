// The Player's header check, run on whatever bytes a file might hold in place of its header,
// against the rules worked out here on their own: rate first, then channels, then bits, each
// field as two little-endian bytes; a header too short for a field stops with error 5 at that
// field's conversion.

#include <cstdint>
#include <optional>
#include <string>

#include "fuzz/fuzz_checks.h"
#include "player/call_sites.h"
#include "player/header_check.h"
#include "player/player_services.h"
#include "runtime/console/console.h"
#include "runtime/files/program_end.h"
#include "support/player_machine.h"

namespace wavfeed::fuzz {
namespace {

// Keeps what the check writes as one text, line ends as "\n".
class TranscriptConsole final : public runtime::Console {
 public:
  runtime::ByteString CommandTail() const override { return {}; }
  void PromptedLineInput(const runtime::ByteString&) override { Require(false, "the check reads no keys"); }
  runtime::ByteString TakeTextItem() override { return {}; }
  void PrintText(const runtime::ByteString& text) override { transcript += text; }
  void PrintNumber(std::int32_t) override { Require(false, "the check prints no number"); }
  void LineEnd() override { transcript += "\n"; }
  void WriteAtCursor(const runtime::ByteString& text) override { transcript += text; }
  int PendingBreakSignal() const override { return 0; }
  std::optional<std::string> OutputFailure() const override { return std::nullopt; }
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

struct Outcome {
  std::string transcript;
  int exitStatus = -1;  // -1: the check passed and the program goes on
  std::int16_t sampleRate = 0;
};

std::string Report(int errorNumber, player::CallSite site) {
  return "\nError " + std::to_string(errorNumber) + " at pgm-ctr: " + std::to_string(static_cast<int>(site));
}

Outcome Expected(std::string_view header) {
  const auto rate = Field(header, 25);
  if (!rate) {
    return {Report(5, player::CallSite::CONVERT_RATE), 5, 0};
  }
  if (Field(header, 23) != std::optional<std::int16_t>(2)) {
    return {"Error - file does not use two channels\n", runtime::EXIT_REFUSED_FILE, *rate};
  }
  const auto bits = Field(header, 35);
  if (!bits) {
    return {Report(5, player::CallSite::CONVERT_BITS), 5, *rate};
  }
  if (*bits != 16) {
    return {"Error - file does not use 16 bit samples\n", runtime::EXIT_REFUSED_FILE, *rate};
  }
  return {"", -1, *rate};
}

}  // namespace

void CheckHeaderCheck(std::string_view input) {
  // The check touches none of the machine, so one serves every input.
  static testing::PlayerMachine machinery;
  TranscriptConsole console;
  player::PlayerServices services{console, machinery.files, machinery.machine, machinery.audioDriver};
  player::PlayerState state;
  state.chunk = runtime::ByteString(input);

  Outcome outcome;
  try {
    player::CheckSampleHeader(state, services);
  } catch (const runtime::ProgramEnd& end) {
    Require(end.signalNumber == 0, "the check ends by no signal");
    outcome.exitStatus = end.exitStatus;
  }
  outcome.transcript = console.transcript;
  outcome.sampleRate = state.sampleRate;

  const Outcome expected = Expected(input);
  Require(outcome.exitStatus == expected.exitStatus, "the check ends as the header's fields say");
  Require(outcome.transcript == expected.transcript, "the check shows the line its end calls for");
  Require(outcome.sampleRate == expected.sampleRate,
          "the rate is bytes 25 and 26 of the header, taken before either test");
  Require(state.chunk == input, "the check leaves the header as it was");
}

}  // namespace wavfeed::fuzz
