// CommandTail on arbitrary command lines: the input's 0 bytes separate the arguments (an
// argument cannot hold one).

#include <string>
#include <vector>

#include "fuzz/fuzz_checks.h"
#include "runtime/console/command_tail.h"

namespace wavfeed::fuzz {

void CheckCommandTail(std::string_view input) {
  std::vector<std::string> arguments{"wavfeed"};
  std::string joined;
  // An end equal to the input's size still gives an argument, so an empty input makes one empty
  // argument and "a" with a 0 byte behind it makes "a" and an empty one.
  for (std::size_t start = 0; start <= input.size();) {
    const std::size_t end = std::min(input.find('\0', start), input.size());
    arguments.emplace_back(input.substr(start, end - start));
    // The program's name is left out and the first argument gets no blank; an empty one between
    // "a" and "b" leaves two blanks.
    joined += (arguments.size() > 2 ? " " : "") + arguments.back();
    start = end + 1;
  }
  std::vector<char*> argv;
  for (std::string& argument : arguments) {
    // These pointers reach into the strings of arguments, which must not change until the call is
    // over.
    argv.push_back(argument.data());
  }
  argv.push_back(nullptr);

  const std::string tail = runtime::CommandTail(static_cast<int>(arguments.size()), argv.data());
  const std::size_t firstKept = joined.find_first_not_of(' ');
  Require(tail == (firstKept == std::string::npos ? "" : joined.substr(firstKept)),
          "the tail is the arguments joined by blanks, without its leading blanks");
}

}  // namespace wavfeed::fuzz
