#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "runtime/byte_string.h"

namespace wavfeed::runtime {

// The program's one console: a text screen of cells kept by the program itself, drawn on the
// terminal (or written as a stream of lines when standard output is not a terminal), and the
// keyboard it reads its one typed line from. Output goes into cells at the console's own cursor:
// wrapping, the held-back scroll at the bottom-right cell, scrolling and line ends are all made
// by the console, never left to the terminal.
//
// Every call runs on the program's thread. PrintText, PrintNumber and the key wait of
// PromptedLineInput act on a pending break request by ending the program (ActOnBreakRequest);
// nothing else of the console tests it.
class Console {
 public:
  virtual ~Console() = default;

  // The command line after the program's name, arguments joined by single blanks, with its
  // leading blanks (0x20 only) removed and every other byte unchanged.
  virtual ByteString CommandTail() const = 0;

  // Writes the prompt unchanged, shows the text cursor, reads one edited line of at most 255
  // bytes until Enter, hides the cursor and ends the line.
  virtual void PromptedLineInput(const ByteString& prompt) = 0;

  // The next text item of the typed line (blank skipping, quotes, the comma rule).
  virtual ByteString TakeTextItem() = 0;

  // A text item: moved to a fresh row first when it would not fit the rest of the row but
  // fits a whole row.
  virtual void PrintText(const ByteString& text) = 0;

  // A number item: sign position, digits, one blank; the same fresh-row rule as PrintText.
  virtual void PrintNumber(std::int32_t value) = 0;

  virtual void LineEnd() = 0;

  // The screen writer under every output: glyphs at the cursor, wrap, held-back scroll, scroll.
  virtual void WriteAtCursor(const ByteString& text) = 0;

  // Whether the last output left the cursor at the start of a row.
  virtual bool CursorAtRowStart() const = 0;

  // What went wrong with the screen, when a write of it failed (a full disk, a pipe whose
  // reader has gone, a terminal hung up): "screen output failed: " and the system's reason, for
  // the program's line on standard error. Nothing when every write went out. After the first
  // failure the console writes nothing more to the screen and goes on as before otherwise.
  virtual std::optional<std::string> ScreenFailure() const = 0;

  // Puts the terminal back as it was found: modes, cursor visibility, attributes. Safe to call
  // more than once; the console writes nothing after it.
  virtual void Restore() = 0;
};

// Opens the console on this process's standard input and output. argv is the command line as
// main received it; argv[0] is the program's name and not part of the command tail.
std::unique_ptr<Console> OpenConsole(int argc, char** argv);

}  // namespace wavfeed::runtime
