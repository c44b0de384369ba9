#include "command_line.h"

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <span>
#include <string_view>
#include <variant>

#include "host/audio/resident/setting_table.h"
#include "host/text/printable_text.h"
#include "runtime/console/command_tail.h"

namespace wavfeed {
namespace {

using host::audio::SettingEntry;

constexpr std::string_view STANDARD_INPUT_NAME = "-";
constexpr std::string_view END_OF_OPTIONS = "--";
constexpr const char* HELP_POINTER = " (see wavfeed --help)";

// The options that ask for something other than a run, and so stand alone.
struct LoneOption {
  std::string_view spelling;
  CommandKind kind;
};

constexpr LoneOption LONE_OPTIONS[] = {
    {"--help", CommandKind::HELP},
    {"-h", CommandKind::HELP},
    {"--version", CommandKind::VERSION},
    {"--list-devices", CommandKind::LIST_DEVICES},
};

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
  Command command;
  command.kind = CommandKind::USAGE_ERROR;
  command.usageError = std::move(sentence) + HELP_POINTER;
  return command;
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

const LoneOption* LoneOptionOf(std::string_view argument) {
  const auto found =
      std::find_if(std::begin(LONE_OPTIONS), std::end(LONE_OPTIONS),
                   [argument](const LoneOption& lone) { return lone.spelling == argument; });
  return found != std::end(LONE_OPTIONS) ? found : nullptr;
}

// A setting's option as typed, and the value given with it after "=", if one was.
struct SettingOptionTyped {
  const SettingEntry* entry;
  std::optional<std::string_view> gluedValue;
};

// The setting's long option, as typed before any "=": "--output".
std::string LongOption(const SettingEntry& entry) {
  const std::string_view spelling = entry.option.spelling;
  return "--" + std::string(spelling.substr(0, spelling.find('=')));
}

std::optional<SettingOptionTyped> SettingOptionOf(std::string_view argument,
                                                  std::span<const SettingEntry> options) {
  for (const SettingEntry& entry : options) {
    const std::string longOption = LongOption(entry);
    if (argument == longOption || (entry.option.letter != '\0' && argument.size() == 2 &&
                                   argument[0] == '-' && argument[1] == entry.option.letter)) {
      return SettingOptionTyped{&entry, std::nullopt};
    }
    if (argument.starts_with(longOption + "=")) {
      return SettingOptionTyped{&entry, argument.substr(longOption.size() + 1)};
    }
  }
  return std::nullopt;
}

// Whether argument is one of the program's own options, as typed with or without a value.
bool IsOwnOption(std::string_view argument) {
  return LoneOptionOf(argument) != nullptr ||
         SettingOptionOf(argument, host::audio::SettingTable()).has_value();
}

// The value of the option typed at arguments.argv[*index], taking the next argument before the
// "--" when it is not glued to it (and moving *index past it); or the usage error.
std::variant<std::string, Command> ValueOf(const SettingOptionTyped& typed,
                                           const Arguments& arguments, std::size_t* index) {
  const std::string option = host::text::PrintableText(arguments.argv[*index]);
  if (typed.entry->option.flagValue != nullptr) {
    if (typed.gluedValue) {
      return UsageError("option '" + option.substr(0, option.find('=')) + "' takes no value");
    }
    return std::string(typed.entry->option.flagValue);
  }
  if (typed.gluedValue) {
    return std::string(*typed.gluedValue);
  }
  if (*index + 1 > arguments.optionsEnd) {
    return UsageError("option '" + option + "' needs a value");
  }
  // One of the program's options behind it is the value left out, not a value: "--report
  // --pace=lockstep" must not write a report into a file called "--pace=lockstep". Any other
  // word is the value, "-1" too, so that the variable's own line refuses what it refuses.
  const std::string_view next = arguments.argv[*index + 1];
  if (IsOwnOption(next)) {
    return UsageError("option '" + option + "' needs a value, but '" +
                      host::text::PrintableText(next) +
                      "' is an option; write a value that begins with - as " +
                      LongOption(*typed.entry) + "=VALUE");
  }
  return std::string(arguments.argv[++*index]);
}

// What the arguments left once the options are out ask for, the first optionsEnd of them (from
// argv[1]) typed before the "--".
Command ReadFileArguments(int argc, char** argv, std::size_t optionsEnd,
                          const ExistenceTest& exists) {
  if (argc == 2 && optionsEnd == 1 && IsOption(argv[1])) {
    return UnknownOption(WithoutLeadingBlanks(argv[1]));
  }
  if (argc <= 2) {
    return {};
  }
  const std::string joined = runtime::CommandTail(argc, argv);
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
  const Arguments arguments = WithoutEndOfOptions(argc, argv);
  const std::span<const SettingEntry> options = host::audio::SettingTable();
  const std::size_t count = arguments.argv.size() - 1;
  Arguments rest{{arguments.argv.begin(), arguments.argv.begin() + std::min<std::size_t>(count, 1)},
                 0};
  std::vector<SettingValue> settings;
  const LoneOption* lone = nullptr;
  std::optional<std::string_view> other;  // the first argument besides a lone option
  for (std::size_t i = 1; i < count; ++i) {
    const std::string_view argument = arguments.argv[i];
    const bool beforeEnd = i <= arguments.optionsEnd;
    if (beforeEnd && lone == nullptr && LoneOptionOf(argument) != nullptr) {
      lone = LoneOptionOf(argument);
      continue;
    }
    other = other.value_or(argument);
    if (const auto typed = beforeEnd ? SettingOptionOf(argument, options) : std::nullopt) {
      auto value = ValueOf(*typed, arguments, &i);
      if (auto* refused = std::get_if<Command>(&value)) {
        return std::move(*refused);
      }
      settings.push_back({typed->entry->variable, std::get<std::string>(std::move(value))});
      continue;
    }
    rest.argv.push_back(arguments.argv[i]);
    rest.optionsEnd += beforeEnd ? 1 : 0;
  }
  if (lone != nullptr) {
    if (other) {
      return UsageError(std::string(lone->spelling) + " takes no other argument, but '" +
                        host::text::PrintableText(*other) + "' was given");
    }
    Command command;
    command.kind = lone->kind;
    return command;
  }
  rest.argv.push_back(nullptr);
  Command command = ReadFileArguments(static_cast<int>(rest.argv.size()) - 1, rest.argv.data(),
                                      rest.optionsEnd, exists);
  if (command.kind == CommandKind::PLAY) {
    command.settings = std::move(settings);
    command.readsStandardInput =
        rest.argv.size() == 3 && WithoutLeadingBlanks(rest.argv[1]) == STANDARD_INPUT_NAME;
    command.argv = std::move(rest.argv);
  }
  return command;
}

void PutSettingsInEnvironment(const std::vector<SettingValue>& settings) {
  for (const SettingValue& setting : settings) {
    setenv(setting.variable.c_str(), setting.value.c_str(), 1);
  }
}

}  // namespace wavfeed
