/*
 * Rebuilds the tail from argv, then trims its front.
 */
#include "runtime/console/command_tail.h"

namespace wavfeed::runtime {

ByteString CommandTail(int argc, char** argv) {
  ByteString tail;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) {
      tail += ' ';
    }
    tail += argv[i];
  }
  const std::size_t first = tail.find_first_not_of(' ');
  // npos means empty or all blanks; substr must not get it.
  return first == ByteString::npos ? ByteString() : tail.substr(first);
}

}  // namespace wavfeed::runtime
