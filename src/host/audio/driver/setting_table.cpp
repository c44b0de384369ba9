/*
 * Reads the driver's settings from text and describes them to the user, both from one table. Each
 * row ties a setting to its variable, its default, its help, its accepted form and the function
 * that reads it. A reader checks the whole value before it stores anything in DriverSettings, so a
 * refused value leaves the settings as they were. The help text and the sentence for a malformed
 * value are built from the same rows, so a changed form has to be changed in the row and in its
 * reader together.
 */
#include "host/audio/driver/setting_table.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <sstream>
#include <string_view>
#include <system_error>
#include <vector>

#include "host/audio/driver/driver_memory.h"
#include "host/text/printable_text.h"

namespace wavfeed::host::audio {
namespace {

// Must stay in lower case: NamesCapture lowers the letters of the value only.
constexpr std::string_view CAPTURE_SUFFIX = ".wav";

struct SegmentPair {
  std::uint16_t first;
  std::uint16_t second;
};

// The whole text as a number of the given base with at most maxDigits digits: no sign, no
// prefix, no blank.
template <typename Number>
std::optional<Number> ParseDigits(std::string_view text, int base, std::size_t maxDigits) {
  Number value{};
  // An empty side, as in ":0400", ends here. Four hexadecimal digits cannot exceed FFFF, so for
  // those the length limit alone keeps the number in 16 bits.
  if (text.empty() || text.size() > maxDigits) {
    return std::nullopt;
  }
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  // from_chars stops at the first character that is no digit and calls that a success, so "12x" is
  // caught only by comparing end. A number too large for the type comes back as an error.
  if (error != std::errc() || end != text.data() + text.size()) {
    return std::nullopt;
  }
  return value;
}

// SSSS:XXXX, each side one to four hexadecimal digits.
std::optional<SegmentPair> ParseHexPair(std::string_view text) {
  // Splits at the first colon; a second one lands in the right-hand side, where ParseDigits
  // refuses it.
  const std::size_t colon = text.find(':');
  if (colon == std::string_view::npos) {
    return std::nullopt;
  }
  const auto first = ParseDigits<std::uint16_t>(text.substr(0, colon), 16, 4);
  const auto second = ParseDigits<std::uint16_t>(text.substr(colon + 1), 16, 4);
  if (!first || !second) {
    return std::nullopt;
  }
  return SegmentPair{*first, *second};
}

// A capture is named by its suffix in any letter case: OUT.WAV too.
bool NamesCapture(const std::string& value) {
  // A shorter value would make the subtraction below wrap around, and substr would throw.
  if (value.size() < CAPTURE_SUFFIX.size()) {
    return false;
  }
  const std::string_view suffix =
      std::string_view(value).substr(value.size() - CAPTURE_SUFFIX.size());
  return std::equal(suffix.begin(), suffix.end(), CAPTURE_SUFFIX.begin(), [](char a, char b) {
    // tolower is defined only for unsigned char values and EOF, so a negative char must be cast
    // first.
    return std::tolower(static_cast<unsigned char>(a)) == b;
  });
}

constexpr SettingRefusal ACCEPTED = std::nullopt;
// Refused with no particular reason, unlike the sentence ReadBuffers can give; Malformed then
// names just the accepted form.
const SettingRefusal REFUSED = std::string();

// An output of the output table, by its name or, for the one set by a path, by the path.
SettingRefusal ReadOutput(const std::string& value, DriverSettings& settings) {
  for (const OutputEntry& entry : OutputTable()) {
    // The first matching row wins. For a row set by path only the suffix counts, so ".wav" alone
    // matches too.
    if (entry.setByPath ? NamesCapture(value) : value == entry.name) {
      settings.output = entry.kind;
      settings.capturePath = entry.setByPath ? value : "";
      return ACCEPTED;
    }
  }
  return REFUSED;
}

SettingRefusal ReadDevice(const std::string& value, DriverSettings& settings) {
  if (value.empty()) {
    return REFUSED;
  }
  settings.deviceName = value;
  return ACCEPTED;
}

SettingRefusal ReadPace(const std::string& value, DriverSettings& settings) {
  if (value == "realtime") {
    settings.pace = Pace::REALTIME;
  } else if (value == "lockstep") {
    settings.pace = Pace::LOCKSTEP;
  } else {
    return REFUSED;
  }
  return ACCEPTED;
}

SettingRefusal ReadBuffers(const std::string& value, DriverSettings& settings) {
  const auto pair = ParseHexPair(value);
  if (!pair) {
    return REFUSED;
  }
  // The form is right here but the place may not be, hence a reason of its own. For 9000:0400,
  // buffer 1 starts at linear 90000 and holds 4000 bytes (hexadecimal), so buffer 2 starts at
  // segment 9400, linear 94000.
  if (!BuffersFitAddressSpace(pair->first, pair->second)) {
    return "the two buffers would not lie wholly inside the address space (linear 0 to 10FFEF, "
           "buffer 2 at segment SSSS + PPPP up to FFFF)";
  }
  settings.buffer1Segment = pair->first;
  settings.paragraphs = pair->second;
  return ACCEPTED;
}

SettingRefusal ReadStatus(const std::string& value, DriverSettings& settings) {
  const auto pair = ParseHexPair(value);
  if (!pair) {
    return REFUSED;
  }
  settings.statusSegment = pair->first;
  settings.statusOffset = pair->second;
  return ACCEPTED;
}

SettingRefusal ReadFirst(const std::string& value, DriverSettings& settings) {
  // Three digits still allow 256 to 999, which overflow the 8-bit type and are refused by
  // from_chars. "007" is read as 7, while "0255" has a digit too many.
  const auto number = ParseDigits<std::uint8_t>(value, 10, 3);
  if (!number) {
    return REFUSED;
  }
  settings.firstBufferNumber = *number;
  return ACCEPTED;
}

SettingRefusal ReadDriver(const std::string& value, DriverSettings& settings) {
  if (value != "none") {
    return REFUSED;
  }
  settings.resident = false;
  return ACCEPTED;
}

SettingRefusal ReadReport(const std::string& value, DriverSettings& settings) {
  if (value.empty()) {
    return REFUSED;
  }
  settings.reportPath = value;
  return ACCEPTED;
}

// The help lists the settings in this order. A null default means that the help shows none.
constexpr SettingEntry TABLE[] = {
    {Setting::OUTPUT, "WAVFEED_OUTPUT", "device",
     "device (PipeWire, else a PulseAudio server, else ALSA), pipewire, pulse, alsa, null, or a "
     "path ending in .wav to capture to",
     "use device, pipewire, pulse, alsa, null, or a path ending in .wav", ReadOutput},
    {Setting::DEVICE, "WAVFEED_DEVICE", nullptr,
     "the PipeWire node, PulseAudio sink or ALSA device to play on; unset: the sound system's own "
     "choice",
     "use the name of a PipeWire node, a PulseAudio sink or an ALSA device, or leave it unset",
     ReadDevice},
    {Setting::PACE, "WAVFEED_PACE", "realtime",
     "realtime, or lockstep: each buffer plays as soon as it is refilled",
     "use realtime or lockstep", ReadPace},
    {Setting::BUFFERS, "WAVFEED_BUFFERS", "9000:0400",
     "SSSS:PPPP, buffer 1's segment and paragraphs per buffer",
     "use SSSS:PPPP, buffer 1's segment and the paragraphs per buffer in hexadecimal", ReadBuffers},
    {Setting::STATUS, "WAVFEED_STATUS", "0D00:0000",
     "SSSS:OOOO, where the driver's status block lies",
     "use SSSS:OOOO, the status block's segment and offset in hexadecimal", ReadStatus},
    {Setting::FIRST, "WAVFEED_FIRST", "0", "0 to 255, the buffer number before playback starts",
     "use a decimal number from 0 to 255", ReadFirst},
    {Setting::DRIVER, "WAVFEED_DRIVER", nullptr, "none, to run with no driver resident",
     "use none, or leave it unset for the driver", ReadDriver},
    {Setting::REPORT, "WAVFEED_REPORT", nullptr, "a path for a JSON summary of the playback",
     "use the path of the file to write the report to", ReadReport},
};

}  // namespace

std::span<const SettingEntry> SettingTable() { return TABLE; }

const SettingEntry& EntryOf(Setting setting) {
  // The result is used without a check for the end, so every Setting needs a row in TABLE.
  return *std::find_if(std::begin(TABLE), std::end(TABLE),
                       [setting](const SettingEntry& entry) { return entry.setting == setting; });
}

const char* VariableName(Setting setting) { return EntryOf(setting).variable; }

// Each setting's entry: its variable in a column of its own, then its help and its default,
// wrapped between words so that no line is longer than HELP_WIDTH; the default is never split.
std::string SettingsHelp() {
  constexpr std::size_t HELP_WIDTH = 80;
  // The longest variable, WAVFEED_BUFFERS, ends at column 17 with its indent, which leaves two
  // blanks. A name that passed column 19 would be cut by the resize below.
  constexpr std::size_t TEXT_COLUMN = 19;
  std::string help;
  for (const SettingEntry& entry : TABLE) {
    std::vector<std::string> words;
    std::istringstream text(entry.help);
    for (std::string word; text >> word;) {
      words.push_back(word);
    }
    if (entry.defaultValue != nullptr) {
      // Pushed as one word although it holds a blank, which is what keeps the wrapping from
      // splitting it.
      words.push_back(std::string("(default: ") + entry.defaultValue + ")");
    }
    std::string line = std::string("  ") + entry.variable;
    bool lineHasWords = false;
    for (const std::string& word : words) {
      // The 1 is the blank before the word: a line of 75 takes a word of 4 (80) but not one of 5
      // (81). A line without words always takes the next one, so an overlong word gets a line to
      // itself.
      if (lineHasWords && line.size() + 1 + word.size() > HELP_WIDTH) {
        help += line + "\n";
        line.clear();
        lineHasWords = false;
      }
      if (lineHasWords) {
        line += ' ';
      } else {
        // Pads after the variable on the first line, and from nothing on the lines that follow, so
        // the text starts in the same column on both.
        line.resize(TEXT_COLUMN, ' ');
      }
      line += word;
      lineHasWords = true;
    }
    help += line + "\n";
  }
  return help;
}

Failure Malformed(Setting setting, const std::string& value, const std::string& why) {
  const SettingEntry& entry = EntryOf(setting);
  // For pace "fast" this gives: WAVFEED_PACE is "fast": use realtime or lockstep. A reason, when
  // there is one, stands before the accepted form, parted from it by a semicolon.
  return Failure::SettingRefused(std::string(entry.variable) + " is \"" +
                                 text::PrintableText(value) +
                                 "\": " + (why.empty() ? "" : why + "; ") + entry.acceptedForm);
}

}  // namespace wavfeed::host::audio
