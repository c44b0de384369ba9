#pragma once

#include <functional>
#include <string>
#include <vector>

namespace wavfeed {

enum class CommandKind {
  PLAY,         // the command tail names the file, or is empty and the program asks for it
  HELP,         // --help or -h
  VERSION,      // --version
  USAGE_ERROR,  // nothing is opened or created; the sentence says why
};

struct Command {
  CommandKind kind = CommandKind::PLAY;
  std::string usageError;
  // The command line the program takes its file's name from: the program's name, then the
  // arguments without the "--" that ended the options; the last element is nullptr, as in main's
  // argv.
  std::vector<char*> argv;

  int Argc() const { return static_cast<int>(argv.size()) - 1; }
};

// Whether path names something that exists.
using ExistenceTest = std::function<bool(const std::string& path)>;

// What the command line asks for. The first "--" ends the options: it is dropped, and no
// argument after it is an option, so "wavfeed -- -x.wav" plays -x.wav. One argument is the
// file's name, after its leading blanks; "-" is standard input. Any other argument that begins
// with "-" before the "--" is an unknown option, so that a typing slip never creates a file of
// that name. Several arguments are one name only when their blank-joined text names an existing
// file ("my song.wav" typed without quotes); else they are refused, since one file is played per
// run.
Command ReadCommandLine(int argc, char** argv, const ExistenceTest& exists);

}  // namespace wavfeed
