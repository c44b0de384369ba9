#include "fuzz/terminal_output_check.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <stdexcept>

#include "fuzz/fuzz_checks.h"
#include "host/text/character_cells.h"
#include "host/text/utf8.h"

namespace wavfeed::fuzz {
namespace {

constexpr char ESC = '\x1b';

// Characters that take no cell or change how the text around them is ordered or joined: zero
// width marks, the direction marks, embeddings, overrides and isolates, the byte order mark.
bool TurnsOrHides(char32_t codePoint) {
  return codePoint == 0x061C || (codePoint >= 0x200B && codePoint <= 0x200F) ||
         (codePoint >= 0x202A && codePoint <= 0x202E) ||
         (codePoint >= 0x2060 && codePoint <= 0x2069) || codePoint == 0xFEFF;
}

// The printable character at the start of bytes and its length; throws for anything else.
std::size_t ShownCharacter(std::string_view bytes) {
  const auto first = static_cast<unsigned char>(bytes[0]);
  if (first < 0x80) {
    Require(first >= 0x20 && first != 0x7F, "no control code reaches the terminal raw");
    return 1;
  }
  const std::size_t length = host::text::Utf8SequenceLength(bytes);
  Require(length > 0, "every byte above ASCII is part of well-formed UTF-8");
  const char32_t codePoint = host::text::DecodeUtf8(bytes.substr(0, length));
  Require(codePoint > 0x9F, "no C1 control code reaches the terminal");
  Require(!TurnsOrHides(codePoint), "no character hides or reorders the text around it");
  const int cells = host::text::CharacterCells(codePoint);
  Require(cells == 1 || cells == 2, "every character sent takes one or two cells");
  return length;
}

// The decimal number at the start of bytes, and how many digits it had.
std::size_t Number(std::string_view bytes, int& value) {
  std::size_t digits = 0;
  value = 0;
  while (digits < bytes.size() && digits < 4 && bytes[digits] >= '0' && bytes[digits] <= '9') {
    value = value * 10 + (bytes[digits] - '0');
    ++digits;
  }
  Require(digits > 0, "a cursor move names its row and column");
  return digits;
}

// The length of the program's own control sequence at the start of bytes (which starts with ESC).
std::size_t OwnSequence(std::string_view bytes, int rows, int columns) {
  for (const std::string_view fixed : {"\x1b[?25l", "\x1b[?25h", "\x1b[0m", "\x1b[2K"}) {
    if (bytes.starts_with(fixed)) {
      return fixed.size();
    }
  }
  Require(bytes.starts_with("\x1b["), "every control sequence is one of the program's own");
  int row = 0;
  int column = 0;
  std::size_t at = 2 + Number(bytes.substr(2), row);
  Require(at < bytes.size() && bytes[at] == ';', "a cursor move is ESC [ row ; column H");
  at += 1 + Number(bytes.substr(at + 1), column);
  Require(at < bytes.size() && bytes[at] == 'H', "a cursor move is ESC [ row ; column H");
  Require(row >= 1 && row <= rows && column >= 1 && column <= columns,
          "the cursor moves only inside the screen");
  return at + 1;
}

}  // namespace

void RequireSafeTerminalOutput(std::string_view bytes, int rows, int columns) {
  while (!bytes.empty()) {
    std::size_t length = 1;
    if (bytes[0] == ESC) {
      length = OwnSequence(bytes, rows, columns);
    } else if (bytes[0] != '\n') {
      length = ShownCharacter(bytes);
    }
    bytes.remove_prefix(length);
  }
}

void RequireSafeLineOutput(std::string_view bytes) {
  while (!bytes.empty()) {
    bytes.remove_prefix(bytes[0] == '\n' ? 1 : ShownCharacter(bytes));
  }
}

OutputCapture::OutputCapture() : fd_(memfd_create("fuzz-output", MFD_CLOEXEC)) {
  if (fd_ < 0) {
    throw std::runtime_error("memfd_create failed");
  }
}

void OutputCapture::Reset() {
  if (ftruncate(fd_, 0) != 0 || lseek(fd_, 0, SEEK_SET) != 0) {
    throw std::runtime_error("cannot empty the output file");
  }
  readUpTo_ = 0;
}

std::string OutputCapture::TakeNewBytes() {
  const off_t end = lseek(fd_, 0, SEEK_CUR);
  std::string bytes(static_cast<std::size_t>(end - readUpTo_), '\0');
  if (pread(fd_, bytes.data(), bytes.size(), readUpTo_) != static_cast<ssize_t>(bytes.size())) {
    throw std::runtime_error("cannot read the output back");
  }
  readUpTo_ = end;
  return bytes;
}

}  // namespace wavfeed::fuzz
