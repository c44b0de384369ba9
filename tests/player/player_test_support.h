#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "driver/driver_calls.h"
#include "host/audio/interface/driver_interface.h"
#include "host/machine/address_space.h"
#include "host/machine/interrupt_vectors.h"
#include "host/process/program_end.h"
#include "player/player_services.h"
#include "runtime/console/console.h"
#include "runtime/ends/program_end.h"
#include "support/machine_probes.h"
#include "support/player_machine.h"
#include "support/temp_dir.h"
#include "wav_writer.h"

namespace wavfeed::testing {

// A console that keeps what the Player prints as one text, line ends as "\n".
class RecordingConsole final : public runtime::Console {
 public:
  runtime::ByteString CommandTail() const override { return commandTail; }
  void PromptedLineInput(const runtime::ByteString& prompt) override {
    transcript += prompt + "\n";
  }
  runtime::ByteString TakeTextItem() override { return typedItem; }
  void PrintText(const runtime::ByteString& text) override { transcript += text; }
  void PrintNumber(std::int32_t value) override { transcript += " " + std::to_string(value) + " "; }
  void LineEnd() override { transcript += "\n"; }
  void WriteAtCursor(const runtime::ByteString& text) override { transcript += text; }
  bool CursorAtRowStart() const override { return true; }
  std::optional<std::string> ScreenFailure() const override { return std::nullopt; }
  void Restore() override {}

  runtime::ByteString commandTail;
  runtime::ByteString typedItem;
  std::string transcript;
};

// A driver whose buffer-number byte follows a script: after the start call it sets each value
// in turn, each once the buffer named by the value before has been refilled, and records what
// the Player wrote into the buffer each value named.
class ScriptedDriver {
 public:
  static constexpr std::uint16_t STATUS_SEGMENT = 0x0D00;
  static constexpr std::uint16_t BUFFER_SEGMENT = 0x9000;
  static constexpr std::uint16_t PARAGRAPHS = 0x0400;
  static constexpr std::uint32_t BUFFER_BYTES = PARAGRAPHS * 16;

  struct Refill {
    int bufferNumber;  // 1 or 2, the buffer that was written
    std::string bytes;
  };

  ScriptedDriver(host::AddressSpace& memory, host::InterruptVectors& vectors,
                 std::uint8_t firstValue, std::vector<std::uint8_t> script)
      : memory_(memory), script_(std::move(script)) {
    memory_.WriteByte(StatusByte(), firstValue);
    buffer1Watch_ = memory_.Watch(BufferLinear(1), BUFFER_BYTES);
    buffer2Watch_ = memory_.Watch(BufferLinear(2), BUFFER_BYTES);
    vectors.Install(host::audio::AUDIO_DRIVER_INT,
                    [this](host::CpuRegisters& registers) { Answer(registers); });
  }
  ~ScriptedDriver() { Finish(); }

  // The refills seen, once the Player has run: the script ends there.
  std::vector<Refill> Refills() {
    Finish();
    return refills_;
  }
  std::vector<std::uint16_t> calls;  // AX of each call, in order (program thread only)
  std::uint16_t startRate = 0;
  std::uint16_t startCx = 0;

  static std::uint32_t BufferLinear(int number) {
    return host::AddressSpace::Linear(
        static_cast<std::uint16_t>(BUFFER_SEGMENT + (number - 1) * PARAGRAPHS), 0);
  }
  std::string BufferBytes(int number) const {
    std::string bytes(BUFFER_BYTES, '\0');
    memory_.Read(BufferLinear(number),
                 std::span(reinterpret_cast<std::uint8_t*>(bytes.data()), bytes.size()));
    return bytes;
  }

 private:
  static std::uint32_t StatusByte() { return host::AddressSpace::Linear(STATUS_SEGMENT, 11); }

  void Answer(host::CpuRegisters& registers) {
    calls.push_back(registers.ax);
    switch (registers.ax) {
      case host::audio::DRV_QUERY_STATUS:
        registers.es = STATUS_SEGMENT;
        registers.di = 0;
        break;
      case host::audio::DRV_GET_BUFFERS:
        registers.bx = BUFFER_SEGMENT;
        registers.cx = PARAGRAPHS;
        break;
      case host::audio::DRV_START:
        startRate = registers.bx;
        startCx = registers.cx;
        thread_ = std::thread([this] { Play(); });
        break;
      default:
        break;
    }
  }

  // Sets each scripted value once the Player has answered the one before by refilling.
  void Play() {
    for (std::uint8_t value : script_) {
      const int named = value == 1 ? 1 : 2;
      const host::AddressSpace::WatchId watch = named == 1 ? buffer1Watch_ : buffer2Watch_;
      const std::uint64_t writesBefore = memory_.WritesTo(watch);
      memory_.WriteByte(StatusByte(), value);
      while (!WaitForWrite(memory_, watch, writesBefore, std::chrono::milliseconds(50))) {
        if (stopped_ && memory_.WritesTo(watch) == writesBefore) {
          return;
        }
      }
      refills_.push_back({named, BufferBytes(named)});
    }
  }

  void Finish() {
    stopped_ = true;
    if (thread_.joinable()) {
      thread_.join();
    }
  }

  host::AddressSpace& memory_;
  std::vector<std::uint8_t> script_;
  host::AddressSpace::WatchId buffer1Watch_;
  host::AddressSpace::WatchId buffer2Watch_;
  std::thread thread_;
  std::atomic<bool> stopped_{false};
  std::vector<Refill> refills_;  // written by the script's thread until Finish has joined it
};

// The Player's services on the real machine, files and a scripted driver.
class PlayerTest : public ::testing::Test {
 protected:
  void Prepare(const std::string& data, std::uint8_t firstValue, std::vector<std::uint8_t> script,
               const tools::WavHeaderFields& fields = {}) {
    tools::WriteWavFile(dir_ / "song.wav", fields, data);
    console_.commandTail = dir_ / "song.wav";
    driver_ =
        std::make_unique<ScriptedDriver>(rig_.memory, rig_.vectors, firstValue, std::move(script));
  }

  // Runs the Player; the exit status of the end it came to (0 when it returned).
  int Run(void (*steps)(player::PlayerServices&)) {
    try {
      steps(services_);
    } catch (const host::ProgramEnd& end) {
      return end.exitStatus;
    }
    return 0;
  }

  static std::string Chunk(const std::string& data, std::size_t index) {
    return data.substr(index * ScriptedDriver::BUFFER_BYTES, ScriptedDriver::BUFFER_BYTES);
  }

  TempDir dir_;
  RecordingConsole console_;
  PlayerMachine rig_;
  player::PlayerServices services_{console_, rig_.files, rig_.machine, rig_.driverCalls};
  std::unique_ptr<ScriptedDriver> driver_;
};

}  // namespace wavfeed::testing
