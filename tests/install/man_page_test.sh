#!/usr/bin/env bash
# The manual page as man renders it: no warning from the formatter, its sections in order, this
# version in its footer, and the same WAVFEED_ settings as the README's table of settings and
# every exit status of the README's table of ends, so the page and the README cannot drift; the
# settings are also those the program itself lists in --help, from its table of settings, and so
# are the options in OPTIONS and in the README's table.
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
  "NAME|SYNOPSIS|DESCRIPTION|OPTIONS|THE SCREEN|KEYS|ENVIRONMENT|EXIT STATUS|FILES|EXAMPLES|SEE ALSO"
grep -q "^wavfeed $version " <<<"$rendered" || Fail "the footer does not name wavfeed $version"

# Section TITLE: the rendered text from that heading to the next.
Section() {
  awk -v title="$1" '/^[A-Z][A-Z ]+$/ { inside = ($0 == title); next } inside' <<<"$rendered"
}

# Column NAME: the cells of that column in each README table whose header row names it; a "\|"
# in a cell is a "|" of its text.
Column() {
  awk -F '|' -v name="$1" '
    { gsub(/\\\|/, "\001") }
    !/^\|/ { in_table = 0; next }
    !in_table {
      in_table = 1
      column = 0
      for (i = 2; i < NF; i++) if ($i ~ "^ *" name " *$") column = i
      next
    }
    column && !/^\|[-| ]+\|$/ { cell = $column; gsub(/\001/, "|", cell); print cell }' "$readme"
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
# Every option, as --help lists it (mawk has no "{7}": the indents are written out) from the table of settings (its tag, and the variable a
# setting's option sets), is in OPTIONS, in the same order, and each setting's option in the
# README's table of settings.
help_options=$("$program" --help | awk '
  /^  +-/ {
    sub(/^ +/, "")
    tag = $0
    sub(/  .*/, "", tag)
    if (match($0, /  +WAVFEED_[A-Z_]+/)) {
      variable = substr($0, RSTART, RLENGTH)
      sub(/^ +/, "", variable)
      tag = tag " " variable
    }
    print tag
  }' | paste -sd ';')
[[ $help_options == *"--list-devices"* ]] || Fail "--help lists no --list-devices: $help_options"
# An option's tag stands at 7 columns, its text below it at 14.
page_options=$(Section OPTIONS | awk '
  /^              [^ ]/ {
    if (tag != "") print match($0, /WAVFEED_[A-Z_]+/) ? tag " " substr($0, RSTART, RLENGTH) : tag
    tag = ""
    next
  }
  { tag = /^       -/ ? substr($0, 8) : "" }' | paste -sd ';')
ExpectEqual "the options in OPTIONS" "$page_options" "$help_options"
help_setting_options=$(tr ';' '\n' <<<"$help_options" | sed -n 's/ WAVFEED_.*//p' | paste -sd ';')
readme_options=$(Column Option | tr -d '`' | sed -E 's/^ +//; s/ +$//' | paste -sd ';')
ExpectEqual "the options in the README's table of settings" "$readme_options" "$help_setting_options"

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
