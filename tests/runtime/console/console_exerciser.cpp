// A small program on the console for the tests that run it on a real terminal or on pipes. Like
// the player it takes a name from the command tail, or from the one prompted line when the tail
// is empty, and shows an empty row and "Playing file: " with the name. Then it does what the
// environment variable CONSOLE_EXERCISE asks:
//   (not set)  nothing more;
//   numbers    "Next buffer numbers: " and then the digits 1 and 2 as text items, one every
//              10 ms, forever, so that a break request is seen at a print;
//   pause      three seconds without a test point, then "done": a break request waits.
// It ends as the program does: the console put back, then the break request's signal or
// exit status 0.

#include <pthread.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "host/process/program_end.h"
#include "host/terminal/terminal_signals.h"
#include "runtime/console/console.h"
#include "runtime/ends/program_end.h"

namespace {

using namespace wavfeed::runtime;

std::string Exercise() {
  const char* exercise = std::getenv("CONSOLE_EXERCISE");
  return exercise == nullptr ? "" : exercise;
}

void Run(Console& console) {
  ByteString name = console.CommandTail();
  if (name.empty()) {
    console.PromptedLineInput("Please enter file name: ");
    name = console.TakeTextItem();
  }
  console.LineEnd();
  console.PrintText("Playing file: ");
  console.PrintText(name);
  console.LineEnd();

  const std::string exercise = Exercise();
  if (exercise == "numbers") {
    console.PrintText("Next buffer numbers: ");
    for (int turn = 0;; ++turn) {
      console.PrintText(turn % 2 == 0 ? "1" : "2");
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  } else if (exercise == "pause") {
    std::this_thread::sleep_for(std::chrono::seconds(3));
    console.PrintText("done");
  }
}

}  // namespace

int main(int argc, char** argv) {
  auto console = OpenConsole(argc, argv);
  wavfeed::host::ProgramEnd end;
  try {
    Run(*console);
  } catch (const wavfeed::host::ProgramEnd& programEnd) {
    end = programEnd;
  }
  console->Restore();
  const int signalNumber = end.signalNumber != 0
                               ? end.signalNumber
                               : wavfeed::runtime::EndForBreakRequest().signalNumber;
  if (signalNumber != 0) {
    wavfeed::host::terminal::EndProcessBySignal(signalNumber);
  }
  return end.exitStatus;
}
