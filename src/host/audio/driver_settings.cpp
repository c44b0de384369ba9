/*
 * Builds the driver's settings from the WAVFEED_ variables, or returns the first error met as a
 * sentence for the user. ParseDriverSettings starts from a default DriverSettings and runs one
 * read function for each variable that is set. Only then does it make the checks that need several
 * settings at once: the memory layout, and the report against the capture. Variables are reached
 * through a lookup function, which ReadDriverSettingsFromEnvironment fills with getenv.
 */
#include "host/audio/driver_settings.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdlib>
#include <memory>
#include <string_view>
#include <system_error>

#include "host/audio/driver_memory.h"
#include "host/audio/output_path.h"
#include "host/machine/address_space.h"
#include "host/terminal/printable_text.h"

namespace wavfeed::host::audio {
namespace {

// Compared with letters already lowered by NamesCapture, so an upper-case letter here would never
// match.
constexpr std::string_view CAPTURE_SUFFIX = ".wav";

struct SegmentPair {
  std::uint16_t first;
  std::uint16_t second;
};

// acceptedForm ends the message and may begin with a reason, as the layout checks do. The value
// passes through PrintableText because it is arbitrary text from the environment that ends up in a
// message.
SettingsError Malformed(const char* name, const std::string& value,
                        const std::string& acceptedForm) {
  return {std::string(name) + " is \"" + terminal::PrintableText(value) + "\": " + acceptedForm};
}

// The whole text as a number of the given base with at most maxDigits digits: no sign, no
// prefix, no blank.
template <typename Number>
std::optional<Number> ParseDigits(std::string_view text, int base, std::size_t maxDigits) {
  Number value{};
  if (text.empty() || text.size() > maxDigits) {
    return std::nullopt;
  }
  // The end check refuses trailing characters: "0x10" in base 16 stops at the x after reading 0.
  // The error check refuses what does not fit Number, such as 300 for a std::uint8_t.
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  if (error != std::errc() || end != text.data() + text.size()) {
    return std::nullopt;
  }
  return value;
}

// SSSS:XXXX, each side one to four hexadecimal digits.
std::optional<SegmentPair> ParseHexPair(std::string_view text) {
  const std::size_t colon = text.find(':');
  if (colon == std::string_view::npos) {
    return std::nullopt;
  }
  // An empty side is refused by ParseDigits, so ":0400" and "9000:" both fail. Short sides are
  // padded in effect: "D00:0" is the same pair as "0D00:0000".
  const auto first = ParseDigits<std::uint16_t>(text.substr(0, colon), 16, 4);
  const auto second = ParseDigits<std::uint16_t>(text.substr(colon + 1), 16, 4);
  if (!first || !second) {
    return std::nullopt;
  }
  return SegmentPair{*first, *second};
}

// A capture is named by its suffix in any letter case: OUT.WAV too.
bool NamesCapture(const std::string& value) {
  // Keeps the start given to substr from wrapping below zero. A value of just ".wav" is long
  // enough and counts as a capture.
  if (value.size() < CAPTURE_SUFFIX.size()) {
    return false;
  }
  const std::string_view suffix =
      std::string_view(value).substr(value.size() - CAPTURE_SUFFIX.size());
  return std::equal(suffix.begin(), suffix.end(), CAPTURE_SUFFIX.begin(), [](char a, char b) {
    return std::tolower(static_cast<unsigned char>(a)) == b;
  });
}

struct OutputName {
  std::string_view name;
  OutputKind output;
};

// The capture has no row, since it is known by its suffix and not by a fixed name.
constexpr OutputName OUTPUT_NAMES[] = {
    {"device", OutputKind::DEVICE},
    {"pulse", OutputKind::PULSE},
    {"alsa", OutputKind::ALSA},
    {"null", OutputKind::NULL_OUTPUT},
};

std::optional<SettingsError> ReadOutput(const std::string& value, DriverSettings& settings) {
  for (const OutputName& named : OUTPUT_NAMES) {
    if (value == named.name) {
      settings.output = named.output;
      return std::nullopt;
    }
  }
  // Reached when no fixed name matched. A misspelt name such as "puls" ends here as an error and
  // is not taken for a file name, because a path must carry the suffix.
  if (!NamesCapture(value)) {
    return Malformed("WAVFEED_OUTPUT", value,
                     "use device, pulse, alsa, null, or a path ending in .wav");
  }
  settings.output = OutputKind::CAPTURE;
  settings.capturePath = value;
  return std::nullopt;
}

std::optional<SettingsError> ReadDevice(const std::string& value, DriverSettings& settings) {
  // A variable set to nothing is not the same as an unset one: lookup returns an empty string for
  // the first and no value for the second, and only the second keeps the default.
  if (value.empty()) {
    return Malformed("WAVFEED_DEVICE", value,
                     "use the name of a PulseAudio sink or of an ALSA device, or leave it unset");
  }
  settings.deviceName = value;
  return std::nullopt;
}

std::optional<SettingsError> ReadPace(const std::string& value, DriverSettings& settings) {
  if (value == "realtime") {
    settings.pace = Pace::REALTIME;
  } else if (value == "lockstep") {
    settings.pace = Pace::LOCKSTEP;
  } else {
    return Malformed("WAVFEED_PACE", value, "use realtime or lockstep");
  }
  return std::nullopt;
}

std::optional<SettingsError> ReadBuffers(const std::string& value, DriverSettings& settings) {
  constexpr const char* FORM =
      "use SSSS:PPPP, buffer 1's segment and the paragraphs per buffer in hexadecimal";
  const auto pair = ParseHexPair(value);
  if (!pair) {
    return Malformed("WAVFEED_BUFFERS", value, FORM);
  }
  // Checked before anything is stored. The highest linear address, 10FFEF, is FFFF:FFFF, that is
  // FFFF0 + FFFF; the segment of buffer 2 must fit 16 bits as well, so F000:1000 is refused
  // because the sum is 10000.
  if (!BuffersFitAddressSpace(pair->first, pair->second)) {
    return Malformed("WAVFEED_BUFFERS", value,
                     "the two buffers would not lie wholly inside the address space (linear "
                     "0 to 10FFEF, buffer 2 at segment SSSS + PPPP up to FFFF); use SSSS:PPPP, "
                     "buffer 1's segment and the paragraphs per buffer in hexadecimal");
  }
  settings.buffer1Segment = pair->first;
  settings.paragraphs = pair->second;
  return std::nullopt;
}

// Any segment and offset is accepted at this point; whether the block collides with other memory
// is left to CheckLayout, when the buffers are known too.
std::optional<SettingsError> ReadStatus(const std::string& value, DriverSettings& settings) {
  const auto pair = ParseHexPair(value);
  if (!pair) {
    return Malformed("WAVFEED_STATUS", value,
                     "use SSSS:OOOO, the status block's segment and offset in hexadecimal");
  }
  settings.statusSegment = pair->first;
  settings.statusOffset = pair->second;
  return std::nullopt;
}

std::optional<SettingsError> ReadFirst(const std::string& value, DriverSettings& settings) {
  // The limit of three digits admits 000 to 999, and the std::uint8_t type cuts that to 255.
  const auto number = ParseDigits<std::uint8_t>(value, 10, 3);
  if (!number) {
    return Malformed("WAVFEED_FIRST", value, "use a decimal number from 0 to 255");
  }
  settings.firstBufferNumber = *number;
  return std::nullopt;
}

std::optional<SettingsError> ReadDriver(const std::string& value, DriverSettings& settings) {
  if (value != "none") {
    return Malformed("WAVFEED_DRIVER", value, "use none, or leave it unset for the driver");
  }
  settings.resident = false;
  return std::nullopt;
}

std::optional<SettingsError> ReadReport(const std::string& value, DriverSettings& settings) {
  if (value.empty()) {
    return Malformed("WAVFEED_REPORT", value, "use the path of the file to write the report to");
  }
  settings.reportPath = value;
  return std::nullopt;
}

struct Variable {
  const char* name;
  std::optional<SettingsError> (*read)(const std::string& value, DriverSettings& settings);
};

// The order decides which error is reported when several variables are wrong, as the first ends
// the reading. Each name must equal the one its read function puts in its messages.
constexpr Variable VARIABLES[] = {
    {"WAVFEED_OUTPUT", ReadOutput},   {"WAVFEED_DEVICE", ReadDevice}, {"WAVFEED_PACE", ReadPace},
    {"WAVFEED_BUFFERS", ReadBuffers}, {"WAVFEED_STATUS", ReadStatus}, {"WAVFEED_FIRST", ReadFirst},
    {"WAVFEED_DRIVER", ReadDriver},   {"WAVFEED_REPORT", ReadReport},
};

// Linear addresses from begin to, not including, end.
struct LinearRange {
  std::uint32_t begin;
  std::uint32_t end;

