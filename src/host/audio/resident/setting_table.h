#pragma once

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>

#include "host/audio/resident/driver_settings.h"

namespace wavfeed::host::audio {

// Why a value is refused, said before the accepted form ("the buffers would not fit ..."); the
// empty text when the accepted form says it all.
using SettingRefusal = std::optional<std::string>;
inline const SettingRefusal ACCEPTED = std::nullopt;
inline const SettingRefusal REFUSED = std::string();

// How the command line gives a setting, for the run it starts: --NAME=VALUE or --NAME VALUE, and
// -L VALUE where it has a letter; a flag takes no value and gives the setting flagValue. The
// option sets the setting's variable before the driver loads, so it wins over the environment.
struct SettingOption {
  const char* spelling;   // as --help shows it after its "--": "output=OUTPUT"; no "=": a flag
  char letter;            // the short form's letter; '\0': none
  const char* flagValue;  // the value a flag gives; nullptr for an option that takes one
};

// A setting's option that takes a value, and one that takes none and gives its setting value.
constexpr SettingOption Option(const char* spelling, char letter = '\0') {
  return {spelling, letter, nullptr};
}
constexpr SettingOption Flag(const char* spelling, const char* value) {
  return {spelling, '\0', value};
}

// One of the driver's settings, whole: everything the program says or reads of it is here. Each
// is declared by the part of the driver that reads it (SettingEntry XSetting() beside that
// part), and the table below lists them all.
struct SettingEntry {
  Setting setting;
  const char* variable;      // the environment variable that holds it
  const char* defaultValue;  // the default as it is written; nullptr: unset by default
  std::string help;          // what it takes, for --help
  std::string acceptedForm;  // ends every message that refuses a value of it
  // Takes value into settings, or says why it cannot.
  SettingRefusal (*read)(const std::string& value, DriverSettings& settings);
  SettingOption option;  // how the command line gives it
};

// Every setting, in the order they are read and listed, one entry each.
std::span<const SettingEntry> SettingTable();

const SettingEntry& EntryOf(Setting setting);

// The environment variable that holds a setting. A message that advises a setting names it
// through this, so that the name is written once.
const char* VariableName(Setting setting);

// The settings' part of --help: one entry a setting, its option, its variable, what it takes and
// its default, each line indented by two blanks and no longer than 80 columns.
std::string SettingsHelp();

// The failure (SETTING_REFUSED) that refuses value for setting: its variable, the value with its
// control bytes escaped, why (when there is more to say than the form), and the accepted form.
Failure Malformed(Setting setting, const std::string& value, const std::string& why = "");

// The whole text as a number of the given base with at most maxDigits digits: no sign, no
// prefix, no blank.
template <typename Number>
std::optional<Number> ParseDigits(std::string_view text, int base, std::size_t maxDigits) {
  Number value{};
  if (text.empty() || text.size() > maxDigits) {
    return std::nullopt;
  }
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  if (error != std::errc() || end != text.data() + text.size()) {
    return std::nullopt;
  }
  return value;
}

struct SegmentPair {
  std::uint16_t first;
  std::uint16_t second;
};

// SSSS:XXXX, each side one to four hexadecimal digits.
std::optional<SegmentPair> ParseHexPair(std::string_view text);

}  // namespace wavfeed::host::audio
