// The real program played on a PulseAudio server on another host, reached over TCP with
// PULSE_SERVER=tcp:HOST:PORT, as a user plays on another machine's speakers: two network
// namespaces of the test's own joined by a link that delays each way, the server in one with its
// TCP listener, the program in the other. The server's sink is recorded from its monitor and the
// recording compared with the file. Making network namespaces needs root: elsewhere the case is
// skipped, saying why.

#include <cstdlib>
#include <filesystem>

#include "e2e/e2e_support.h"
#include "e2e/played_sound.h"
#include "support/delayed_link.h"
#include "support/pulse_server.h"

namespace wavfeed::testing {
namespace {

constexpr std::uint16_t PORT = 4713;  // PulseAudio's own

struct LinkCase {
  const char* name;
  std::uint32_t rateHz;
  std::size_t frames;
  std::chrono::milliseconds delay;  // each way
  std::chrono::milliseconds jitter;
};

void PrintTo(const LinkCase& link, std::ostream* out) { *out << link.name; }

class RemoteServerTest : public ::testing::TestWithParam<LinkCase> {
 protected:
  static void SetUpTestSuite() { UnsetTheTestersSoundChoices(); }

  std::string PathOf(const std::string& name) const { return dir_ / name; }

  // The program on the client's host, reaching the server by its address there.
  ProgramResult PlaySongOn(const DelayedLink& link, const std::string& server) const {
    Environment settings = {{"PULSE_SERVER", server}, {"WAVFEED_REPORT", PathOf("report.json")}};
    for (auto& setting : SanitizerSettings(PathOf(SANITIZER_LOG))) {
      settings.push_back(std::move(setting));
    }
    return RunProgram({DelayedLink::OnHost(link.ClientHost(), {WAVFEED_BINARY, "song.wav"}),
                       std::move(settings), "", dir_.path().string()});
  }

  std::string SanitizerReports() const { return SanitizerReportsIn(dir_.path()); }

  TempDir dir_;
};

// Every data byte reaches the far sink in order, bit for bit, with no underrun on either side,
// and the round trip shows that the link really delays.
TEST_P(RemoteServerTest, TheFarSinkPlaysEveryDataByteInOrderWithNoUnderrun) {
  if (const auto why = DelayedLink::WhyNamespacesCannotBeMade()) {
    GTEST_SKIP() << "no second host can be made here: " << *why;
  }
  const LinkCase& linkCase = GetParam();
  const std::string data = RandomFile(PathOf("song.wav"), linkCase.rateHz, linkCase.frames);
  DelayedLink link(linkCase.delay, linkCase.jitter);
  PulseServer server(linkCase.rateHz,
                     PulseServer::TcpListener{DelayedLink::OnHost(link.ServerHost(), {}),
                                              DelayedLink::SERVER_ADDRESS, PORT});
  const DelayedLink::RoundTrips trips = link.Ping(10);
  RecordProperty("roundTripMinMs", std::to_string(trips.minimumMs));
  RecordProperty("roundTripAvgMs", std::to_string(trips.averageMs));
  RecordProperty("roundTripMaxMs", std::to_string(trips.maximumMs));
  const double leastMs = 2.0 * static_cast<double>((linkCase.delay - linkCase.jitter).count());
  EXPECT_GE(trips.minimumMs, leastMs) << "the link does not delay as asked";
  MonitorCapture monitor(server);

  const ProgramResult run = PlaySongOn(link, server.TcpAddress());
  const std::string capture = monitor.Stop();

  EXPECT_EQ(run.exitStatus, 0) << run.standardError << SanitizerReports() << server.Log();
  EXPECT_EQ(run.standardError, "");
  EXPECT_EQ(run.standardOutput, PlayedTranscript(data.size()));
  EXPECT_EQ(CaptureFault(capture, data), "");
  const std::string report = ReadWholeFile(PathOf("report.json"));
  EXPECT_EQ(ReportValue(report, "output"), "\"pulse\"") << report;
  EXPECT_EQ(ReportNumber(report, "underruns"), 0) << report;
  EXPECT_EQ(ReportNumber(report, "deviceUnderruns"), 0) << report;
}

// 40 ms each way, give or take 10 ms: at a common rate, where the driver's buffers are shortest
// against the link, and at the lowest.
INSTANTIATE_TEST_SUITE_P(
    Links, RemoteServerTest,
    ::testing::Values(LinkCase{"Random44100HzAt40msJitter10ms", 44100, 5 * 44100,
                               std::chrono::milliseconds(40), std::chrono::milliseconds(10)},
                      LinkCase{"Random8000HzAt40msJitter10ms", 8000, 5 * 8000,
                               std::chrono::milliseconds(40), std::chrono::milliseconds(10)}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace wavfeed::testing
