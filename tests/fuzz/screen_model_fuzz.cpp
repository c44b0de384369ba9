// The screen model driven by arbitrary text, line ends, erasures and terminal resizes at
// arbitrary sizes, drawn on a terminal or written as lines: the cursor stays on the screen, no
// cell outside it is written, every written cell holds one printable glyph (a wide one whole),
// and nothing but the drawing's own control sequences (a cursor move inside the terminal as it
// is then) and printable characters goes out.

#include <string>

#include "fuzz/fuzz_checks.h"
#include "fuzz/fuzz_input.h"
#include "fuzz/screen_checks.h"
#include "fuzz/terminal_output_check.h"
#include "runtime/console/text_screen.h"

namespace wavfeed::fuzz {
namespace {

using runtime::TextScreen;

enum Operation { WRITE, LINE_END, ERASE, RESIZE, TOGGLE_CURSOR, OPERATION_COUNT };

}  // namespace

void CheckScreenModel(std::string_view bytes) {
  static OutputCapture output;
  output.Reset();
  FuzzInput input(bytes);
  const bool onTerminal = (input.TakeByte() & 1) == 0;
  CheckingSink sink(MakeDrawing(onTerminal, output.fd()));
  const runtime::TerminalSize size{input.TakeScreenSize(), input.TakeScreenSize()};
  runtime::TerminalSize display = size;
  const runtime::CursorPosition start{input.TakeByte(), input.TakeByte()};
  TextScreen screen(size, start, sink);

  const auto checkOutput = [&] {
    const std::string sent = output.TakeNewBytes();
    if (onTerminal) {
      RequireSafeTerminalOutput(sent, display.rows, display.columns);
    } else {
      RequireSafeLineOutput(sent);
    }
  };
  while (!input.empty()) {
    switch (input.TakeByte() % OPERATION_COUNT) {
      case WRITE: {
        const std::string text = input.TakeBytes(input.TakeByte());
        const std::size_t glyphs = screen.WriteAtCursor(text);
        Require(glyphs <= text.size() && (glyphs == 0) == text.empty(),
                "every glyph stands for bytes of the text");
        break;
      }
      case LINE_END:
        screen.LineEnd();
        break;
      case ERASE:
        screen.EraseGlyphBeforeCursor();
        break;
      case RESIZE:
        display = {input.TakeScreenSize(), input.TakeScreenSize()};
        screen.Redraw(display);
        break;
      case TOGGLE_CURSOR:
        screen.SetCursorVisible(!screen.cursorVisible());
        break;
    }
    RequireCursorOnScreen(screen);
    screen.Present();
    checkOutput();
  }
  screen.Finish();
  checkOutput();
  RequireWholeScreen(screen);
}

}  // namespace wavfeed::fuzz
