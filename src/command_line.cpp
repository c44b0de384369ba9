/*
 * Sorts the program's arguments into play, help, version or a usage error. ReadCommandLine first
 * rebuilds the argument vector without its first "--", keeping count of the arguments before it;
 * ReadArguments then decides from that count and the shortened vector. The exists callback is
 * asked only when two or more arguments remain.
 */
#include "command_line.h"

#include <algorithm>
#include <string_view>

#include "host/text/printable_text.h"
#include "runtime/console/command_tail.h"

namespace wavfeed {
namespace {

constexpr std::string_view STANDARD_INPUT_NAME = "-";
constexpr std::string_view END_OF_OPTIONS = "--";
constexpr const char* HELP_POINTER = " (see wavfeed --help)";

std::string_view WithoutLeadingBlanks(std::string_view argument) {
  const std::size_t first = argument.find_first_not_of(' ');
  return first == std::string_view::npos ? std::string_view() : argument.substr(first);
}

bool IsOption(std::string_view argument) {
  const std::string_view word = WithoutLeadingBlanks(argument);
  // A lone "-", even after blanks, is no option, and neither is an empty or all-blank argument.
  return word.starts_with('-') && word != STANDARD_INPUT_NAME;
}

Command UsageError(std::string sentence) {
  return {CommandKind::USAGE_ERROR, std::move(sentence) + HELP_POINTER, {}};
}

Command UnknownOption(std::string_view option) {
  return UsageError("unknown option '" + host::text::PrintableText(option) + "'");
}

// The command line without its first "--"; optionsEnd: how many of its arguments came before it.
struct Arguments {
  std::vector<char*> argv;
  std::size_t optionsEnd = 0;
};

Arguments WithoutEndOfOptions(int argc, char** argv) {
  // Taking min(argc, 1) keeps the program's name and copes with an argc of 0. For "wavfeed a --
  // -b" the result is wavfeed, a, -b, nullptr with optionsEnd 1.
  Arguments arguments{{argv, argv + std::min(argc, 1)}, 0};
  bool optionsEnded = false;
  for (int i = 1; i < argc; ++i) {
    if (!optionsEnded && argv[i] == END_OF_OPTIONS) {
      optionsEnded = true;
      continue;
    }
    arguments.argv.push_back(argv[i]);
    if (!optionsEnded) {
      ++arguments.optionsEnd;
    }
  }
  arguments.argv.push_back(nullptr);
  return arguments;
}

// What the arguments ask for, the first optionsEnd of them (from argv[1]) read as options.
Command ReadArguments(int argc, char** argv, std::size_t optionsEnd, const ExistenceTest& exists) {
  if (argc == 2 && optionsEnd == 1) {
    const std::string_view argument = argv[1];
    // Compared with its blanks kept, so " --help" matches neither word and ends as an unknown
    // option.
    if (argument == "--help" || argument == "-h") {
      return {CommandKind::HELP, "", {}};
    }
    if (argument == "--version") {
      return {CommandKind::VERSION, "", {}};
    }
    if (IsOption(argument)) {
      return UnknownOption(WithoutLeadingBlanks(argument));
    }
  }
  if (argc <= 2) {
    return {};
  }
  const std::string joined = runtime::CommandTail(argc, argv);
  // Asked before the option scan, so an existing file whose joined name begins with "-" still
  // plays.
  if (exists(joined)) {
    return {};
  }
  for (std::size_t i = 1; i <= optionsEnd; ++i) {
    if (IsOption(argv[i])) {
      return UnknownOption(WithoutLeadingBlanks(argv[i]));
    }
  }
  return UsageError("one file is played per run, and \"" + host::text::PrintableText(joined) +
                    "\" names none");
}

}  // namespace

Command ReadCommandLine(int argc, char** argv, const ExistenceTest& exists) {
  Arguments arguments = WithoutEndOfOptions(argc, argv);
  Command command = ReadArguments(static_cast<int>(arguments.argv.size()) - 1,
                                  arguments.argv.data(), arguments.optionsEnd, exists);
  // Moved only now, because ReadArguments reads the vector's storage and its results leave argv
  // empty.
  command.argv = std::move(arguments.argv);
  return command;
}

}  // namespace wavfeed
