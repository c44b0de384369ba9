#pragma once

#include "runtime/console/input_line.h"
#include "runtime/console/screen_console.h"

namespace wavfeed::runtime {

// The line the console's last prompted input stored, every byte of it, and how far the items
// taken since have read it.
inline const InputLine& TypedLineOf(const ScreenConsole& console) { return console.inputLine_; }

}  // namespace wavfeed::runtime
