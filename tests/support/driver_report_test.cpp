/*
 * Checks the report reader on a whole report, where each value must come back exactly as written,
 * and on input that is cut short or is no report at all.
 */
#include "support/driver_report.h"

#include <gtest/gtest.h>

#include <string>

namespace wavfeed::testing {
namespace {

// A report as the driver writes it, with a notice that looks like fields of its own.
const std::string REPORT =
    "{\n"
    "  \"resident\": true,\n"
    "  \"output\": \"alsa\",\n"
    "  \"outputDevice\": null,\n"
    "  \"rateHz\": 40000,\n"
    "  \"refillLatenciesUs\": [100, 250],\n"
    "  \"startToLastRefillUs\": -12,\n"
    "  \"notice\": \"no output (\\\"x\\\"\\\\y), \\\"refills\\\": 9\"\n"
    "}\n";

TEST(DriverReportReaderTest, EachFieldReadsAsItIsWritten) {
  struct Case {
    const char* key;
    std::string value;
    long long number;
  };
  // Only a bare whole number reads as a number; the other rows expect -1. The last row asks for
  // refills, which stands only inside the text of notice, so finding it would mean that an escaped
  // quote had ended that text.
  const Case cases[] = {
      {"resident", "true", -1},
      {"output", "\"alsa\"", -1},
      {"outputDevice", "null", -1},
      {"rateHz", "40000", 40000},
      {"refillLatenciesUs", "[100, 250]", -1},
      {"startToLastRefillUs", "-12", -12},
      {"notice", "\"no output (\\\"x\\\"\\\\y), \\\"refills\\\": 9\"", -1},
      {"refills", "", -1},
  };
  EXPECT_EQ(ReportFields(REPORT).size(), 7u);
  for (const Case& c : cases) {
    EXPECT_EQ(ReportValue(REPORT, c.key), c.value) << c.key;
    EXPECT_EQ(ReportNumber(REPORT, c.key), c.number) << c.key;
  }
}

TEST(DriverReportReaderTest, ReadingStopsWhereTheReportIsCutShort) {
  const std::string cut = "{\n  \"rateHz\": 40000,\n  \"output\": \"al";
  // The text of output is never closed, so reading stops there and keeps rateHz, which came before
  // it.
  EXPECT_EQ(ReportNumber(cut, "rateHz"), 40000);
  EXPECT_EQ(ReportValue(cut, "output"), "");
  EXPECT_TRUE(ReportFields("").empty());
  EXPECT_TRUE(ReportFields("not a report").empty());
}

}  // namespace
}  // namespace wavfeed::testing
