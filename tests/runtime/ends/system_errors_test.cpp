/*
 * Holds the table of system errors and the users' document to each other, by reading the numbers
 * out of the document and comparing in both directions. Errors outside the table must give the
 * catch-all number.
 */
#include "runtime/ends/system_errors.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>

namespace wavfeed::runtime {
namespace {

// The errno names each row of docs/error-numbers.md's table lists, by the row's number.
std::map<std::string, int> DocumentedNumbers() {
  // A document that cannot be opened gives an empty map, which the caller's first assertion
  // catches.
  std::ifstream doc(WAVFEED_SOURCE_DIR "/docs/error-numbers.md");
  std::map<std::string, int> numbers;
  // Captures the number and the last part of a row, skipping the cell between; headings and
  // separator lines do not match.
  const std::regex row(R"(^\| (\d+) \|[^|]*\|(.*)\|$)");
  const std::regex errnoName("`(E[A-Z0-9]+)`");
  for (std::string line; std::getline(doc, line);) {
    std::smatch match;
    if (!std::regex_match(line, match, row)) {
      continue;
    }
    const int number = std::stoi(match[1]);
    // A named copy is needed, because the regex iterator below keeps pointing into the string.
    const std::string host = match[2];
    for (std::sregex_iterator name(host.begin(), host.end(), errnoName), end; name != end; ++name) {
      numbers[(*name)[1]] = number;
    }
  }
  return numbers;
}

TEST(SystemErrorsTest, TheTableAndTheUsersDocumentSayTheSame) {
  const std::map<std::string, int> documented = DocumentedNumbers();
  ASSERT_FALSE(documented.empty());
  for (const SystemErrorMapping& mapping : SystemErrorTable()) {
    const std::string name = strerrorname_np(mapping.systemError);
    SCOPED_TRACE(name);
    ASSERT_TRUE(documented.contains(name)) << "docs/error-numbers.md does not list it";
    EXPECT_EQ(documented.at(name), mapping.errorNumber);
  }
  // The other direction: each documented name that belongs to an errno value from 1 to 199 must
  // convert to its documented number.
  for (int systemError = 1; systemError < 200; ++systemError) {
    if (const char* name = strerrorname_np(systemError);
        name != nullptr && documented.contains(name)) {
      EXPECT_EQ(ErrorNumberForSystemError(systemError), documented.at(name)) << name;
    }
  }
}

TEST(SystemErrorsTest, EveryOtherValueGivesTheCatchAllNumber) {
  for (const int systemError : {EEXIST, EOVERFLOW, ESTALE, ETIMEDOUT, EINTR, 0, 100000}) {
    EXPECT_EQ(ErrorNumberForSystemError(systemError), 75) << "errno " << systemError;
  }
}

}  // namespace
}  // namespace wavfeed::runtime
