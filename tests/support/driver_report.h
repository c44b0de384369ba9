#pragma once

#include <charconv>
#include <cstddef>
#include <map>
#include <string>
#include <string_view>

namespace wavfeed::testing {

// The driver's JSON report, one flat object, read field by field. Each value is kept as it is
// written: a text with its quotes and escapes, a number's digits, true, false, null, a list with
// its brackets. Reading stops at the first thing that is not such a field, keeping those before.
inline std::map<std::string, std::string> ReportFields(std::string_view report) {
  std::map<std::string, std::string> fields;
  std::size_t at = 0;
  auto skipSpace = [&] {
    while (at < report.size() &&
           (report[at] == ' ' || report[at] == '\n' || report[at] == '\t' || report[at] == '\r')) {
      ++at;
    }
  };
  // From an opening quote to its closing one, escapes skipped over; npos when it is not closed.
  auto textEnd = [&](std::size_t from) {
    for (std::size_t i = from + 1; i < report.size(); ++i) {
      if (report[i] == '\\') {
        ++i;
      } else if (report[i] == '"') {
        return i + 1;
      }
    }
    return std::string_view::npos;
  };
  auto valueEnd = [&](std::size_t from) {
    if (report[from] == '"') {
      return textEnd(from);
    }
    if (report[from] == '[') {
      const std::size_t close = report.find(']', from);
      return close == std::string_view::npos ? close : close + 1;
    }
    return report.find_first_of(",} \t\r\n", from);
  };

  skipSpace();
  if (at >= report.size() || report[at] != '{') {
    return fields;
  }
  ++at;
  for (;;) {
    skipSpace();
    if (at >= report.size() || report[at] != '"') {
      return fields;
    }
    const std::size_t keyEnd = textEnd(at);
    if (keyEnd == std::string_view::npos) {
      return fields;
    }
    const std::string key(report.substr(at + 1, keyEnd - at - 2));
    at = keyEnd;
    skipSpace();
    if (at >= report.size() || report[at] != ':') {
      return fields;
    }
    ++at;
    skipSpace();
    const std::size_t end = at < report.size() ? valueEnd(at) : std::string_view::npos;
    if (end == std::string_view::npos) {
      return fields;
    }
    fields[key] = std::string(report.substr(at, end - at));
    at = end;
    skipSpace();
    if (at >= report.size() || report[at] != ',') {
      return fields;
    }
    ++at;
  }
}

// One field's value as it is written (a text with its quotes); "" when there is no such field.
inline std::string ReportValue(std::string_view report, const std::string& key) {
  const auto fields = ReportFields(report);
  const auto field = fields.find(key);
  return field == fields.end() ? "" : field->second;
}

// A number field of the report; -1 when it is missing, null or not a whole number.
inline long long ReportNumber(std::string_view report, const std::string& key) {
  const std::string value = ReportValue(report, key);
  long long number = -1;
  const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), number);
  return error == std::errc() && end == value.data() + value.size() ? number : -1;
}

}  // namespace wavfeed::testing
