/*
 * Runs playback once as a fixed sequence over one local PlayerState, each step leaving there what
 * later steps read. A run-time error inside At ends the program, so later steps don't run on a
 * failed result.
 */
#include "player/main_sequence.h"

#include "player/header_check.h"
#include "player/player_state.h"
#include "player/streaming.h"
#include "runtime/console/text_forms.h"

namespace wavfeed::player {
namespace {

void TakeFileName(PlayerState& state, runtime::Console& console) {
  state.fileName = console.CommandTail();
  // A tail of blanks alone is already empty here, so it prompts too; an empty answer goes on to
  // the open unchanged.
  if (runtime::StringsEqual(state.fileName, "")) {
    console.PromptedLineInput("Please enter file name: ");
    state.fileName = console.TakeTextItem();
  }
}

}  // namespace

void RunMainSequence(PlayerServices& services) {
  PlayerState state;
  runtime::Console& console = services.console;

  TakeFileName(state, console);
  console.LineEnd();
  console.PrintText("Playing file: ");
  console.PrintText(state.fileName);
  console.LineEnd();

  QueryDriverStatus(state, services);
  services.At(CallSite::OPEN_SAMPLE_FILE,
              [&] { services.files.OpenBinary(state.fileName, SAMPLE_FILE_NUMBER); });
  QueryDriverBuffers(state, services);
  // chunk holds the header only until streaming overwrites it with sample data.
  state.chunk = services.At(CallSite::READ_HEADER, [&] {
    return services.files.ReadBytes(SAMPLE_FILE_NUMBER, WAV_HEADER_SIZE);
  });
  CheckSampleHeader(state, services);
  StreamSampleData(state, services);
}

}  // namespace wavfeed::player
