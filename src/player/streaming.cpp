#include "player/streaming.h"

#include <algorithm>
#include <utility>

#include "host/audio/interface/driver_interface.h"
#include "runtime/console/text_forms.h"
#include "runtime/ends/program_end.h"

namespace wavfeed::player {
namespace {

std::int16_t Wrap16(std::int32_t value) { return static_cast<std::int16_t>(value); }

// The next count bytes of the sample data: first those the header check read already, then the
// file's, never past the data chunk's end.
runtime::ByteString NextDataBytes(PlayerState& state, PlayerServices& services,
                                  std::uint16_t count) {
  runtime::ByteString bytes;
  if (!state.dataStart.empty()) {
    bytes = state.dataStart.substr(0, count);
    state.dataStart.erase(0, bytes.size());
  }
  std::uint64_t wanted = count - bytes.size();
  if (state.dataBytesLeft) {
    wanted = std::min(wanted, *state.dataBytesLeft);
  }
  if (wanted > 0) {
    runtime::ByteString read =
        services.files.ReadBytes(SAMPLE_FILE_NUMBER, static_cast<std::uint16_t>(wanted));
    // Moved, not appended, in the usual case: a chunk is copied once less.
    if (bytes.empty()) {
      bytes = std::move(read);
    } else {
      bytes += read;
    }
  }
  if (state.dataBytesLeft) {
    *state.dataBytesLeft -= std::min<std::uint64_t>(*state.dataBytesLeft, bytes.size());
  }
  return bytes;
}

void ReadChunk(PlayerState& state, PlayerServices& services, CallSite site) {
  state.chunk = services.At(site, [&] {
    // A size of 0 (no driver, or 0 or a multiple of 4096 paragraphs) would give empty chunks
    // that never reach the end of the file: refuse it rather than poll forever.
    if (state.bufferSize == 0) {
      throw runtime::RunTimeError(runtime::ERROR_ILLEGAL_ARGUMENT);
    }
    const auto count = static_cast<std::uint16_t>(state.bufferSize);
    // Checked here too, since the data the header check read may serve a chunk without a read.
    if (count > runtime::MAX_STRING_LENGTH) {
      throw runtime::RunTimeError(runtime::ERROR_STRING_TOO_LONG);
    }
    return NextDataBytes(state, services, count);
  });
}

void Fill(const PlayerState& state, PlayerServices& services, std::int16_t segment, CallSite site) {
  services.At(site, [&] { FillBuffer(state, services, segment); });
}

// The data is exhausted once a read has come back empty at the end of the file or of the data
// chunk; a short read still holds the song's last chunk, which is played like any other.
bool DataExhausted(const PlayerState& state, PlayerServices& services) {
  const std::int16_t atEnd = services.At(
      CallSite::TEST_END_OF_FILE, [&] { return services.files.AtEndOfFile(SAMPLE_FILE_NUMBER); });
  return (atEnd != 0 || state.dataBytesLeft == 0u) && state.chunk.empty();
}

std::int32_t StatusByteAddress(const PlayerState& state) {
  return static_cast<std::uint16_t>(state.statusOffset + host::audio::STATUS_BUFFER_NUMBER_OFFSET);
}

void WatchStatusByte(const PlayerState& state, PlayerServices& services) {
  services.At(CallSite::READ_STATUS_BYTE, [&] {
    services.machine.SetCurrentSegment(state.statusSegment);
    services.machine.WatchFarRange(StatusByteAddress(state), 1);
    services.machine.ResetCurrentSegment();
  });
}

// One second, plus the time the driver needs to play both buffers it still holds, so the last
// chunk is heard in full before the stop call. The header check has refused a rate of 0.
double FinalWaitSeconds(const PlayerState& state) {
  const unsigned rateHz = static_cast<std::uint16_t>(state.sampleRate);
  const double bufferBytes = static_cast<std::uint16_t>(state.bufferSize);
  return FINAL_WAIT_SECONDS + 2.0 * bufferBytes / (host::audio::FRAME_BYTES * rateHz);
}

}  // namespace

std::uint8_t ReadStatusByte(const PlayerState& state, PlayerServices& services) {
  return static_cast<std::uint8_t>(services.machine.ReadFar32(StatusByteAddress(state)) & 0xFF);
}

void QueryDriverStatus(PlayerState& state, PlayerServices& services) {
  const driver::StatusBlockAddress block = services.At(
      CallSite::QUERY_DRIVER_STATUS, [&] { return services.driverCalls.QueryStatus(); });
  state.statusSegment = Wrap16(block.segment);
  state.statusOffset = Wrap16(block.offset);
  state.currentBuffer = services.At(CallSite::READ_FIRST_STATUS_BYTE, [&] {
    services.machine.SetCurrentSegment(state.statusSegment);
    return ReadStatusByte(state, services);
  });
  state.lastBuffer = state.currentBuffer;
  services.console.PrintText("First buffer number: ");
  services.console.PrintNumber(state.currentBuffer);
  services.console.LineEnd();
}

void QueryDriverBuffers(PlayerState& state, PlayerServices& services) {
  const driver::BufferQueryResult buffers = services.At(
      CallSite::QUERY_DRIVER_BUFFERS, [&] { return services.driverCalls.GetBuffers(); });
  state.buffer1Segment = Wrap16(buffers.buffer1Segment);
  state.bufferSize = Wrap16(buffers.paragraphs);
  state.buffer2Segment = Wrap16(state.bufferSize + state.buffer1Segment);
  state.bufferSize = Wrap16(host::audio::PARAGRAPH_BYTES * state.bufferSize);
  runtime::Console& console = services.console;
  console.PrintText("Buffer1: ");
  console.PrintText(runtime::HexText(state.buffer1Segment));
  console.PrintText(" Buffer2: ");
  console.PrintText(runtime::HexText(state.buffer2Segment));
  console.PrintText(" Buffersize: ");
  console.PrintText(runtime::HexText(state.bufferSize));
  console.LineEnd();
}

void FillBuffer(const PlayerState& state, PlayerServices& services, std::int16_t bufferSegment) {
  services.machine.SetCurrentSegment(bufferSegment);
  const auto bufferBytes = static_cast<std::size_t>(static_cast<std::uint16_t>(state.bufferSize));
  // A read never gives more than bufferSize bytes, so the chunk is its own left part and a full
  // one is written as it is; only the short last one is copied, to pad it with silence.
  if (state.chunk.size() < bufferBytes) {
    runtime::ByteString padded = state.chunk;
    padded.resize(bufferBytes, '\0');
    services.machine.WriteFarBytes(0, padded);
  } else {
    services.machine.WriteFarBytes(0, state.chunk);
  }
  services.machine.ResetCurrentSegment();
}

void StreamSampleData(PlayerState& state, PlayerServices& services) {
  runtime::Console& console = services.console;
  console.PrintText("Next buffer numbers: ");
  ReadChunk(state, services, CallSite::READ_FIRST_CHUNK);
  Fill(state, services, state.buffer1Segment, CallSite::FILL_BUFFER_1);
  ReadChunk(state, services, CallSite::READ_SECOND_CHUNK);
  Fill(state, services, state.buffer2Segment, CallSite::FILL_BUFFER_2);
  services.At(CallSite::START_DRIVER, [&] { services.driverCalls.Start(state.sampleRate); });
  ReadChunk(state, services, CallSite::READ_AHEAD);

  WatchStatusByte(state, services);
  while (!DataExhausted(state, services)) {
    state.currentBuffer = services.At(CallSite::READ_STATUS_BYTE, [&] {
      services.machine.SetCurrentSegment(state.statusSegment);
      const std::uint8_t value = ReadStatusByte(state, services);
      services.machine.ResetCurrentSegment();
      return value;
    });
    if (state.currentBuffer == state.lastBuffer) {
      // Instead of spinning, the unchanged poll waits for the driver's next write to its status
      // byte, counted from the poll's own read, so that no write slips between the two.
      services.machine.WaitForFarWrite();
      continue;
    }
    console.PrintText(runtime::TrimTrailingBlanks(
        runtime::TrimLeadingBlanks(runtime::NumberText(state.currentBuffer))));
    state.lastBuffer = state.currentBuffer;
    const std::int16_t named =
        state.currentBuffer == BUFFER_1_NUMBER ? state.buffer1Segment : state.buffer2Segment;
    Fill(state, services, named, CallSite::REFILL_BUFFER);
    ReadChunk(state, services, CallSite::READ_NEXT_CHUNK);
  }

  services.At(CallSite::START_FINAL_WAIT,
              [&] { services.machine.StartTimedWait(FinalWaitSeconds(state)); });
  while (!services.machine.PollTimedWait()) {
    // The wait only lets the last sound play out; a user who asks to stop is not kept for it.
    runtime::ActOnBreakRequest();
  }
  services.At(CallSite::STOP_DRIVER, [&] { services.driverCalls.Stop(); });
}

}  // namespace wavfeed::player
