/*
 * Gathers the entries made by the driver's parts into one table, from which lookups, the help text
 * and refusal messages are all drawn. A new entry in the table therefore reaches --help with no
 * further change here. The hexadecimal pair parser stands apart from the table and only splits and
 * checks text.
 */
#include "host/audio/resident/setting_table.h"

#include <algorithm>
#include <sstream>
#include <vector>

#include "host/audio/resident/driver_loading.h"
#include "host/audio/resident/driver_memory.h"
#include "host/audio/resident/playback.h"
#include "host/audio/resident/report_file.h"
#include "host/text/printable_text.h"

namespace wavfeed::host::audio {

// Built on first use, from the parts that read them.
std::span<const SettingEntry> SettingTable() {
  static const SettingEntry TABLE[] = {
      OutputSetting(), DeviceSetting(), PaceSetting(),   BuffersSetting(),
      StatusSetting(), FirstSetting(),  DriverSetting(), ReportSetting(),
  };
  // The array is static, so this span and the references EntryOf returns stay valid after the
  // call.
  return TABLE;
}

const SettingEntry& EntryOf(Setting setting) {
  const std::span<const SettingEntry> table = SettingTable();
  // The result is dereferenced as found, so every Setting passed in must have an entry in the
  // table.
  return *std::find_if(table.begin(), table.end(),
                       [setting](const SettingEntry& entry) { return entry.setting == setting; });
}

const char* VariableName(Setting setting) { return EntryOf(setting).variable; }

// Each setting's entry: its option in a column of its own, then its variable, its help and its
// default, wrapped between words so that no line is longer than HELP_WIDTH; the default is never
// split.
std::string SettingsHelp() {
  constexpr std::size_t HELP_WIDTH = 80;
  constexpr std::size_t TEXT_COLUMN = 32;
  std::string help;
  for (const SettingEntry& entry : SettingTable()) {
    std::vector<std::string> words = {std::string(entry.variable) + ":"};
    std::istringstream text(entry.help);
    for (std::string word; text >> word;) {
      words.push_back(word);
    }
    if (entry.defaultValue != nullptr) {
      words.push_back(std::string("(default: ") + entry.defaultValue + ")");
    }
    // Both prefixes are eight columns wide, which lines up the long names with or without a
    // letter.
    std::string line = entry.option.letter != '\0'
                           ? std::string("  -") + entry.option.letter + ", --"
                           : std::string("      --");
    line += entry.option.spelling;
    // A spelling of 23 characters makes 31 columns and still leaves a blank before the text; one
    // of 24 gets its own line.
    if (line.size() + 1 > TEXT_COLUMN) {  // a long option has its text below it
      help += line + "\n";
      line.clear();
    }
    bool lineHasWords = false;
    for (const std::string& word : words) {
      // A 70-column line takes a 9-character word, reaching exactly 80, but not one of 10. A line
      // without words never wraps, so an overlong word leaves no blank line.
      if (lineHasWords && line.size() + 1 + word.size() > HELP_WIDTH) {
        help += line + "\n";
        line.clear();
        lineHasWords = false;
      }
      if (lineHasWords) {
        line += ' ';
      } else {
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
  return Failure::SettingRefused(std::string(entry.variable) + " is \"" +
                                 text::PrintableText(value) +
                                 "\": " + (why.empty() ? "" : why + "; ") + entry.acceptedForm);
}

std::optional<SegmentPair> ParseHexPair(std::string_view text) {
  const std::size_t colon = text.find(':');
  if (colon == std::string_view::npos) {
    return std::nullopt;
  }
  // Splitting at the first colon turns "1:2:3" into "1" and "2:3", and the second is refused
  // because parsing stops at its colon. Four hexadecimal digits reach at most FFFF, which fits 16
  // bits.
  const auto first = ParseDigits<std::uint16_t>(text.substr(0, colon), 16, 4);
  const auto second = ParseDigits<std::uint16_t>(text.substr(colon + 1), 16, 4);
  if (!first || !second) {
    return std::nullopt;
  }
  return SegmentPair{*first, *second};
}

}  // namespace wavfeed::host::audio
