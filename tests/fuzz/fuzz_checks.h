#pragma once

#include <stdexcept>
#include <string_view>

namespace wavfeed::fuzz {

// Each check runs one parser of outside input on the bytes of one fuzz input and throws
// BrokenInvariant when the parser breaks one of its promises; any other escape (a crash, a
// sanitizer report, an exception the program would not have caught) is a fault as well. The
// checks are deterministic and keep no state between inputs, so a saved input replays the same
// way in the fuzzer and in the regression test.
class BrokenInvariant : public std::logic_error {
 public:
  using std::logic_error::logic_error;
};

inline void Require(bool holds, const char* promise) {
  if (!holds) {
    throw BrokenInvariant(promise);
  }
}

// The Player's header check on arbitrary header bytes.
void CheckHeaderCheck(std::string_view input);
// The terminal's and the byte stream's key decoders on arbitrary key streams, arriving in
// pieces whose sizes the input's first byte picks.
void CheckKeyDecoder(std::string_view input);
// The prompted line input on a key stream decoded as the terminal's, then TakeTextItem.
void CheckLineInput(std::string_view input);
// TakeTextItem, item after item, on an arbitrary typed line.
void CheckTextItem(std::string_view input);
// CommandTail on arbitrary arguments, separated by 0 bytes in the input.
void CheckCommandTail(std::string_view input);
// The screen model and its drawing under arbitrary writes, line ends, erasures and resizes.
void CheckScreenModel(std::string_view input);

}  // namespace wavfeed::fuzz
