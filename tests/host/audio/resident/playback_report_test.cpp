#include "host/audio/resident/playback_report.h"

#include <gtest/gtest.h>

#include <string>

namespace wavfeed::host::audio {
namespace {

using std::chrono::microseconds;

// A playback told as letters: 'P' a buffer played with the program's data in it, 'S' one played
// without (silence), 'R' a refill.
PlaybackTally Tell(const std::string& story) {
  PlaybackTally tally(RefillRecord::EVERY_REFILL);
  long long sinceStartUs = 0;
  for (const char event : story) {
    if (event == 'R') {
      sinceStartUs += 1000;
      tally.Refilled(microseconds(100), microseconds(sinceStartUs));
    } else {
      tally.Played(event == 'P');
    }
  }
  return tally;
}

struct TallyCase {
  const char* story;
  std::uint64_t buffersPlayed;
  std::uint64_t underruns;
  std::uint64_t refills;
};

TEST(PlaybackTallyTest, SilentBuffersAreUnderrunsOnlyWhenALaterRefillCame) {
  const TallyCase cases[] = {
      {"", 0, 0, 0},
      {"PP", 2, 0, 0},
      {"PPRPRP", 4, 0, 2},
      {"PPRPRPSSSS", 8, 0, 2},   // the end of a song: the refills stop for good
      {"PPRPSRP", 5, 1, 2},      // one late refill
      {"PPRPSSRPSSS", 9, 2, 2},  // two silent in a row, then the song's end
      {"PPSRPSRP", 6, 2, 2},
  };
  for (const TallyCase& tallyCase : cases) {
    SCOPED_TRACE(tallyCase.story);
    const PlaybackTally tally = Tell(tallyCase.story);
    EXPECT_EQ(tally.BuffersPlayed(), tallyCase.buffersPlayed);
    EXPECT_EQ(tally.Underruns(), tallyCase.underruns);
    EXPECT_EQ(tally.Refills(), tallyCase.refills);
  }
}

TEST(PlaybackTallyTest, LatencyPercentilesAreNearestRank) {
  PlaybackTally tally;
  EXPECT_EQ(tally.LatencyPercentileUs(0.5), std::nullopt);
  EXPECT_EQ(tally.StartToLastRefillUs(), std::nullopt);
  for (int latency = 100; latency >= 1; --latency) {
    tally.Refilled(microseconds(latency), microseconds(1000 + latency));
  }
  EXPECT_EQ(tally.LatencyPercentileUs(0.50), 50);
  EXPECT_EQ(tally.LatencyPercentileUs(0.99), 99);
  EXPECT_EQ(tally.LatencyPercentileUs(1.0), 100);
  EXPECT_EQ(tally.StartToLastRefillUs(), 1001) << "the last refill, not the largest time";
}

// Above 127 us a percentile reads the top of its bucket: never below the true latency, at most
// 1/64 above it, and never above the largest.
TEST(LatencySummaryTest, PercentilesAreWithinTheBucketsResolution) {
  const std::int64_t latencies[] = {128, 129, 200, 1000, 1023, 1024, 12345, 999999, 4294967295};
  for (const std::int64_t latency : latencies) {
    SCOPED_TRACE(latency);
    LatencySummary summary;
    summary.Add(latency);
    summary.Add(1);
    EXPECT_EQ(summary.PercentileUs(1.0), latency) << "the largest is kept as it was";
    LatencySummary twoAlike;
    twoAlike.Add(latency);
    twoAlike.Add(latency + 1);
    const std::int64_t read = twoAlike.PercentileUs(0.5).value();
    EXPECT_GE(read, latency);
    EXPECT_LE(read, latency + latency / 64);
  }
  LatencySummary beyond;
  beyond.Add(std::int64_t{1} << 40);
  beyond.Add(-5);
  EXPECT_EQ(beyond.Count(), 2u);
  EXPECT_EQ(beyond.PercentileUs(0.5), 0) << "a latency below 0 counts as 0";
  EXPECT_EQ(beyond.PercentileUs(1.0), std::int64_t{1} << 40);
}

// Without a report to list them, the refills are summed up but not kept one by one.
TEST(PlaybackTallyTest, OnlyAReportedTallyKeepsEachRefill) {
  for (const RefillRecord record : {RefillRecord::SUMMARY_ONLY, RefillRecord::EVERY_REFILL}) {
    PlaybackTally tally(record);
    for (int refill = 0; refill < 1000; ++refill) {
      tally.Refilled(microseconds(100 + refill % 7), microseconds(refill));
    }
    EXPECT_EQ(tally.Refills(), 1000u);
    EXPECT_EQ(tally.LatencyPercentileUs(1.0), 106);
    EXPECT_EQ(tally.LatenciesUs().size(), record == RefillRecord::EVERY_REFILL ? 1000u : 0u);
  }
}

TEST(DriverReportTest, JsonHoldsEveryFieldWithItsUnit) {
  DriverReport report;
  report.output = "alsa";
  report.outputDevice = "hw:0";
  report.deviceFellBack = true;
  report.pace = "realtime";
  report.started = true;
  report.rateHz = 40000;
  report.bufferBytes = 16384;
  report.tally = Tell("PPRPSRP");
  report.deviceUnderruns = 3;
  report.driverScheduling = "realtime";
  report.programThreadSwitches = 7;
  report.notices = {"no sound output can be had (\"x\"\\y)", "second"};
  EXPECT_EQ(DriverReportJson(report),
            "{\n"
            "  \"resident\": true,\n"
            "  \"output\": \"alsa\",\n"
            "  \"outputDevice\": \"hw:0\",\n"
            "  \"deviceFellBack\": true,\n"
            "  \"pace\": \"realtime\",\n"
            "  \"started\": true,\n"
            "  \"rateHz\": 40000,\n"
            "  \"bufferBytes\": 16384,\n"
            "  \"buffersPlayed\": 5,\n"
            "  \"underruns\": 1,\n"
            "  \"deviceUnderruns\": 3,\n"
            "  \"refills\": 2,\n"
            "  \"refillLatencyP50Us\": 100,\n"
            "  \"refillLatencyP99Us\": 100,\n"
            "  \"refillLatencyMaxUs\": 100,\n"
            "  \"startToLastRefillUs\": 2000,\n"
            "  \"refillLatenciesUs\": [100, 100],\n"
            "  \"driverScheduling\": \"realtime\",\n"
            "  \"programThreadSwitches\": 7,\n"
            "  \"notice\": \"no sound output can be had (\\\"x\\\"\\\\y); second\"\n"
            "}\n");
}

TEST(DriverReportTest, NothingMeasuredIsNullNotZero) {
  DriverReport report;
  report.notices = {"line\nbreak"};
  const std::string json = DriverReportJson(report);
  EXPECT_NE(json.find("\"refillLatencyP50Us\": null"), std::string::npos);
  EXPECT_NE(json.find("\"startToLastRefillUs\": null"), std::string::npos);
  EXPECT_NE(json.find("\"outputDevice\": null"), std::string::npos);
  EXPECT_NE(json.find("\"driverScheduling\": null"), std::string::npos);
  EXPECT_NE(json.find("\"notice\": \"line\\u000abreak\""), std::string::npos);
}

// A name may hold any bytes; the report is JSON, which is UTF-8: a byte that is not stands as
// the replacement character, and well-formed UTF-8 stays as it is.
TEST(DriverReportTest, BytesThatAreNotUtf8StandAsTheReplacementCharacter) {
  DriverReport report;
  report.notices = {"capture to caf\xc3\xa9-\xff\xfe-\xc3.wav failed"};
  EXPECT_NE(DriverReportJson(report).find(
                "\"notice\": \"capture to caf\xc3\xa9-\\ufffd\\ufffd-\\ufffd.wav failed\""),
            std::string::npos)
      << DriverReportJson(report);
}

}  // namespace
}  // namespace wavfeed::host::audio
