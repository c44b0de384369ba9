// Faults injected under the file services of the whole program (wavfeed-faults), run as a user
// runs it, piped and on a real terminal: every failed read ends with its mapped report and exit
// status, every interrupted or short read plays on without a gap, the terminal is left as it was
// found and the sample file is never changed.

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "e2e/e2e_support.h"
#include "support/job_control_pane.h"

namespace wavfeed::testing {
namespace {

const std::string SAMPLE_DATA = NoisyData(CHUNK_BYTES * 4);

const std::string BEFORE_DATA = OpeningLines("song.wav") + DEFAULT_BUFFER_LINE;
const std::string STREAMING = BEFORE_DATA + "Next buffer numbers: ";
// Four whole chunks: two fill the buffers, one refill for each of the other two.
const std::string WHOLE_PLAY = STREAMING + "12";

// "item,item,..." with the item n times.
std::string Repeated(const std::string& item, int times) {
  std::string plan;
  for (int i = 0; i < times; ++i) {
    plan += (i == 0 ? "" : ",") + item;
  }
  return plan;
}

struct FaultedRun {
  ProgramResult result;
  std::string capturedData;  // what the driver played, its capture's header removed
};

class FaultTest : public ::testing::Test {
 protected:
  FaultTest() { tools::WriteWavFile(dir_ / "song.wav", {}, SAMPLE_DATA); }

  // Plays song.wav with the reads spoilt as plan says, capturing in lockstep, and checks what
  // every run must hold: the plan was used up, and the sample file is as it was.
  FaultedRun PlayWithFaults(const std::string& plan) {
    const FileSnapshot before = FileSnapshot::Of(dir_ / "song.wav");
    const ProgramRun run{{WAVFEED_FAULTS_BINARY, "song.wav"},
                         {{"WAVFEED_OUTPUT", dir_ / "capture.wav"},
                          {"WAVFEED_PACE", "lockstep"},
                          {"WAVFEED_FAULT_READS", plan},
                          {"WAVFEED_FAULT_LOG", dir_ / "calls.log"}},
                         "",
                         dir_.path().string()};
    FaultedRun faulted{RunProgram(run), ""};
    const std::string capture = ReadWholeFile(dir_ / "capture.wav");
    faulted.capturedData = capture.size() > 44 ? capture.substr(44) : "";
    const std::string calls = ReadWholeFile(dir_ / "calls.log");

    EXPECT_FALSE(faulted.result.timedOut);
    EXPECT_EQ(faulted.result.standardError, "");
    EXPECT_NE(calls.find("Read "), std::string::npos) << "no call log";
    EXPECT_EQ(calls.find("unused"), std::string::npos) << "a planned fault was never met";
    EXPECT_EQ(FileSnapshot::Of(dir_ / "song.wav"), before) << "the sample file changed";
    return faulted;
  }

