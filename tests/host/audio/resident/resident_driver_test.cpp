// The driver as the program meets it: the four calls on vector 0x64, its memory, and what it
// plays, captured, paced and reported, with a small program of the tests' own on the other side.

#include "host/audio/resident/resident_driver.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "host/audio/resident/driver_settings.h"
#include "host/audio/resident/driver_test_program.h"
#include "host/machine/tick_clock.h"
#include "host/process/break_request.h"
#include "host/process/program_end.h"
#include "support/alsa_file_device.h"
#include "support/pulse_server.h"
#include "support/temp_dir.h"
#include "wav_writer.h"

namespace wavfeed::host::audio::testing {
namespace {

// Why the driver did not load; nullopt when it did (it is unloaded again at once).
std::optional<Failure> LoadFailure(const DriverSettings& settings, AddressSpace& memory,
                                   InterruptVectors& vectors) {
  WaitWork waitWork;
  PosixFileSystem files;
  const PlayedFile nonePlayed(files);
  auto loaded = ResidentDriver::Load(settings, memory, vectors, waitWork, nonePlayed);
  if (auto* failure = std::get_if<Failure>(&loaded)) {
    return *failure;
  }
  return std::nullopt;
}

using wavfeed::testing::FileSnapshot;

using Clock = std::chrono::steady_clock;

std::array<std::uint16_t, 10> Words(const CpuRegisters& r) {
  return {r.flags, r.ax, r.bx, r.cx, r.dx, r.si, r.di, r.bp, r.ds, r.es};
}

CpuRegisters Distinct(std::uint16_t ax) {
  return {0x0202, ax, 0x1111, 0x2222, 0x3333, 0x4444, 0x5555, 0x6666, 0x7777, 0x8888};
}

std::vector<std::string> Chunks(std::size_t count, std::uint32_t bytes) {
  std::vector<std::string> chunks;
  for (std::size_t i = 0; i < count; ++i) {
    chunks.push_back(NoisyData(bytes, static_cast<std::uint32_t>(i + 1)));
  }
  return chunks;
}

std::string Joined(const std::vector<std::string>& chunks) {
  std::string joined;
  for (const std::string& chunk : chunks) {
    joined += chunk;
  }
  return joined;
}

std::uint32_t LittleEndianAt(const std::string& bytes, std::size_t at, int count) {
  std::uint32_t value = 0;
  for (int i = count - 1; i >= 0; --i) {
    value = value << 8 | static_cast<std::uint8_t>(bytes[at + static_cast<std::size_t>(i)]);
  }
  return value;
}

double SecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// The driver's failures raise the process's break request: each test begins and ends without one.
class ResidentDriverTest : public ::testing::Test {
 protected:
  ResidentDriverTest() { ResetBreakRequest(); }
  ~ResidentDriverTest() override { ResetBreakRequest(); }

  // output: an entry's name.
  DriverSettings Settings(const char* output, Pace pace) const {
    DriverSettings settings = DefaultDriverSettings();
    settings.output = OutputNamed(output);
    settings.pace = pace;
    settings.capturePath = CapturePath();
    settings.reportPath = dir_ / "report.json";
    return settings;
  }
  std::string CapturePath() const { return dir_ / "capture.wav"; }
  std::string Captured() const { return ReadWholeFile(CapturePath()); }
  std::string CapturedData() const { return Captured().substr(WAV_HEADER_SIZE); }
  std::string Report() const { return ReadWholeFile(dir_ / "report.json"); }

