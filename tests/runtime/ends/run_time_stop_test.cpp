/*
 * Checks the wording of the run-time error report and the steps of a stop with an error.
 * StopWithError ends the line, writes the report at the cursor and throws a host::ProgramEnd that
 * carries the error number as its exit status. A recording console stands in for the screen and
 * logs the calls in order, so the test can compare the whole sequence.
 */
#include "runtime/ends/run_time_stop.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "host/process/program_end.h"
#include "runtime/ends/program_end.h"

namespace wavfeed::runtime {
namespace {

// A console that keeps, in order, what the stop did to it.
class RecordingConsole final : public Console {
 public:
  ByteString CommandTail() const override { return {}; }
  void PromptedLineInput(const ByteString&) override { events.push_back("PromptedLineInput"); }
  ByteString TakeTextItem() override { return {}; }
  void PrintText(const ByteString& text) override { events.push_back("PrintText " + text); }
  void PrintNumber(std::int32_t value) override {
    events.push_back("PrintNumber " + std::to_string(value));
  }
  void LineEnd() override { events.push_back("LineEnd"); }
  void WriteAtCursor(const ByteString& text) override { events.push_back("WriteAtCursor " + text); }
  // The test expects a LineEnd event although this answer is true: the stop ends the line even at
  // the start of a row.
  bool CursorAtRowStart() const override { return true; }
  std::optional<std::string> ScreenFailure() const override { return std::nullopt; }
  void Restore() override { events.push_back("Restore"); }

  std::vector<std::string> events;
};

struct Report {
  std::uint8_t errorNumber;
  int callSite;
  const char* text;
};

TEST(RunTimeErrorReportTest, NumberAndCallSiteInTheNumberForm) {
  const Report reports[] = {
      {5, 51, "Error 5 at pgm-ctr: 51"},
      {64, 20, "Error 64 at pgm-ctr: 20"},
      {241, 81, "Error 241 at pgm-ctr: 81"},
      {15, 60, "Error 15 at pgm-ctr: 60"},
  };
  for (const Report& report : reports) {
    EXPECT_EQ(RunTimeErrorReport(report.errorNumber, report.callSite), report.text);
  }
}

TEST(StopWithErrorTest, EndsTheLineWritesTheReportAndEndsWithTheNumber) {
  RecordingConsole console;
  try {
    StopWithError(console, 72, 73);
    // FAIL returns from the test, so the events are compared only after a stop that threw.
    FAIL() << "the stop returned";
  } catch (const host::ProgramEnd& end) {
    EXPECT_EQ(end.exitStatus, 72);
    EXPECT_EQ(end.signalNumber, 0);
  }
  // The whole list is compared, so an extra Restore or PrintText fails the test just as a missing
  // step does.
  EXPECT_EQ(console.events,
            (std::vector<std::string>{"LineEnd", "WriteAtCursor Error 72 at pgm-ctr: 73"}));
}

}  // namespace
}  // namespace wavfeed::runtime