  bool Holds(std::uint32_t linear) const { return begin <= linear && linear < end; }
  // Ranges that only touch do not overlap: 1C000 to 20000 and 20000 to 30000 fail the second test,
  // since 20000 < 20000 is false.
  bool Overlaps(const LinearRange& other) const { return begin < other.end && other.begin < end; }
};

// One range serves for both buffers because buffer 2 begins right behind buffer 1. 9000:0400 gives
// 90000 to 98000, twice 0x4000 bytes.
LinearRange BuffersOf(const DriverSettings& settings) {
  const std::uint32_t buffer1 = AddressSpace::Linear(settings.buffer1Segment, 0);
  return {buffer1, buffer1 + 2 * BufferBytes(settings.paragraphs)};
}

// One whole segment of 64 KB. The messages in CheckLayout spell out its segment and addresses by
// hand, so they must change along with PROGRAM_DATA_SEGMENT.
constexpr LinearRange PROGRAM_DATA = {
    AddressSpace::Linear(AddressSpace::PROGRAM_DATA_SEGMENT, 0),
    AddressSpace::Linear(AddressSpace::PROGRAM_DATA_SEGMENT, 0) + 0x10000};

// Tests byte by byte because the offset wraps inside the segment, so the block may lie in two
// pieces. At 8000:FFF8 its first 8 bytes are at 8FFF8 to 8FFFF and the other 8 at 80000 to 80007;
// a single range of 16 bytes would wrongly reach into a buffer at 90000.
bool StatusBlockIn(const DriverSettings& settings, const LinearRange& range) {
  for (std::uint16_t index = 0; index < STATUS_BLOCK_BYTES; ++index) {
    if (range.Holds(StatusByteLinear(settings.statusSegment, settings.statusOffset, index))) {
      return true;
    }
  }
  return false;
}

// The driver's status block, its buffers and the program's own memory must lie apart: a status
// byte inside a buffer is zeroed with it, and the program never sees the driver's flips. The
// refusal names the variable that was set, WAVFEED_STATUS when both were.
std::optional<SettingsError> CheckLayout(const DriverSettings& settings,
                                         const EnvironmentLookup& lookup) {
  // Looked up again only to quote the text as the user wrote it; the addresses come from settings.
  // An empty string here means unset, since a variable set to nothing has already been refused by
  // its read function.
  const std::string status = lookup("WAVFEED_STATUS").value_or("");
  const std::string buffers = lookup("WAVFEED_BUFFERS").value_or("");
  const std::string statusForm =
      "; use SSSS:OOOO, the status block's segment and offset in hexadecimal";
  const std::string buffersForm =
      "; use SSSS:PPPP, buffer 1's segment and the paragraphs per buffer in hexadecimal";
  const LinearRange bufferRange = BuffersOf(settings);
  if (StatusBlockIn(settings, bufferRange)) {
    // With the status block at 0D00:0000 and only WAVFEED_BUFFERS set, to 0C00:0100, the buffers
    // span C000 to E000 and cover D000, so the message blames WAVFEED_BUFFERS.
    return !status.empty()
               ? Malformed("WAVFEED_STATUS", status,
                           "the status block would lie inside the driver's buffers" + statusForm)
               : Malformed("WAVFEED_BUFFERS", buffers,
                           "the buffers would cover the driver's status block" + buffersForm);
  }
  // Blames WAVFEED_STATUS without asking whether it was set, which relies on the default block
  // lying outside the program's memory. The same holds for the buffers below.
  if (StatusBlockIn(settings, PROGRAM_DATA)) {
    return Malformed(
        "WAVFEED_STATUS", status,
        "the status block would lie inside the program's own memory (segment 2000)" + statusForm);
  }
  // A whole-range test is enough here, as the buffers do not wrap. 1F00:0200 spans 1F000 to 23000
  // and is refused; 1C00:0200 ends just at 20000 and passes.
  if (bufferRange.Overlaps(PROGRAM_DATA)) {
    return Malformed(
        "WAVFEED_BUFFERS", buffers,
        "the buffers would cover the program's own memory (segment 2000, linear 20000 to "
        "2FFFF)" +
            buffersForm);
  }
  return std::nullopt;
}

// The report written at unload would replace the capture's sound with its own text: refused
// whatever name leads to the capture (the same path, a link, a hard link, a link to a capture not
// made yet).
std::optional<SettingsError> CheckReportApartFromCapture(const DriverSettings& settings) {
  // The two plain tests come first, so NameOneFile is asked only when there are both a report and
  // a capture to compare.
  if (settings.output != OutputKind::CAPTURE || settings.reportPath.empty() ||
      !NameOneFile(settings.reportPath, settings.capturePath)) {
    return std::nullopt;
  }
  return SettingsError{"WAVFEED_REPORT names the capture: the report would write over " +
                       terminal::PrintableText(settings.capturePath)};
}

}  // namespace

std::variant<DriverSettings, SettingsError> ParseDriverSettings(const EnvironmentLookup& lookup) {
  DriverSettings settings;
  // Read functions for unset variables are not called, which leaves the defaults in place.
  for (const Variable& variable : VARIABLES) {
    if (const std::optional<std::string> value = lookup(variable.name)) {
      if (auto error = variable.read(*value, settings)) {
        return *std::move(error);
      }
    }
  }
  // Has to follow the loop: the status block and the buffers come from two variables, and either
  // may be a default. It runs even when WAVFEED_DRIVER is none.
  if (auto error = CheckLayout(settings, lookup)) {
    return *std::move(error);
  }
  if (auto error = CheckReportApartFromCapture(settings)) {
    return *std::move(error);
  }
  return settings;
}

std::variant<std::unique_ptr<DriverSettings>, SettingsError> ReadDriverSettingsFromEnvironment() {
  auto parsed = ParseDriverSettings([](const char* name) -> std::optional<std::string> {
    const char* value = std::getenv(name);
    // The text is copied at once, because the memory getenv points to may change when the
    // environment does.
    return value != nullptr ? std::optional<std::string>(value) : std::nullopt;
  });
  if (auto* error = std::get_if<SettingsError>(&parsed)) {
    return std::move(*error);
  }
  // std::get on the moved variant yields an rvalue, so the settings and their strings are moved to
  // the heap, not copied. The error case has returned above, so std::get cannot throw here.
  return std::make_unique<DriverSettings>(std::get<DriverSettings>(std::move(parsed)));
}

}  // namespace wavfeed::host::audio