  wavfeed::testing::TempDir dir_;
};

// --- the four calls

struct CallCase {
  const char* label;
  std::uint16_t ax;
  CpuRegisters (*expected)(CpuRegisters);
};

TEST_F(ResidentDriverTest, CallsAnswerInTheirRegistersAndReturnTheRestAsTheyCame) {
  const CallCase cases[] = {
      {"status query", DRV_QUERY_STATUS,
       [](CpuRegisters r) {
         r.es = 0x0D00;
         r.di = 0x0000;
         return r;
       }},
      {"buffer query", DRV_GET_BUFFERS,
       [](CpuRegisters r) {
         r.bx = 0x9000;
         r.cx = 0x0400;
         return r;
       }},
      {"start", DRV_START, [](CpuRegisters r) { return r; }},
      {"stop", DRV_STOP, [](CpuRegisters r) { return r; }},
      {"another function", 0x0301, [](CpuRegisters r) { return r; }},
      {"function 0", 0x0000, [](CpuRegisters r) { return r; }},
  };
  for (const CallCase& call : cases) {
    SCOPED_TRACE(call.label);
    DriverTestProgram program(Settings("null", Pace::LOCKSTEP));
    CpuRegisters registers = Distinct(call.ax);
    ASSERT_TRUE(program.Vectors().Issue(AUDIO_DRIVER_INT, registers));
    EXPECT_EQ(Words(registers), Words(call.expected(Distinct(call.ax))));
  }
}

TEST_F(ResidentDriverTest, StartTakesTheRateInBxAsUnsigned) {
  for (const std::uint16_t rateHz : {8000, 44100, 40000, 65535}) {
    DriverTestProgram program(Settings("null", Pace::LOCKSTEP));
    program.Handshake();
    program.Start(rateHz);
    program.Driver().Unload(false);
    EXPECT_EQ(ReportNumber(Report(), "rateHz"), rateHz);
  }
}

// --- the driver's memory

struct StatusPlacement {
  std::uint16_t segment;
  std::uint16_t offset;
  std::uint32_t bufferNumberLinear;
};

TEST_F(ResidentDriverTest, BufferNumberByteLiesElevenBytesIntoTheBlockWithinItsSegment) {
  const StatusPlacement cases[] = {
      {0x0D00, 0x0000, 0x0D00B},
      {0x0D00, 0x8000, 0x1500B},
      {0x0D00, 0xFFF5, 0x0D000},  // 11 bytes before the end: offset 0 of the same segment
      {0x2000, 0xFFFF, 0x2000A},
  };
  for (const StatusPlacement& placement : cases) {
    SCOPED_TRACE(placement.offset);
    DriverSettings settings = Settings("null", Pace::LOCKSTEP);
    settings.statusSegment = placement.segment;
    settings.statusOffset = placement.offset;
    settings.firstBufferNumber = 7;
    DriverTestProgram program(settings);
    program.Handshake();
    EXPECT_EQ(program.Registers().es, placement.segment);
    EXPECT_EQ(program.Registers().di, placement.offset);
    EXPECT_EQ(ReadByte(program.Memory(), placement.bufferNumberLinear), 7);
    program.Start(44100);
    ASSERT_TRUE(program.WaitForFlip(0));
    EXPECT_EQ(ReadByte(program.Memory(), placement.bufferNumberLinear), 1);
  }
}

struct Geometry {
  std::uint16_t buffer1Segment;
  std::uint16_t paragraphs;
};

// What the program writes at segment BX and at segment BX + CX is what plays, and the bytes
// around the two buffers survive the zeroing.
TEST_F(ResidentDriverTest, Buffer2LiesRightBehindBuffer1) {
  constexpr std::uint8_t CANARY = 0xA5;
  const Geometry cases[] = {{0x9000, 0x0400}, {0x1000, 0x07FE}, {0x0100, 0x0001}, {0xF000, 0x0800}};
  for (const Geometry& geometry : cases) {
    SCOPED_TRACE(geometry.buffer1Segment);
    DriverSettings settings = Settings("capture", Pace::LOCKSTEP);
    settings.buffer1Segment = geometry.buffer1Segment;
    settings.paragraphs = geometry.paragraphs;
    DriverTestProgram program(settings);
    const std::uint32_t begin = AddressSpace::Linear(geometry.buffer1Segment, 0);
    const std::uint32_t end = begin + 2 * BufferBytes(geometry.paragraphs);
    program.Memory().WriteByte(begin - 1, CANARY);
    program.Memory().WriteByte(end, CANARY);
    const auto chunks = Chunks(3, BufferBytes(geometry.paragraphs));
    program.Stream(chunks, 22050);
    EXPECT_EQ(program.BufferSegment(1), geometry.buffer1Segment);
    EXPECT_EQ(program.BufferSegment(2), geometry.buffer1Segment + geometry.paragraphs);
    EXPECT_EQ(CapturedData().substr(0, 3 * chunks[0].size()), Joined(chunks));
    EXPECT_EQ(ReadByte(program.Memory(), begin - 1), CANARY);
    EXPECT_EQ(ReadByte(program.Memory(), end), CANARY);
  }
}

TEST_F(ResidentDriverTest, NoDriverInstallsNothingAndLeavesMemoryAlone) {
  DriverSettings settings = Settings("null", Pace::LOCKSTEP);
  settings.resident = false;
  settings.firstBufferNumber = 7;
  DriverTestProgram program(settings);
  EXPECT_FALSE(HasHandler(program.Vectors(), AUDIO_DRIVER_INT));
  EXPECT_EQ(ReadByte(program.Memory(), 0x0D00B), 0);
  program.Driver().Unload(true);
  EXPECT_EQ(ReportValue(Report(), "resident"), "false");
  EXPECT_EQ(ReportValue(Report(), "started"), "false");
}

// --- playback

TEST_F(ResidentDriverTest, EachFlipNamesTheBufferJustPlayedAndFindsItZeroed) {
  DriverTestProgram program(Settings("null", Pace::LOCKSTEP));
  program.Handshake();
  program.Fill(1, NoisyData(program.BufferBytes(), 1));
  program.Fill(2, NoisyData(program.BufferBytes(), 2));
  program.Start(44100);
  std::string order;
  for (std::uint64_t seen = 0; seen < 6; ++seen) {
    ASSERT_TRUE(program.WaitForFlip(seen));
    const int named = program.StatusByte();
    order += std::to_string(named);
    EXPECT_TRUE(IsSilence(program.Contents(named))) << "flip " << seen;
    program.Fill(named, NoisyData(program.BufferBytes(), static_cast<std::uint32_t>(seen + 3)));
  }
  EXPECT_EQ(order, "121212");
}

// In lockstep, once the driver has played all it was given, a timed wait of the program's passes
// at once; while the program keeps refilling, and before the start call, the ticks keep time.
TEST_F(ResidentDriverTest, OncePlayedOutInLockstepTheProgramsTimedWaitsPassAtOnce) {
  constexpr std::uint32_t HOUR_OF_TICKS = 65536;
  DriverTestProgram program(Settings("null", Pace::LOCKSTEP));
  IdleSkippingTickSource ticks(program.Waits());
  EXPECT_FALSE(program.Waits().Idle()) << "idle before the start call";
  program.Handshake();
  program.Start(44100);
  ASSERT_TRUE(program.WaitForFlip(0));
  const Clock::time_point start = Clock::now();
  EXPECT_EQ(ticks.WaitTicks(HOUR_OF_TICKS, -1), HOUR_OF_TICKS);
  EXPECT_LT(SecondsSince(start), 2.0) << "the wait followed play time that nothing plays";
  EXPECT_TRUE(program.Waits().Idle());
  program.Driver().Unload(false);
  EXPECT_FALSE(program.Waits().Idle()) << "idle after the unload";
}

TEST_F(ResidentDriverTest, LockstepCaptureHoldsExactlyTheBytesWrittenInOrderThenSilence) {
  DriverTestProgram program(Settings("capture", Pace::LOCKSTEP));
  const auto chunks = Chunks(7, BufferBytes(DefaultDriverSettings().paragraphs));
  program.Stream(chunks, 44100);

  const std::string capture = Captured();
  ASSERT_GE(capture.size(), WAV_HEADER_SIZE + Joined(chunks).size());
  EXPECT_EQ(capture.substr(0, 4), "RIFF");
  EXPECT_EQ(LittleEndianAt(capture, 4, 4), capture.size() - 8);
  EXPECT_EQ(LittleEndianAt(capture, 22, 2), 2u);
  EXPECT_EQ(LittleEndianAt(capture, 24, 4), 44100u);
  EXPECT_EQ(LittleEndianAt(capture, 34, 2), 16u);
  EXPECT_EQ(LittleEndianAt(capture, 40, 4), capture.size() - WAV_HEADER_SIZE);
  const std::string data = CapturedData();
  EXPECT_EQ(data.substr(0, Joined(chunks).size()), Joined(chunks));
  EXPECT_TRUE(IsSilence(data.substr(Joined(chunks).size())));

  const std::string report = Report();
  EXPECT_EQ(ReportValue(report, "output"), "\"capture\"");
  EXPECT_EQ(ReportNumber(report, "bufferBytes"), 16384);
  EXPECT_EQ(ReportNumber(report, "buffersPlayed"), static_cast<long long>(data.size() / 16384));
  EXPECT_EQ(ReportNumber(report, "refills"), 5);
  EXPECT_EQ(ReportNumber(report, "underruns"), 0);
  EXPECT_GE(ReportNumber(report, "refillLatencyMaxUs"), ReportNumber(report, "refillLatencyP50Us"));
  EXPECT_GE(ReportNumber(report, "startToLastRefillUs"), 0);
}

// 8000 Hz, 4 bytes a frame: 0x400 paragraphs last 16384 / 32000 = 0.512 s.
TEST_F(ResidentDriverTest, RealtimeFlipsOnceABuffersDuration) {
  DriverTestProgram program(Settings("null", Pace::REALTIME));
  program.Handshake();
  program.Start(8000);
  ASSERT_TRUE(program.WaitForFlip(0));
  const Clock::time_point firstFlip = Clock::now();
  for (std::uint64_t seen = 1; seen < 4; ++seen) {
    ASSERT_TRUE(program.WaitForFlip(seen));
  }
  const double secondsPerFlip = SecondsSince(firstFlip) / 3;
  EXPECT_GT(secondsPerFlip, 0.45);
  EXPECT_LT(secondsPerFlip, 0.65);
}

// Buffers of 0x258 paragraphs last 0.3 s at 8000 Hz; chunk 4 comes half a buffer after the
// flip that should have had it in the buffer already.
TEST_F(ResidentDriverTest, LateRefillCountsOneUnderrunAndPlaysAsSilence) {
  DriverSettings settings = Settings("capture", Pace::REALTIME);
  settings.paragraphs = 0x0258;
  DriverTestProgram program(settings);
  const auto chunks = Chunks(8, BufferBytes(settings.paragraphs));
  program.Stream(chunks, 8000, /*late=*/4, /*halfBuffer=*/150ms);

  std::vector<std::string> heard = chunks;
  heard[4] = std::string(chunks[4].size(), '\0');
  const std::string data = CapturedData();
  ASSERT_GE(data.size(), Joined(heard).size());
  EXPECT_EQ(data.substr(0, Joined(heard).size()), Joined(heard));
  EXPECT_TRUE(IsSilence(data.substr(Joined(heard).size())));
  EXPECT_EQ(ReportNumber(Report(), "underruns"), 1);
  EXPECT_EQ(ReportNumber(Report(), "refills"), 6);
}

TEST_F(ResidentDriverTest, RateZeroMovesThroughTheBuffersWithoutSoundOrHanging) {
  DriverTestProgram program(Settings("capture", Pace::REALTIME));
  const Clock::time_point start = Clock::now();
  program.Stream(Chunks(4, BufferBytes(DefaultDriverSettings().paragraphs)), 0);
  EXPECT_LT(SecondsSince(start), 5.0);
  EXPECT_FALSE(std::filesystem::exists(CapturePath()));
  const std::string report = Report();
  EXPECT_NE(ReportValue(report, "notice").find("0 Hz"), std::string::npos) << report;
  EXPECT_EQ(ReportValue(report, "pace"), "\"lockstep\"");
  EXPECT_EQ(ReportNumber(report, "underruns"), 0);
  EXPECT_GE(ReportNumber(report, "buffersPlayed"), 4);
}

TEST_F(ResidentDriverTest, EmptyBuffersMoveOnWithoutSpinning) {
  DriverSettings settings = Settings("capture", Pace::REALTIME);
  settings.paragraphs = 0;
  DriverTestProgram program(settings);
  program.Handshake();
  program.Start(44100);
  ASSERT_TRUE(program.WaitForFlip(0));
  ASSERT_TRUE(program.WaitForFlip(1, 3000ms));
  const Clock::time_point unloading = Clock::now();
  program.Driver().Unload(true);
  EXPECT_LT(SecondsSince(unloading), 0.5);
  EXPECT_NE(ReportValue(Report(), "notice").find("0 bytes"), std::string::npos);
}

// At 1 Hz one buffer lasts over an hour; neither a cut nor a normal unload waits for it.
TEST_F(ResidentDriverTest, UnloadEndsPlaybackAtOnceInTheMiddleOfALongBuffer) {
  for (const bool letSoundOut : {false, true}) {
    DriverTestProgram program(Settings("capture", Pace::REALTIME));
    program.Handshake();
    program.Start(1);
    std::this_thread::sleep_for(50ms);
    const Clock::time_point unloading = Clock::now();
    program.Driver().Unload(letSoundOut);
    EXPECT_LT(SecondsSince(unloading), 0.5);
    program.Driver().Unload(letSoundOut);
    EXPECT_EQ(LittleEndianAt(Captured(), 40, 4), Captured().size() - WAV_HEADER_SIZE)
        << "the capture's header is right however playback ended";
  }
}

// --- failures of the output

// Whether the driver raised the break request within limit, as the program's waits see it: its
// descriptor turns readable.
bool BreakRequestRaisedWithin(std::chrono::milliseconds limit) {
  pollfd request{BreakRequestFd(), POLLIN, 0};
  return poll(&request, 1, static_cast<int>(limit.count())) == 1;
}

struct CaptureFailureCase {
  const char* label;
  std::string (*path)(const wavfeed::testing::TempDir& dir);
  const char* reason;
};

// A capture through a link to a file not made yet (which the load does not make, so the capture's
// open follows the link) whose folder goes away between the load and the start call, and one on
// a full disk (/dev/full refuses every write): the first Play fails, the driver thread raises the
// break request for it, and the byte never flips.
TEST_F(ResidentDriverTest, ACaptureThatFailsIsToldOnceAndEndsTheFlips) {
  const CaptureFailureCase cases[] = {
      {"its folder gone after the load",
       [](const wavfeed::testing::TempDir& dir) {
         std::filesystem::create_directory(dir / "gone");
         std::filesystem::remove(dir / "link.wav");
         std::filesystem::create_symlink(dir / "gone/c.wav", dir / "link.wav");
         return dir / "link.wav";
       },
       "No such file or directory"},
      {"full disk", [](const wavfeed::testing::TempDir&) { return std::string("/dev/full"); },
       "No space left on device"},
  };
  for (const CaptureFailureCase& failure : cases) {
    SCOPED_TRACE(failure.label);
    for (const Pace pace : {Pace::LOCKSTEP, Pace::REALTIME}) {
      DriverSettings settings = Settings("capture", pace);
      settings.capturePath = failure.path(dir_);
      ResetBreakRequest();
      DriverTestProgram program(settings);
      std::filesystem::remove(dir_ / "gone");
      program.Handshake();
      program.Fill(1, NoisyData(program.BufferBytes(), 1));
      program.Fill(2, NoisyData(program.BufferBytes(), 2));
      program.Start(44100);
      ASSERT_TRUE(BreakRequestRaisedWithin(2000ms));
      EXPECT_FALSE(program.WaitForFlip(0, 200ms)) << "the driver flipped after its output failed";
      EXPECT_TRUE(program.Driver().Unload(true).empty());
      EXPECT_EQ(PendingBreakRequest(),
                (ProgramEnd{EXIT_OUTPUT_FAILED, 0,
                            "capture to " + settings.capturePath + " failed: " + failure.reason}));
      EXPECT_NE(ReportValue(Report(), "notice").find(failure.reason), std::string::npos);
    }
  }
}

struct UnwritableOutputCase {
  const char* label;
  const char* output;
  std::string capturePath;
  std::string reportPath;
  std::string sentence;
};

// A capture or a report that could not be written is found when the driver loads, before any
// memory is claimed or a handler installed, with one sentence; nothing is made on the way.
TEST_F(ResidentDriverTest, ACaptureOrReportThatCannotBeWrittenFailsTheLoad) {
  tools::WriteFileBytes(dir_ / "file", "");
  std::filesystem::create_directory(dir_ / "folder.wav");
  const std::string capture = dir_ / "capture.wav";
  const std::string report = dir_ / "report.json";
  const UnwritableOutputCase cases[] = {
      {"the capture's folder is missing", "capture", dir_ / "gone/c.wav", report,
       "capture to " + (dir_ / "gone/c.wav") + " failed: No such file or directory"},
      {"the capture's folder is a file", "capture", dir_ / "file/c.wav", report,
       "capture to " + (dir_ / "file/c.wav") + " failed: Not a directory"},
      {"the capture names a folder", "capture", dir_ / "folder.wav", report,
       "capture to " + (dir_ / "folder.wav") + " failed: Is a directory"},
      {"the report's folder is missing", "capture", capture, dir_ / "gone/r.json",
       "report to " + (dir_ / "gone/r.json") + " failed: No such file or directory"},
      {"the report names a folder", "null", capture, dir_ / "folder.wav",
       "report to " + (dir_ / "folder.wav") + " failed: Is a directory"},
  };
  for (const UnwritableOutputCase& unwritable : cases) {
    SCOPED_TRACE(unwritable.label);
    DriverSettings settings = Settings(unwritable.output, Pace::LOCKSTEP);
    settings.capturePath = unwritable.capturePath;
    settings.reportPath = unwritable.reportPath;
    settings.firstBufferNumber = 7;
    AddressSpace memory;
    InterruptVectors vectors;
    EXPECT_EQ(LoadFailure(settings, memory, vectors), Failure::LoadFailed(unwritable.sentence));
    EXPECT_FALSE(HasHandler(vectors, AUDIO_DRIVER_INT));
    EXPECT_EQ(ReadByte(memory, StatusByteLinear(settings.statusSegment, settings.statusOffset,
                                                STATUS_BUFFER_NUMBER_OFFSET)),
              0)
        << "no memory claimed";
    EXPECT_FALSE(std::filesystem::exists(capture));
    EXPECT_FALSE(std::filesystem::exists(report));
  }
}

// A second driver, in this process or another run, may not capture into the file a first one
// holds: its load fails and the first plays on into its capture, which comes out exact. A driver
// that never starts leaves the capture it held as it found it.
TEST_F(ResidentDriverTest, ACaptureAnotherDriverHoldsFailsTheLoadAndIsLeftAlone) {
  tools::WriteFileBytes(CapturePath(), "an earlier take");
  const FileSnapshot earlier = FileSnapshot::Of(CapturePath());
  {
    DriverTestProgram unstarted(Settings("capture", Pace::LOCKSTEP));
    EXPECT_TRUE(unstarted.Driver().Unload(true).empty());
  }
  EXPECT_EQ(FileSnapshot::Of(CapturePath()), earlier);
  DriverTestProgram first(Settings("capture", Pace::LOCKSTEP));
  AddressSpace memory;
  InterruptVectors vectors;
  EXPECT_EQ(
      LoadFailure(Settings("capture", Pace::LOCKSTEP), memory, vectors),
      Failure::LoadFailed("capture to " + CapturePath() + " failed: another run is writing it"));
  EXPECT_EQ(FileSnapshot::Of(CapturePath()), earlier);
  const auto chunks = Chunks(3, BufferBytes(DefaultDriverSettings().paragraphs));
  first.Stream(chunks, 44100);
  const std::string captured = Captured();
  EXPECT_EQ(LittleEndianAt(captured, 40, 4), captured.size() - WAV_HEADER_SIZE);
  EXPECT_EQ(CapturedData().substr(0, Joined(chunks).size()), Joined(chunks));
  EXPECT_TRUE(IsSilence(CapturedData().substr(Joined(chunks).size())));
}

struct PlayedFileOverwriteCase {
  const char* label;
  const char* output;
  bool captureNamesIt;  // else the report does
  const char* sentence;
};

// The file that the file layer noted as played, named by a hard link as the capture's or the
// report's path: the start call raises the break request as a usage error, nothing plays, and
// the file is left as it was, at unload too.
TEST_F(ResidentDriverTest, AnOutputNamingThePlayedFileEndsTheRunAtTheStartCall) {
  const std::string song = dir_ / "song.wav";
  tools::WriteFileBytes(song, "RIFF....WAVE");
  std::filesystem::create_hard_link(song, dir_ / "hard.wav");
  const FileSnapshot before = FileSnapshot::Of(song);
  const PlayedFileOverwriteCase cases[] = {
      {"the capture", "capture", true,
       "WAVFEED_OUTPUT names the file being played: the capture would write over song.wav"},
      {"the report", "null", false,
       "WAVFEED_REPORT names the file being played: the report would write over song.wav"},
  };
  for (const PlayedFileOverwriteCase& overwrite : cases) {
    SCOPED_TRACE(overwrite.label);
    ResetBreakRequest();
    DriverSettings settings = Settings(overwrite.output, Pace::LOCKSTEP);
    (overwrite.captureNamesIt ? settings.capturePath : settings.reportPath) = dir_ / "hard.wav";
    DriverTestProgram program(settings);
    PosixFileSystem files;
    program.Played().NoteOpened("song.wav", files.KindOfPath(song).identity);
    program.Handshake();
    program.Start(44100);
    EXPECT_EQ(PendingBreakRequest(), (ProgramEnd{EXIT_USAGE_ERROR, 0, overwrite.sentence}));
    EXPECT_FALSE(program.WaitForFlip(0, 200ms)) << "the driver played";
    EXPECT_TRUE(program.Driver().Unload(true).empty());
    EXPECT_EQ(FileSnapshot::Of(song), before);
  }
}

// --- the sound outputs

class SoundOutputTest : public ResidentDriverTest {
 protected:
  void SetUp() override {
    for (const char* name : {"PULSE_SERVER", "PULSE_SINK", "HOME", "PIPEWIRE_REMOTE"}) {
      const char* value = std::getenv(name);
      saved_.emplace_back(name,
                          value != nullptr ? std::optional<std::string>(value) : std::nullopt);
    }
    // No PipeWire of the machine's is reached: where one answers, the system's output is it.
    setenv("PIPEWIRE_REMOTE", NoPipeWire().c_str(), 1);
  }
  void TearDown() override {
    for (const auto& [name, value] : saved_) {
      if (value) {
        setenv(name.c_str(), value->c_str(), 1);
      } else {
        unsetenv(name.c_str());
      }
    }
  }
  // No server listens on it.
  std::string DeadServer() const { return "unix:" + (dir_ / "no-server"); }
  std::string NoPipeWire() const { return dir_ / "no-pipewire"; }

  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// Six chunks of 0.128 s at 8000 Hz: the flips follow the server's own pace.
TEST_F(SoundOutputTest, PlaysThroughAPulseAudioServerAtItsPace) {
  wavfeed::testing::PulseServer server(8000);
  setenv("PULSE_SERVER", server.Address().c_str(), 1);
  DriverSettings settings = Settings("device", Pace::REALTIME);
  settings.paragraphs = 0x0100;
  ::testing::internal::CaptureStderr();
  DriverTestProgram program(settings);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  const Clock::time_point start = Clock::now();
  program.Stream(Chunks(6, BufferBytes(settings.paragraphs)), 8000);
  EXPECT_GT(SecondsSince(start), 5 * 0.128 * 0.7);
  const std::string report = Report();
  EXPECT_EQ(ReportValue(report, "output"), "\"pulse\"");
  EXPECT_EQ(ReportValue(report, "deviceFellBack"), "false");
  EXPECT_EQ(ReportNumber(report, "refills"), 4);
  EXPECT_EQ(ReportNumber(report, "underruns"), 0);
  EXPECT_EQ(ReportNumber(report, "deviceUnderruns"), 0);
}

// Buffers of 0.512 s at 8000 Hz: the server killed by its pid raises the break request within one
// buffer, from the driver thread, and the byte is not flipped again.
TEST_F(SoundOutputTest, AServerKilledMidPlayIsToldWithinOneBuffer) {
  wavfeed::testing::PulseServer server(8000);
  setenv("PULSE_SERVER", server.Address().c_str(), 1);
  DriverTestProgram program(Settings("pulse", Pace::REALTIME));
  program.Handshake();
  program.Fill(1, NoisyData(program.BufferBytes(), 1));
  program.Fill(2, NoisyData(program.BufferBytes(), 2));
  program.Start(8000);
  ASSERT_TRUE(program.WaitForFlip(0));
  ASSERT_EQ(kill(server.Pid(), SIGKILL), 0);
  const Clock::time_point killedAt = Clock::now();
  ASSERT_TRUE(BreakRequestRaisedWithin(2000ms));
  EXPECT_LT(Clock::now() - killedAt, 512ms);
  const std::uint64_t flips = program.Flips();
  EXPECT_FALSE(program.WaitForFlip(flips, 600ms)) << "the driver flipped after its output was lost";
  const Clock::time_point unloading = Clock::now();
  program.Driver().Unload(true);
  EXPECT_LT(SecondsSince(unloading), 0.5);
  EXPECT_EQ(PendingBreakRequest(),
            (ProgramEnd{EXIT_OUTPUT_FAILED, 0, "sound output lost: Connection terminated"}));
}

// A buffer of 16384 bytes lasts 4 s at 1000 Hz: letting it out is bounded, cutting is at once.
TEST_F(SoundOutputTest, UnloadNeverWaitsLongForTheServer) {
  wavfeed::testing::PulseServer server(1000);
  setenv("PULSE_SERVER", server.Address().c_str(), 1);
  for (const bool letSoundOut : {false, true}) {
    DriverTestProgram program(Settings("pulse", Pace::REALTIME));
    program.Handshake();
    program.Fill(1, NoisyData(program.BufferBytes(), 1));
    program.Fill(2, NoisyData(program.BufferBytes(), 2));
    program.Start(1000);
    std::this_thread::sleep_for(200ms);
    program.Stop();
    const Clock::time_point unloading = Clock::now();
    program.Driver().Unload(letSoundOut);
    EXPECT_LT(SecondsSince(unloading), 1.0);
  }
}

// With no server, the default output plays through ALSA and says so once, at load, to the
// program (which prints it: tests/e2e/sound_server_test.cpp); every frame reaches the device
// (here a file behind ALSA's null device, which has no clock: hence lockstep).
TEST_F(SoundOutputTest, TheDeviceFallsBackToAlsaWithOneNotice) {
  wavfeed::testing::AlsaFileDevice alsa;
  setenv("PULSE_SERVER", DeadServer().c_str(), 1);
  setenv("HOME", alsa.Home().c_str(), 1);
  std::vector<std::string> notices;
  DriverHooks hooks;
  hooks.noticed = [&notices](const std::string& notice) { notices.push_back(notice); };
  DriverTestProgram program(Settings("device", Pace::LOCKSTEP), std::move(hooks));
  EXPECT_EQ(notices, std::vector<std::string>{"the PulseAudio output cannot be had (Connection "
                                              "refused): playing through the ALSA device default"});
  const auto chunks = Chunks(5, BufferBytes(DefaultDriverSettings().paragraphs));
  program.Stream(chunks, 22050);
  EXPECT_EQ(notices.size(), 1u);
  const std::string recording = ReadWholeFile(alsa.RecordingPath());
  ASSERT_GE(recording.size(), Joined(chunks).size());
  EXPECT_EQ(recording.substr(0, Joined(chunks).size()), Joined(chunks));
  EXPECT_TRUE(IsSilence(recording.substr(Joined(chunks).size())));
  const std::string report = Report();
  EXPECT_EQ(ReportValue(report, "output"), "\"alsa\"");
  EXPECT_EQ(ReportValue(report, "outputDevice"), "\"default\"");
  EXPECT_EQ(ReportValue(report, "deviceFellBack"), "true");
}

// ALSA's null device has no clock; at the real pace a Play still lasts half its buffer, so the
// driver thread never spins: six chunks of 0.128 s take at least 0.3 s.
TEST_F(SoundOutputTest, AnAlsaDeviceWithoutAClockDoesNotMakeTheDriverSpin) {
  wavfeed::testing::AlsaFileDevice alsa;
  setenv("HOME", alsa.Home().c_str(), 1);
  DriverSettings settings = Settings("alsa", Pace::REALTIME);
  settings.paragraphs = 0x0100;
  DriverTestProgram program(settings);
  const Clock::time_point start = Clock::now();
  program.Stream(Chunks(6, BufferBytes(settings.paragraphs)), 8000);
  EXPECT_GT(SecondsSince(start), 0.3);
  EXPECT_GE(ReadWholeFile(alsa.RecordingPath()).size(), 6u * BufferBytes(settings.paragraphs));
}

struct UnreachableCase {
  const char* output;
  std::string tried;  // what the sentence says was tried, in its parentheses
};

// Nothing to be heard: the load fails with one sentence that names what was tried and the
// other ways to play, before any memory is claimed or a handler installed.
TEST_F(SoundOutputTest, NoSoundSystemFailsTheLoadWithOneSentence) {
  wavfeed::testing::AlsaNoDevice alsa;
  setenv("PULSE_SERVER", DeadServer().c_str(), 1);
  setenv("HOME", alsa.Home().c_str(), 1);
  const std::string noPipeWire = "PipeWire: no server answers at " + NoPipeWire();
  const UnreachableCase cases[] = {
      {"device",
       "(PipeWire: PULSE_SERVER names the server to play on; PulseAudio: Connection refused; the "
       "ALSA device default: "},
      {"pipewire", "(" + noPipeWire + ")"},
      {"pulse", "(PulseAudio: Connection refused)"},
      {"alsa", "(the ALSA device default: "},
  };
  for (const UnreachableCase& unreachable : cases) {
    SCOPED_TRACE(unreachable.tried);
    AddressSpace memory;
    InterruptVectors vectors;
    const std::optional<Failure> failure =
        LoadFailure(Settings(unreachable.output, Pace::REALTIME), memory, vectors);
    ASSERT_NE(failure, std::nullopt) << "the driver loaded";
    EXPECT_EQ(failure->kind, Failure::Kind::LOAD_FAILED);
    {
      const std::string& sentence = failure->sentence;
      EXPECT_TRUE(
          sentence.starts_with(std::string("no sound output can be had ") + unreachable.tried))
          << sentence;
      EXPECT_TRUE(
          sentence.ends_with("): play silently with -o null (WAVFEED_OUTPUT=null), or to a "
                             "file with -o song-copy.wav"))
          << sentence;
      EXPECT_EQ(sentence.find('\n'), std::string::npos);
    }
    EXPECT_FALSE(HasHandler(vectors, AUDIO_DRIVER_INT));
  }
}

// A sink named by WAVFEED_DEVICE or PULSE_SINK that the server does not have shows at load.
TEST_F(SoundOutputTest, AMissingSinkFailsTheLoad) {
  wavfeed::testing::PulseServer server(8000);
  setenv("PULSE_SERVER", server.Address().c_str(), 1);
  DriverSettings named = Settings("pulse", Pace::REALTIME);
  named.deviceName = "speakers";
  AddressSpace memory;
  InterruptVectors vectors;
  EXPECT_NE(LoadFailure(named, memory, vectors), std::nullopt);
  setenv("PULSE_SINK", "speakers", 1);
  EXPECT_NE(LoadFailure(Settings("pulse", Pace::REALTIME), memory, vectors), std::nullopt);
  named.deviceName = "capture";
  DriverTestProgram program(named);
  program.Driver().Unload(true);
  EXPECT_EQ(ReportValue(Report(), "outputDevice"), "\"capture\"");
}

}  // namespace
}  // namespace wavfeed::host::audio::testing
