#pragma once

#include <string>
#include <string_view>

namespace wavfeed::host::text {

// Text from outside (a name, a setting's value) as it can stand in one line of a message on a
// terminal: printable ASCII and well-formed UTF-8 characters that take a cell or two stay as
// they are; every other byte (controls, C1 controls, direction overrides, bytes that are not
// UTF-8) is shown as \xNN, so that none can move the cursor, recolour or reorder the line.
std::string PrintableText(std::string_view text);

}  // namespace wavfeed::host::text
