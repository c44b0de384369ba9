/*
 * Checks the two rules that settle how a program ends when more trouble comes after the end is
 * known. FollowedBy merges a later break request into an end and returns the result, while
 * FailIfNormal changes the status in place, and only for a normal end. Both tests run tables over
 * the same constant ends, whose fields are exit status, signal number and failure sentence.
 */
#include "runtime/ends/program_end.h"

#include <gtest/gtest.h>

#include <csignal>

#include "host/process/program_end.h"

namespace wavfeed::runtime {
namespace {

const host::ProgramEnd NORMAL{};
const host::ProgramEnd REFUSED{EXIT_REFUSED_FILE, 0, ""};
const host::ProgramEnd RUN_TIME_ERROR{5, 0, ""};
// An end by signal keeps the normal exit status, so the signal number alone tells it from NORMAL.
const host::ProgramEnd INTERRUPTED{EXIT_NORMAL_END, SIGINT, ""};
const host::ProgramEnd TERMINATED{EXIT_NORMAL_END, SIGTERM, ""};
const host::ProgramEnd OUTPUT_LOST{host::EXIT_OUTPUT_FAILED, 0, "sound output lost: gone"};
const host::ProgramEnd OVERWRITE_REFUSED{host::EXIT_USAGE_ERROR, 0,
                                         "the capture would write over a.wav"};

struct FollowCase {
  const char* name;
  host::ProgramEnd end;
  host::ProgramEnd request;  // {} is no request
  host::ProgramEnd expected;
};

TEST(ProgramEndTest, ALaterBreakRequestHasItsSayAsTheRunReliesOn) {
  const FollowCase cases[] = {
      {"normal, no request", NORMAL, {}, NORMAL},
      {"normal, then a signal", NORMAL, INTERRUPTED, INTERRUPTED},
      {"normal, then a failure", NORMAL, OUTPUT_LOST, OUTPUT_LOST},
      {"refused file, then a signal", REFUSED, INTERRUPTED, INTERRUPTED},
      {"refused file, then a failure: its status stays, the sentence is told",
       REFUSED,
       OUTPUT_LOST,
       {EXIT_REFUSED_FILE, 0, OUTPUT_LOST.failure}},
      {"run-time error, then a failure", RUN_TIME_ERROR, OUTPUT_LOST, {5, 0, OUTPUT_LOST.failure}},
      {"a signal, then another: the first stays", INTERRUPTED, TERMINATED, INTERRUPTED},
      {"a signal, then a failure: the signal ends it, the sentence is told",
       INTERRUPTED,
       OUTPUT_LOST,
       {EXIT_NORMAL_END, SIGINT, OUTPUT_LOST.failure}},
      {"a failure, then another: the first sentence stays", OUTPUT_LOST, OVERWRITE_REFUSED,
       OUTPUT_LOST},
      {"a failure, then a signal", OUTPUT_LOST, TERMINATED, TERMINATED},
  };
  for (const FollowCase& row : cases) {
    const host::ProgramEnd once = row.end.FollowedBy(row.request);
    EXPECT_EQ(once, row.expected) << row.name;
    // Asking again with the same request must change nothing: REFUSED followed by OUTPUT_LOST
    // keeps its status and takes the sentence once, and the second call gives the same end.
    EXPECT_EQ(once.FollowedBy(row.request), row.expected) << row.name << ", asked twice";
  }
}

struct FailCase {
  const char* name;
  host::ProgramEnd end;
  int expectedStatus;
};

TEST(ProgramEndTest, AFailureAtTheEndFailsOnlyANormalEnd) {
  const FailCase cases[] = {
      {"normal", NORMAL, host::EXIT_OUTPUT_FAILED},
      {"refused file", REFUSED, EXIT_REFUSED_FILE},
      {"run-time error", RUN_TIME_ERROR, 5},
      {"signal", INTERRUPTED, EXIT_NORMAL_END},
      {"failure", OVERWRITE_REFUSED, host::EXIT_USAGE_ERROR},
  };
  for (const FailCase& row : cases) {
    // FailIfNormal writes into its object, so each row works on a copy and row.end keeps the
    // signal number to compare with.
    host::ProgramEnd end = row.end;
    end.FailIfNormal(host::EXIT_OUTPUT_FAILED);
    EXPECT_EQ(end.exitStatus, row.expectedStatus) << row.name;
    EXPECT_EQ(end.signalNumber, row.end.signalNumber) << row.name;
  }
}

}  // namespace
}  // namespace wavfeed::runtime
