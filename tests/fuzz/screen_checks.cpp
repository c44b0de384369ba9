/*
 * Holds a screen to its promises both while it is being written and once it is at rest, throwing
 * at the first one broken. CheckingSink stands between the screen and a drawing such as
 * MakeDrawing gives: a reported cell passes RequireWrittenCell before the drawing hears of it.
 * RequireWholeScreen puts the full grid through the same cell test and adds the check from a wide
 * glyph to its right cell. Rows and columns count from 1.
 */
#include "fuzz/screen_checks.h"

#include <string>

#include "fuzz/fuzz_checks.h"
#include "fuzz/terminal_output_check.h"
#include "host/text/character_cells.h"
#include "host/text/utf8.h"
#include "runtime/console/line_stream.h"
#include "runtime/console/terminal_drawing.h"

namespace wavfeed::fuzz {
namespace {

using runtime::CellContent;
using runtime::TextScreen;

int CellsOf(const std::string& shown) {
  return host::text::CharacterCells(host::text::DecodeUtf8(shown));
}

}  // namespace

void RequireCursorOnScreen(const TextScreen& screen) {
  Require(screen.cursorRow() >= 1 && screen.cursorRow() <= screen.rows() &&
              screen.cursorColumn() >= 1 && screen.cursorColumn() <= screen.columns(),
          "the cursor stays on the screen");
  // Applies only while a scroll is pending: on 25 rows the cursor must then be at row 25, column
  // 1.
  Require(!screen.scrollPending() ||
              (screen.cursorRow() == screen.rows() && screen.cursorColumn() == 1),
          "while a scroll is held back the cursor stands at column 1 of the bottom row");
}

void RequireWrittenCell(const TextScreen& screen, int row, int column) {
  const runtime::ScreenCell& cell = screen.Cell(row, column);
  if (cell.content == CellContent::GLYPH) {
    Require(cell.attribute == runtime::TEXT_ATTRIBUTE, "a written cell has the text attribute");
    Require(!cell.shown.empty(), "a glyph shows something");
    RequireSafeLineOutput(cell.shown);
    Require(
        cell.shown.size() == 1 || host::text::Utf8SequenceLength(cell.shown) == cell.shown.size(),
        "a cell holds one character");
  } else if (cell.content == CellContent::WIDE_RIGHT) {
    // The column test comes first, so that a right cell in column 1 fails here without column 0
    // being read.
    Require(column > 1 && screen.Cell(row, column - 1).content == CellContent::GLYPH &&
                CellsOf(screen.Cell(row, column - 1).shown) == 2,
            "the right cell of a wide glyph stands behind its left cell");
  }
}

void RequireWholeScreen(const TextScreen& screen) {
  for (int row = 1; row <= screen.rows(); ++row) {
    for (int column = 1; column <= screen.columns(); ++column) {
      RequireWrittenCell(screen, row, column);
      const runtime::ScreenCell& cell = screen.Cell(row, column);
      // RequireWrittenCell looks only from a right cell back to its glyph; this looks forward, so
      // neither half can stand alone. On 80 columns a wide glyph in column 80 fails before column
      // 81 is read.
      if (cell.content == CellContent::GLYPH && CellsOf(cell.shown) == 2) {
        Require(column < screen.columns() &&
                    screen.Cell(row, column + 1).content == CellContent::WIDE_RIGHT,
                "a wide glyph keeps its right cell");
      }
    }
  }
}

std::unique_ptr<runtime::ScreenSink> MakeDrawing(bool onTerminal, int fd) {
  if (onTerminal) {
    return std::make_unique<runtime::TerminalDrawing>(fd);
  }
  return std::make_unique<runtime::LineStream>(fd);
}

void CheckingSink::CellChanged(const TextScreen& screen, int row, int column) {
  // The bounds must hold before RequireWrittenCell reads the cell, and a throw from either keeps
  // the change from the drawing.
  Require(row >= 1 && row <= screen.rows() && column >= 1 && column <= screen.columns(),
          "no cell outside the screen is written");
  RequireWrittenCell(screen, row, column);
  drawing_->CellChanged(screen, row, column);
}

void CheckingSink::RowLeft(const TextScreen& screen, int row) {
  Require(row >= 1 && row <= screen.rows(), "the row the cursor leaves is on the screen");
  drawing_->RowLeft(screen, row);
}

}  // namespace wavfeed::fuzz
