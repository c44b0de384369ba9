#pragma once

namespace wavfeed::host::text {

// How many cells a terminal gives a code point, as the C library's UTF-8 character tables say
// (C.UTF-8, whatever locale the user runs under): 1 or 2 for a printable character, 0 for one
// that takes no cell of its own (combining marks, zero-width and format characters such as the
// direction overrides), -1 for one that is not printable (control codes, unassigned points).
// When the tables are not available every code point counts as not printable.
int CharacterCells(char32_t codePoint);

}  // namespace wavfeed::host::text
