#include "player/header_check.h"

#include "runtime/files/program_end.h"
#include "runtime/files/text_services.h"

namespace wavfeed::player {
namespace {

std::int16_t HeaderField(const PlayerState& state, PlayerServices& services,
                         std::int16_t position, CallSite takeSite, CallSite convertSite) {
  const runtime::ByteString field =
      services.At(takeSite, [&] { return runtime::Substring(state.chunk, position, 2); });
  return services.At(convertSite, [&] { return runtime::BytesToInt16(field, 1); });
}

[[noreturn]] void RefuseFile(PlayerServices& services, const char* message) {
  services.console.PrintText(message);
  services.console.LineEnd();
  runtime::EndProgram(runtime::EXIT_REFUSED_FILE);
}

}  // namespace

void CheckSampleHeader(PlayerState& state, PlayerServices& services) {
  state.sampleRate = HeaderField(state, services, HEADER_RATE_POSITION, CallSite::TAKE_RATE_FIELD,
                                 CallSite::CONVERT_RATE);
  if (HeaderField(state, services, HEADER_CHANNELS_POSITION, CallSite::TAKE_CHANNELS_FIELD,
                  CallSite::CONVERT_CHANNELS) != REQUIRED_CHANNELS) {
    RefuseFile(services, "Error - file does not use two channels");
  }
  if (HeaderField(state, services, HEADER_BITS_POSITION, CallSite::TAKE_BITS_FIELD,
                  CallSite::CONVERT_BITS) != REQUIRED_BITS_PER_SAMPLE) {
    RefuseFile(services, "Error - file does not use 16 bit samples");
  }
}

}  // namespace wavfeed::player
