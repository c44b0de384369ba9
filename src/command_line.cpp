#include "command_line.h"

#include <string_view>

#include "host/terminal/printable_text.h"
#include "runtime/console/command_tail.h"

namespace wavfeed {
namespace {

constexpr std::string_view STANDARD_INPUT_NAME = "-";
constexpr const char* HELP_POINTER = " (see wavfeed --help)";

std::string_view WithoutLeadingBlanks(std::string_view argument) {
  const std::size_t first = argument.find_first_not_of(' ');
  return first == std::string_view::npos ? std::string_view() : argument.substr(first);
}

bool IsOption(std::string_view argument) {
  const std::string_view word = WithoutLeadingBlanks(argument);
  return word.starts_with('-') && word != STANDARD_INPUT_NAME;
}

Command UsageError(std::string sentence) {
  return {CommandKind::USAGE_ERROR, std::move(sentence) + HELP_POINTER};
}

Command UnknownOption(std::string_view option) {
  return UsageError("unknown option '" + host::terminal::PrintableText(option) + "'");
}

}  // namespace

Command ReadCommandLine(int argc, char** argv, const ExistenceTest& exists) {
  if (argc == 2) {
    const std::string_view argument = argv[1];
    if (argument == "--help" || argument == "-h") {
      return {CommandKind::HELP, ""};
    }
    if (argument == "--version") {
      return {CommandKind::VERSION, ""};
    }
    if (IsOption(argument)) {
      return UnknownOption(WithoutLeadingBlanks(argument));
    }
    return {};
  }
  if (argc < 2) {
    return {};
  }
  const std::string joined = runtime::CommandTail(argc, argv);
  if (exists(joined)) {
    return {};
  }
  for (int i = 1; i < argc; ++i) {
    if (IsOption(argv[i])) {
      return UnknownOption(WithoutLeadingBlanks(argv[i]));
    }
  }
  return UsageError("one file is played per run, and \"" + host::terminal::PrintableText(joined) +
                    "\" names none");
}

}  // namespace wavfeed
