#pragma once

#include <string>

namespace wavfeed::host::audio {

// What --list-devices prints: for each sound system, a line with its name, then one line a
// device, indented by two blanks: the name --device takes there, its description and, for the
// default, "(default)"; a system that does not answer has the one line "NAME: no answer (WHY)".
// The names stand in a column of their own, so that a script takes the first word of each
// indented line.
std::string DeviceListing();

}  // namespace wavfeed::host::audio
