/*
 * Checks which terminal type names are taken to accept escape sequences.
 */
#include "host/terminal/escape_sequences.h"

#include <gtest/gtest.h>

namespace wavfeed::host::terminal {
namespace {

TEST(EscapeSequencesTest, OnlyATerminalTypeThatIsSetAndNotDumbTakesThem) {
  struct TypeCase {
    const char* termName;
    bool takesThem;
  };
  // An unset name and an empty one both count as no terminal. "dumb" must match as a whole name:
  // "dumb-emacs-ansi" merely begins with it and is accepted.
  const TypeCase cases[] = {
      {nullptr, false},        {"", false},     {"dumb", false},           {"xterm-256color", true},
      {"tmux-256color", true}, {"linux", true}, {"dumb-emacs-ansi", true},
  };
  for (const auto& [termName, takesThem] : cases) {
    EXPECT_EQ(TakesEscapeSequences(termName), takesThem) << (termName ? termName : "(unset)");
  }
}

}  // namespace
}  // namespace wavfeed::host::terminal
