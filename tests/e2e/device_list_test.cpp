// wavfeed --list-devices against real sound systems: a private PulseAudio server, a private
// PipeWire through its pulse socket, and ALSA with a configuration of the test's own; and
// --device, which takes a name the listing gives, as WAVFEED_DEVICE does.

#include <regex>

#include "e2e/e2e_support.h"
#include "e2e/played_sound.h"
#include "support/pulse_server.h"

namespace wavfeed::testing {
namespace {

class DeviceListTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { UnsetTheTestersSoundChoices(); }

  // A HOME whose .asoundrc adds two PCMs with their descriptions to ALSA's own.
  DeviceListTest() {
    tools::WriteFileBytes(home_ / ".asoundrc",
                          "pcm.wavfeedone { type null hint { show on description \"The first "
                          "test device\" } }\n"
                          "pcm.wavfeedtwo { type null hint { show on description \"The second "
                          "test device\" } }\n");
  }

  ProgramResult Run(std::vector<std::string> arguments, Environment environment) const {
    arguments.insert(arguments.begin(), WAVFEED_BINARY);
    environment.emplace_back("HOME", home_.path().string());
    for (auto& setting : SanitizerSettings(dir_ / SANITIZER_LOG)) {
      environment.push_back(std::move(setting));
    }
    return RunProgram({std::move(arguments), std::move(environment), "", dir_.path().string()});
  }

  // The lines of one system's group in a listing: from its heading to the next.
  static std::string Group(const std::string& listing, const std::string& system) {
    const std::size_t begin = listing.find(system + ":");
    if (begin == std::string::npos) {
      return "";
    }
    std::size_t end = begin;
    while ((end = listing.find('\n', end)) != std::string::npos && end + 1 < listing.size() &&
           listing.compare(end + 1, 2, "  ") == 0) {
      ++end;
    }
    return listing.substr(begin, end == std::string::npos ? end : end + 1 - begin);
  }

  TempDir home_;
  TempDir dir_;
};

// What the PulseAudio protocol lists of a server's sinks, through PulseAudio and through
// PipeWire's pulse socket: each sink with its description, the server's default marked.
TEST_F(DeviceListTest, TheSinksOfEachServerAreListedWithTheDefaultMarked) {
  PulseServer pulse(44100);
  const ProgramResult loaded =
      RunProgram({{"/usr/bin/pactl", "load-module", "module-null-sink", "sink_name=second",
                   "sink_properties=device.description=Second"},
                  {{"PULSE_SERVER", pulse.Address()}},
                  "",
                  dir_.path().string()});
  ASSERT_EQ(loaded.exitStatus, 0) << loaded.standardError;
  const ProgramResult run = Run({"--list-devices"}, {{"PULSE_SERVER", pulse.Address()}});
  EXPECT_EQ(run.exitStatus, 0) << run.standardError;
  EXPECT_EQ(run.standardError, "");
  const std::string group = Group(run.standardOutput, "PulseAudio");
  EXPECT_TRUE(std::regex_match(group, std::regex("PulseAudio:\n"
                                                 "  capture  [^\n]+  \\(default\\)\n"
                                                 "  second   Second\n")))
      << run.standardOutput;

  PipeWireServer pipeWire(44100);
  const ProgramResult throughPipeWire =
      Run({"--list-devices"}, {{"PULSE_SERVER", pipeWire.Address()}});
  EXPECT_EQ(throughPipeWire.exitStatus, 0) << throughPipeWire.standardError;
  EXPECT_TRUE(std::regex_match(Group(throughPipeWire.standardOutput, "PulseAudio"),
                               std::regex("PulseAudio:\n  capture  [^\n]+  \\(default\\)\n")))
      << throughPipeWire.standardOutput;

  // The same server through its own protocol: the node the session manager made the default.
  const ProgramResult native =
      Run({"--list-devices"}, {{"PIPEWIRE_REMOTE", pipeWire.NativeSocketPath()}});
  EXPECT_EQ(native.exitStatus, 0) << native.standardError;
  EXPECT_TRUE(std::regex_match(Group(native.standardOutput, "PipeWire"),
                               std::regex("PipeWire:\n  capture  [^\n]+  \\(default\\)\n")))
      << native.standardOutput;
}

// With no server to answer, one line says so, and the other systems are still listed: ALSA's
// default first, marked, and the devices its configuration describes.
TEST_F(DeviceListTest, ASystemThatDoesNotAnswerHasOneLine) {
  const ProgramResult run =
      Run({"--list-devices"}, {{"PULSE_SERVER", "unix:" + (dir_ / "no-server")}});
  EXPECT_EQ(run.exitStatus, 0) << run.standardError;
  EXPECT_EQ(run.standardError, "");
  EXPECT_NE(run.standardOutput.find("\nPulseAudio: no answer (Connection refused)\nALSA:\n"),
            std::string::npos)
      << run.standardOutput;
  const std::string alsa = Group(run.standardOutput, "ALSA");
  EXPECT_TRUE(std::regex_search(alsa, std::regex("^ALSA:\n  default +\\(default\\)\n"))) << alsa;
  for (const char* line :
       {"\n  wavfeedone  +The first test device\n", "\n  wavfeedtwo  +The second test device\n"}) {
    EXPECT_TRUE(std::regex_search(alsa, std::regex(line))) << alsa;
  }
  EXPECT_EQ(alsa.find("(default)"), alsa.rfind("(default)")) << "one default: " << alsa;
}

// The name the listing gives plays as the device's variable does: the report names the sink, and
// a sink that is not there is refused with the same line.
TEST_F(DeviceListTest, TheDeviceOptionPlaysOnTheSinkItNames) {
  RandomFile(dir_ / "song.wav", 8000, 4000);
  PulseServer pulse(8000);
  ASSERT_EQ(RunProgram({{"/usr/bin/pactl", "load-module", "module-null-sink", "sink_name=second"},
                        {{"PULSE_SERVER", pulse.Address()}},
                        "",
                        dir_.path().string()})
                .exitStatus,
            0);
  const std::string report = dir_ / "report.json";
  for (const char* sink : {"second", "missing"}) {
    SCOPED_TRACE(sink);
    const Environment server = {{"PULSE_SERVER", pulse.Address()}, {"WAVFEED_REPORT", report}};
    Environment byVariable = server;
    byVariable.emplace_back("WAVFEED_OUTPUT", "pulse");
    byVariable.emplace_back("WAVFEED_DEVICE", sink);
    std::filesystem::remove(report);
    const ProgramResult variableRun = Run({"song.wav"}, byVariable);
    const std::string variableReport = ReadWholeFile(report);
    std::filesystem::remove(report);
    const ProgramResult optionRun = Run({"-o", "pulse", "song.wav", "-d", sink}, server);
    EXPECT_EQ(optionRun.exitStatus, variableRun.exitStatus) << optionRun.standardError;
    EXPECT_EQ(optionRun.standardError, variableRun.standardError);
    EXPECT_EQ(optionRun.standardOutput, variableRun.standardOutput);
    EXPECT_EQ(ReportValue(ReadWholeFile(report), "outputDevice"),
              ReportValue(variableReport, "outputDevice"));
    if (sink == std::string("second")) {
      EXPECT_EQ(optionRun.exitStatus, 0) << optionRun.standardError;
      EXPECT_EQ(ReportValue(variableReport, "outputDevice"), "\"second\"") << variableReport;
    } else {
      EXPECT_EQ(optionRun.exitStatus, 3);
    }
  }
}

}  // namespace
}  // namespace wavfeed::testing
