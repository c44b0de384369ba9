#pragma once

#include <functional>
#include <string>
#include <vector>

namespace wavfeed {

enum class CommandKind {
  PLAY,          // the command tail names the file, or is empty and the program asks for it
  HELP,          // --help or -h
  VERSION,       // --version
  LIST_DEVICES,  // --list-devices
  USAGE_ERROR,   // nothing is opened or created; the sentence says why
};

// A driver setting given as an option: the variable it sets, and the value.
struct SettingValue {
  std::string variable;
  std::string value;

  bool operator==(const SettingValue&) const = default;
};

struct Command {
  CommandKind kind = CommandKind::PLAY;
  std::string usageError;
  // The settings the options give, in the order typed; a later one wins over an earlier one.
  std::vector<SettingValue> settings;
  // The command line the program takes its file's name from: the program's name, then the
  // arguments that are neither options nor their values, without the "--" that ended the
  // options; the last element is nullptr, as in main's argv.
  std::vector<char*> argv;
  // The file's name is "-": the file comes on standard input.
  bool readsStandardInput = false;

  int Argc() const { return static_cast<int>(argv.size()) - 1; }
};

// Whether path names something that exists.
using ExistenceTest = std::function<bool(const std::string& path)>;

// What the command line asks for. Before the first "--", each driver setting's option
// ("--pace=lockstep", "--pace lockstep", "-d NAME", "--no-driver": SettingTable) is taken out,
// wherever it stands; its value is checked only where the driver reads it, so that a malformed
// one is refused with the same line as in its variable. A next argument that is one of the
// program's options is the value left out, a usage error; such a value is glued on with "=".
// --help,
// --version and --list-devices stand alone: with any other argument they are a usage error that
// names it. The first "--" ends the options: it is dropped, and no argument after it is an option,
// so "wavfeed -- -x.wav" plays -x.wav. One remaining argument is the file's name, after its leading
// blanks; "-" is standard input. Any other argument that begins with "-" before the "--" is an
// unknown option, so that a typing slip never creates a file of that name (a short option's value
// is never glued to it: "-odd.wav" is refused, not a capture to "dd.wav"). Several arguments are
// one name only when their blank-joined text names an existing file ("my song.wav" typed without
// quotes); else they are refused, since one file is played per run.
Command ReadCommandLine(int argc, char** argv, const ExistenceTest& exists);

// Sets each setting's variable in the process's environment, where the driver reads it as it
// loads, over any value the variable had.
void PutSettingsInEnvironment(const std::vector<SettingValue>& settings);

}  // namespace wavfeed
