#pragma once

#include <regex>
#include <string>

namespace wavfeed::testing {

// A number field of the driver's JSON report; -1 when it is missing or null.
inline long long ReportNumber(const std::string& report, const std::string& key) {
  std::smatch match;
  const std::regex field("\"" + key + "\"\\s*:\\s*(-?[0-9]+)");
  return std::regex_search(report, match, field) ? std::stoll(match[1]) : -1;
}

}  // namespace wavfeed::testing
