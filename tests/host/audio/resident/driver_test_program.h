#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "host/audio/interface/driver_interface.h"
#include "host/audio/resident/driver_memory.h"
#include "host/audio/resident/driver_settings.h"
#include "host/audio/resident/resident_driver.h"
#include "host/files/played_file.h"
#include "host/files/posix_file_system.h"
#include "host/machine/address_space.h"
#include "host/machine/interrupt_vectors.h"
#include "host/machine/wait_work.h"
#include "support/driver_report.h"
#include "support/file_snapshot.h"
#include "support/machine_probes.h"
#include "support/sample_data.h"

namespace wavfeed::host::audio::testing {

using namespace std::chrono_literals;

inline constexpr std::uint32_t WAV_HEADER_SIZE = 44;

using wavfeed::testing::HasHandler;
using wavfeed::testing::IsSilence;
using wavfeed::testing::NoisyData;
using wavfeed::testing::ReadByte;
using wavfeed::testing::ReadWholeFile;
using wavfeed::testing::ReportNumber;
using wavfeed::testing::ReportValue;

// Plays the program's part against a freshly loaded driver, as the program does it: the four
// calls through InterruptVectors::Issue with a register block that keeps what each call
// returned, buffer fills through AddressSpace::Write, and waits for the driver's writes to its
// buffer-number byte instead of spinning.
class DriverTestProgram {
 public:
  explicit DriverTestProgram(const DriverSettings& settings, DriverHooks hooks = {})
      : driver_(Loaded(settings, memory_, vectors_, waitWork_, playedFile_, std::move(hooks))),
        statusByte_(StatusByteLinear(settings.statusSegment, settings.statusOffset,
                                     STATUS_BUFFER_NUMBER_OFFSET)),
        statusWatch_(memory_.Watch(statusByte_, 1)) {}

  AddressSpace& Memory() { return memory_; }
  InterruptVectors& Vectors() { return vectors_; }
  CpuRegisters& Registers() { return registers_; }
  ResidentDriver& Driver() { return *driver_; }
  WaitWork& Waits() { return waitWork_; }
  PlayedFile& Played() { return playedFile_; }

  void Call(std::uint16_t ax) {
    registers_.ax = ax;
    vectors_.Issue(AUDIO_DRIVER_INT, registers_);
  }
  // The handshake: status query, then buffer query, as the program makes them.
  void Handshake() {
    Call(DRV_QUERY_STATUS);
    statusSegment_ = registers_.es;
    statusOffset_ = registers_.di;
    Call(DRV_GET_BUFFERS);
    buffer1Segment_ = registers_.bx;
    paragraphs_ = registers_.cx;
  }
  void Start(std::uint16_t rateHz) {
    registers_.bx = rateHz;
    Call(DRV_START);
  }
  void Stop() { Call(DRV_STOP); }

  std::uint16_t BufferSegment(int number) const {
    return static_cast<std::uint16_t>(number == 1 ? buffer1Segment_
                                                  : buffer1Segment_ + paragraphs_);
  }
  std::uint32_t BufferBytes() const { return paragraphs_ * PARAGRAPH_BYTES; }

  void Fill(int number, const std::string& bytes) {
    memory_.Write(AddressSpace::Linear(BufferSegment(number), 0),
                  {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
  }
  std::string Contents(int number) {
    std::string bytes(BufferBytes(), '\0');
    memory_.Read(AddressSpace::Linear(BufferSegment(number), 0),
                 {reinterpret_cast<std::uint8_t*>(bytes.data()), bytes.size()});
    return bytes;
  }

  // The buffer-number byte, read where the program reads it: in the block's own segment.
  std::uint8_t StatusByte() const {
    return ReadByte(memory_,
                    StatusByteLinear(statusSegment_, statusOffset_, STATUS_BUFFER_NUMBER_OFFSET));
  }
  // The driver's writes to the byte so far: one per flip, even when the value stays the same.
  std::uint64_t Flips() const { return memory_.WritesTo(statusWatch_); }
  // Waits for the flip after the first `seen` as the program does, taking the driver's steps
  // meanwhile; false when none came within limit.
  bool WaitForFlip(std::uint64_t seen, std::chrono::milliseconds limit = 5000ms) const {
    return waitWork_.WaitForWrite(memory_, statusWatch_, statusByte_, 1, seen, -1,
                                  AddressSpace::Clock::now() + limit) ==
           AddressSpace::WaitResult::WRITTEN;
  }

  // Fills both buffers, starts the driver and answers each flip with the next chunk, in the
  // buffer the byte names; late, when given, is the chunk whose refill waits until half a
  // buffer's time after the next flip. Once the chunks are spent it waits for two more flips, so
  // that the driver has taken the last chunk, then stops the driver and unloads it.
  void Stream(const std::vector<std::string>& chunks, std::uint16_t rateHz,
              std::optional<std::size_t> late = std::nullopt,
              std::chrono::milliseconds halfBuffer = 0ms) {
    Handshake();
    Fill(1, chunks.at(0));
    Fill(2, chunks.at(1));
    Start(rateHz);
    std::uint64_t seen = 0;
    for (std::size_t next = 2; next < chunks.size(); ++next) {
      ASSERT_TRUE(WaitForFlip(seen)) << "no flip for chunk " << next;
      seen = Flips();
      const int named = StatusByte() == 1 ? 1 : 2;
      if (late == next) {
        ASSERT_TRUE(WaitForFlip(seen));
        std::this_thread::sleep_for(halfBuffer);
      }
      Fill(named, chunks[next]);
    }
    for (int flip = 0; flip < 2; ++flip) {
      ASSERT_TRUE(WaitForFlip(seen));
      seen = Flips();
    }
    Stop();
    driver_->Unload(true);
  }

 private:
  // The driver loaded, or the test's failure with the load's sentence.
  static std::unique_ptr<ResidentDriver> Loaded(const DriverSettings& settings,
                                                AddressSpace& memory, InterruptVectors& vectors,
                                                WaitWork& waitWork, const PlayedFile& playedFile,
                                                DriverHooks hooks) {
    auto loaded =
        ResidentDriver::Load(settings, memory, vectors, waitWork, playedFile, std::move(hooks));
    if (auto* failure = std::get_if<Failure>(&loaded)) {
      throw std::runtime_error("the driver did not load: " + failure->sentence);
    }
    return std::get<std::unique_ptr<ResidentDriver>>(std::move(loaded));
  }

  AddressSpace memory_;
  InterruptVectors vectors_;
  WaitWork waitWork_;
  PosixFileSystem files_;
  PlayedFile playedFile_{files_};  // the file being played, as the program's open notes it
  std::unique_ptr<ResidentDriver> driver_;
  CpuRegisters registers_;
  std::uint32_t statusByte_;
  AddressSpace::WatchId statusWatch_;
  std::uint16_t statusSegment_ = 0;
  std::uint16_t statusOffset_ = 0;
  std::uint16_t buffer1Segment_ = 0;
  std::uint16_t paragraphs_ = 0;
};

}  // namespace wavfeed::host::audio::testing
