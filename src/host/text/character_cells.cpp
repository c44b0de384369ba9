#include "host/text/character_cells.h"

#include <locale.h>
#include <wchar.h>

namespace wavfeed::host::text {

int CharacterCells(char32_t codePoint) {
  // The tables are switched in for this one call only: the rest of the program keeps the
  // locale it has, and another thread is not affected.
  static const locale_t utf8Tables = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t{});
  if (utf8Tables == locale_t{}) {
    return -1;
  }
  const locale_t previous = uselocale(utf8Tables);
  const int cells = wcwidth(static_cast<wchar_t>(codePoint));
  uselocale(previous);
  return cells;
}

}  // namespace wavfeed::host::text