  TempDir dir_;
};

struct FailedRead {
  const char* label;
  std::string plan;
  int errorNumber;
  std::string linesBefore;  // what the run showed before the report
  int callSite;
};

TEST_F(FaultTest, FailedReadEndsWithItsMappedReport) {
  const FailedRead cases[] = {
      {"EIO at the header", "EIO", 72, BEFORE_DATA, 40},
      {"ENXIO at the header", "ENXIO", 68, BEFORE_DATA, 40},
      {"ENODEV at the header", "ENODEV", 68, BEFORE_DATA, 40},
      {"EIO after interruptions", "EINTR*3,EIO", 72, BEFORE_DATA, 40},
      {"EIO after a short read", "short:10,EIO", 72, BEFORE_DATA, 40},
      {"EIO at the first chunk", "pass,EIO", 72, STREAMING, 60},
      {"ENXIO at the second chunk", "pass*2,ENXIO", 68, STREAMING, 62},
      {"EIO at the read-ahead", "pass*3,EIO", 72, STREAMING, 65},
      {"EIO mid-file", "pass*4,EIO", 72, STREAMING + "1", 73},
      {"ENXIO mid-file after a short read", "pass*4,short:100,ENXIO", 68, STREAMING + "1", 73},
  };
  for (const FailedRead& failed : cases) {
    SCOPED_TRACE(failed.label);
    const FaultedRun run = PlayWithFaults(failed.plan);
    EXPECT_EQ(run.result.standardOutput, failed.linesBefore + "\nError " +
                                             std::to_string(failed.errorNumber) +
                                             " at pgm-ctr: " + std::to_string(failed.callSite));
    EXPECT_EQ(run.result.exitStatus, failed.errorNumber);
  }
}

struct SurvivedRead {
  const char* label;
  std::string plan;
};

TEST_F(FaultTest, InterruptedAndShortReadsPlayOnWithoutAGap) {
  const SurvivedRead cases[] = {
      {"the header read interrupted again and again", "EINTR*20"},
      // The header, four chunks; the data chunk's end leaves nothing more to read.
      {"every read interrupted once", Repeated("EINTR,pass", 5)},
      {"every read cut to 1000 bytes", "short:1000*60"},
      {"reads cut to a byte", "short:1*300"},
      {"the header cut short", "short:10"},
      {"reads cut and interrupted in turn",
       "short:7,EINTR,short:30,pass,short:16383,EINTR,short:1,short:4096,EINTR,EINTR,short:2"},
  };
  for (const SurvivedRead& survived : cases) {
    SCOPED_TRACE(survived.label);
    const FaultedRun run = PlayWithFaults(survived.plan);
    EXPECT_EQ(run.result.standardOutput, WHOLE_PLAY);
    EXPECT_EQ(run.result.exitStatus, 0);
    ASSERT_GE(run.capturedData.size(), SAMPLE_DATA.size());
    EXPECT_TRUE(run.capturedData.compare(0, SAMPLE_DATA.size(), SAMPLE_DATA) == 0)
        << "the driver must have played every data byte once, in order";
    EXPECT_TRUE(IsSilence(run.capturedData.substr(SAMPLE_DATA.size())));
  }
}

struct FaultOnATerminal {
  const char* label;
  std::string plan;
  int exitStatus;
  std::string lastRow;  // the row the run ends on
};

// On a real terminal (a tmux pane), the program runs under the job-control shell, which records
// the terminal before and after it, its file's non-blocking flag included.
TEST_F(FaultTest, FaultedRunOnATerminalLeavesItAsFound) {
  const FaultOnATerminal cases[] = {
      {"EIO at the header", "EIO", 72, "Error 72 at pgm-ctr: 40"},
      {"ENXIO mid-file", "pass*4,ENXIO", 68, "Error 68 at pgm-ctr: 73"},
      {"reads cut short and interrupted", Repeated("short:1000,EINTR", 30), 0,
       "Next buffer numbers: 12"},
  };
  for (const FaultOnATerminal& fault : cases) {
    SCOPED_TRACE(fault.label);
    const FileSnapshot before = FileSnapshot::Of(dir_ / "song.wav");
    PaneCommand command;
    command.arguments = {WAVFEED_FAULTS_BINARY, "song.wav"};
    command.environment = {{"WAVFEED_OUTPUT", "null"},
                           {"WAVFEED_PACE", "lockstep"},
                           {"WAVFEED_FAULT_READS", fault.plan}};
    command.workingDirectory = dir_.path().string();
    const PaneProgram program(command);
    const std::optional<TerminalRecord> found = program.Record("before");
    const std::optional<TerminalRecord> end = program.Record("end", std::chrono::seconds(20));
    ASSERT_TRUE(found && end) << program.pane().ScreenText();
    EXPECT_EQ(end->ending, "exit " + std::to_string(fault.exitStatus));
    EXPECT_FALSE(found->settings.empty());
    EXPECT_EQ(end->settings, found->settings);
    EXPECT_EQ(end->nonblocking, 0) << "the terminal's file is left non-blocking";
    EXPECT_TRUE(program.pane().CursorShown());
    const std::vector<std::string> rows = program.pane().Screen();
    const auto last = std::find_if(rows.rbegin(), rows.rend(),
                                   [](const std::string& row) { return !row.empty(); });
    ASSERT_NE(last, rows.rend());
    EXPECT_EQ(*last, fault.lastRow);
    EXPECT_EQ(FileSnapshot::Of(dir_ / "song.wav"), before);
  }
}

TEST_F(FaultTest, MalformedPlanIsRefusedBeforeTheProgramRuns) {
  const ProgramRun run{{WAVFEED_FAULTS_BINARY, "song.wav"},
                       {{"WAVFEED_FAULT_READS", "EIO,short:0"}},
                       "",
                       dir_.path().string()};
  const ProgramResult result = RunProgram(run);
  EXPECT_EQ(result.exitStatus, 2);
  EXPECT_EQ(result.standardOutput, "");
  EXPECT_NE(result.standardError.find("short:0"), std::string::npos) << result.standardError;
}

}  // namespace
}  // namespace wavfeed::testing
