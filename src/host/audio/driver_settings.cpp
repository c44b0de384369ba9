#include "host/audio/driver_settings.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string_view>

#include "host/audio/driver_memory.h"

namespace wavfeed::host::audio {
namespace {

constexpr std::string_view CAPTURE_SUFFIX = ".wav";

struct SegmentPair {
  std::uint16_t first;
  std::uint16_t second;
};

// The value as it can stand in one line of text: control bytes are shown as \xNN.
std::string Printable(const std::string& value) {
  std::string shown;
  for (const char c : value) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) {
      char escaped[5];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
      shown += escaped;
    } else {
      shown += c;
    }
  }
  return shown;
}

SettingsError Malformed(const char* name, const std::string& value, const char* acceptedForm) {
  return {std::string(name) + " is \"" + Printable(value) + "\": " + acceptedForm};
}

std::optional<std::uint16_t> ParseHex16(std::string_view text) {
  if (text.empty() || text.size() > 4) {
    return std::nullopt;
  }
  std::uint16_t value = 0;
  for (const char c : text) {
    int digit;
    if (c >= '0' && c <= '9') {
      digit = c - '0';
    } else if (c >= 'A' && c <= 'F') {
      digit = c - 'A' + 10;
    } else if (c >= 'a' && c <= 'f') {
      digit = c - 'a' + 10;
    } else {
      return std::nullopt;
    }
    value = static_cast<std::uint16_t>(value * 16 + digit);
  }
  return value;
}

// SSSS:XXXX, each side one to four hexadecimal digits.
std::optional<SegmentPair> ParseHexPair(std::string_view text) {
  const std::size_t colon = text.find(':');
  if (colon == std::string_view::npos) {
    return std::nullopt;
  }
  const auto first = ParseHex16(text.substr(0, colon));
  const auto second = ParseHex16(text.substr(colon + 1));
  if (!first || !second) {
    return std::nullopt;
  }
  return SegmentPair{*first, *second};
}

std::optional<std::uint8_t> ParseByte(std::string_view text) {
  if (text.empty() || text.size() > 3) {
    return std::nullopt;
  }
  unsigned value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') {
      return std::nullopt;
    }
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  if (value > 255) {
    return std::nullopt;
  }
  return static_cast<std::uint8_t>(value);
}

// A capture is named by its suffix in any letter case: OUT.WAV too.
bool NamesCapture(const std::string& value) {
  if (value.size() < CAPTURE_SUFFIX.size()) {
    return false;
  }
  const std::string_view suffix = std::string_view(value).substr(value.size() - CAPTURE_SUFFIX.size());
  return std::equal(suffix.begin(), suffix.end(), CAPTURE_SUFFIX.begin(), [](char a, char b) {
    return std::tolower(static_cast<unsigned char>(a)) == b;
  });
}

std::optional<SettingsError> ReadOutput(const std::string& value, DriverSettings& settings) {
  if (value == "device") {
    settings.output = OutputKind::DEVICE;
  } else if (value == "pulse") {
    settings.output = OutputKind::PULSE;
  } else if (value == "alsa") {
    settings.output = OutputKind::ALSA;
  } else if (value == "null") {
    settings.output = OutputKind::NULL_OUTPUT;
  } else if (NamesCapture(value)) {
    settings.output = OutputKind::CAPTURE;
    settings.capturePath = value;
  } else {
    return Malformed("WAVFEED_OUTPUT", value,
                     "use device, pulse, alsa, null, or a path ending in .wav");
  }
  return std::nullopt;
}

std::optional<SettingsError> ReadDevice(const std::string& value, DriverSettings& settings) {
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
  const auto number = ParseByte(value);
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

constexpr Variable VARIABLES[] = {
    {"WAVFEED_OUTPUT", ReadOutput}, {"WAVFEED_DEVICE", ReadDevice},
    {"WAVFEED_PACE", ReadPace},     {"WAVFEED_BUFFERS", ReadBuffers},
    {"WAVFEED_STATUS", ReadStatus}, {"WAVFEED_FIRST", ReadFirst},
    {"WAVFEED_DRIVER", ReadDriver}, {"WAVFEED_REPORT", ReadReport},
};

}  // namespace

std::variant<DriverSettings, SettingsError> ParseDriverSettings(const EnvironmentLookup& lookup) {
  DriverSettings settings;
  for (const Variable& variable : VARIABLES) {
    if (const std::optional<std::string> value = lookup(variable.name)) {
      if (auto error = variable.read(*value, settings)) {
        return *std::move(error);
      }
    }
  }
  return settings;
}

std::variant<std::unique_ptr<DriverSettings>, SettingsError> ReadDriverSettingsFromEnvironment() {
  auto parsed = ParseDriverSettings([](const char* name) -> std::optional<std::string> {
    const char* value = std::getenv(name);
    return value != nullptr ? std::optional<std::string>(value) : std::nullopt;
  });
  if (auto* error = std::get_if<SettingsError>(&parsed)) {
    return std::move(*error);
  }
  return std::make_unique<DriverSettings>(std::get<DriverSettings>(std::move(parsed)));
}

}  // namespace wavfeed::host::audio
