/*
 * Decides whether a sample file can be played, and sets the player's state up for its data. The
 * chunk walk first finds the format fields and the start of the data; the fields are then checked
 * in a fixed order, and the first failure prints its message and ends the program. The data's
 * start and length are handed over only once each check has passed.
 */
#include "player/header_check.h"

#include "player/chunk_walk.h"
#include "runtime/ends/program_end.h"
#include "runtime/text/text_services.h"

namespace wavfeed::player {
namespace {

// Taking the two bytes and converting them run under separate call sites, so a run-time error
// report tells which step failed.
std::int16_t HeaderField(const runtime::ByteString& header, PlayerServices& services,
                         std::int16_t position, CallSite takeSite, CallSite convertSite) {
  const runtime::ByteString field =
      services.At(takeSite, [&] { return runtime::Substring(header, position, 2); });
  return services.At(convertSite, [&] { return runtime::BytesToInt16(field, 1); });
}

[[noreturn]] void RefuseFile(PlayerServices& services, const char* message) {
  services.console.PrintText(message);
  services.console.LineEnd();
  runtime::EndProgram(runtime::EXIT_REFUSED_FILE);
}

// The walk reads through this callback, so a failing read is reported under WALK_CHUNKS however
// deep in the walk it happens.
SampleLayout WalkSampleChunks(const PlayerState& state, PlayerServices& services) {
  return WalkChunks(state.chunk, [&](std::uint16_t count) {
    return services.At(CallSite::WALK_CHUNKS,
                       [&] { return services.files.ReadBytes(SAMPLE_FILE_NUMBER, count); });
  });
}

}  // namespace

void CheckSampleHeader(PlayerState& state, PlayerServices& services) {
  SampleLayout layout = WalkSampleChunks(state, services);
  const runtime::ByteString& header = layout.formatHeader;
  // HeaderField returns a signed 16-bit value: 48000 Hz comes back as -17536. That is why the rate
  // is tested against 0 below and not for being negative.
  state.sampleRate = HeaderField(header, services, HEADER_RATE_POSITION, CallSite::TAKE_RATE_FIELD,
                                 CallSite::CONVERT_RATE);
  if (HeaderField(header, services, HEADER_CHANNELS_POSITION, CallSite::TAKE_CHANNELS_FIELD,
                  CallSite::CONVERT_CHANNELS) != REQUIRED_CHANNELS) {
    RefuseFile(services, "Error - file does not use two channels");
  }
  if (HeaderField(header, services, HEADER_BITS_POSITION, CallSite::TAKE_BITS_FIELD,
                  CallSite::CONVERT_BITS) != REQUIRED_BITS_PER_SAMPLE) {
    RefuseFile(services, "Error - file does not use 16 bit samples");
  }
  // The driver takes the rate in a 16-bit register: 0 and rates above 65535 cannot be played.
  const std::int16_t rateHigh =
      HeaderField(header, services, HEADER_RATE_HIGH_POSITION, CallSite::TAKE_RATE_HIGH_FIELD,
                  CallSite::CONVERT_RATE_HIGH);
  // The high half must be tested too: 96000 Hz is 1 * 65536 + 30464, and its low half alone would
  // pass as 30464 Hz.
  if (rateHigh != 0 || state.sampleRate == 0) {
    RefuseFile(services, "Error - file does not use a sample rate from 1 to 65535 Hz");
  }
  // A data chunk of size 0 still counts as holding data here; only a missing one is refused.
  if (!layout.holdsData) {
    RefuseFile(services, "Error - file holds no sample data");
  }
  state.dataStart = std::move(layout.dataStart);
  state.dataBytesLeft = layout.dataBytes;
}

}  // namespace wavfeed::player
