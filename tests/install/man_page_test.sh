#!/usr/bin/env bash
# The manual page as man renders it: no warning from the formatter, its sections in order, this
# version in its footer, and the same WAVFEED_ settings as the README's table of settings and
# every exit status of the README's table of ends, so the page and the README cannot drift; the
# settings are also those the program itself lists in --help, from its table of settings.
# Usage: man_page_test.sh MAN_PAGE README VERSION PROGRAM
set -euo pipefail
source "$(dirname "$0")/checks.sh"
page=$1 readme=$2 version=$3 program=$4

warnings=$(mktemp)
trap 'rm -f "$warnings"' EXIT
rendered=$(MANWIDTH=100 MAN_KEEP_FORMATTING= man --warnings -l "$page" 2>"$warnings") ||
  Fail "man cannot render $page"
[[ ! -s $warnings ]] || Fail "the formatter warns: $(cat "$warnings")"

# Section headings are the lines that start in the first column, in capitals.
headings=$({ grep -E '^[A-Z][A-Z ]+$' <<<"$rendered" || true; } | paste -sd '|')
ExpectEqual "sections" "$headings" \
  "NAME|SYNOPSIS|DESCRIPTION|THE SCREEN|KEYS|ENVIRONMENT|EXIT STATUS|FILES|EXAMPLES|SEE ALSO"
grep -q "^wavfeed $version " <<<"$rendered" || Fail "the footer does not name wavfeed $version"

# Section TITLE: the rendered text from that heading to the next.
Section() {
  awk -v title="$1" '/^[A-Z][A-Z ]+$/ { inside = ($0 == title); next } inside' <<<"$rendered"
}

# Column NAME: the cells of that column in each README table whose header row names it.
Column() {
  awk -F '|' -v name="$1" '
    !/^\|/ { in_table = 0; next }
    !in_table {
      in_table = 1
      column = 0
      for (i = 2; i < NF; i++) if ($i ~ "^ *" name " *$") column = i
      next
    }
    column && !/^\|[-| ]+\|$/ { print $column }' "$readme"
}

# Words WORD_PATTERN: the distinct words of standard input that match, sorted, on one line.
Words() {
  { grep -Eo "$1" || true; } | tr -d ' ' | LC_ALL=C sort -u | paste -sd ' '
}

readme_settings=$(Column Variable | Words 'WAVFEED_[A-Z_]+')
page_settings=$(Section ENVIRONMENT | Words 'WAVFEED_[A-Z_]+')
[[ -n $readme_settings ]] || Fail "no WAVFEED_ setting found in the README's table of settings"
ExpectEqual "WAVFEED_ settings in ENVIRONMENT" "$page_settings" "$readme_settings"
program_settings=$("$program" --help | Words 'WAVFEED_[A-Z_]+')
ExpectEqual "WAVFEED_ settings in the program's --help" "$program_settings" "$readme_settings"
environment=$(Section ENVIRONMENT)
for variable in PULSE_SERVER PULSE_SINK XDG_RUNTIME_DIR TERM; do
  grep -Eq "^ {7}$variable( |\$)" <<<"$environment" || Fail "ENVIRONMENT does not explain $variable"
done

# Every numbered end in the README's table of ends, status 3 and run-time error N are listed.
readme_statuses=$(Column 'Exit status' | Words '^ *[0-9]+ *$')
[[ -n $readme_statuses ]] || Fail "no exit status found in the README's table of ends"
page_statuses=" $(Section 'EXIT STATUS' | Words '^ {7}([0-9]+|N)( |$)') "
for status in $readme_statuses 3 N; do
  [[ $page_statuses == *" $status "* ]] ||
    Fail "EXIT STATUS does not list $status (it lists:$page_statuses)"
done
Finish
