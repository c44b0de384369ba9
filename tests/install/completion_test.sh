#!/usr/bin/env bash
# The bash completion, sourced as bash-completion sources it, on a folder of real files: the
# words it offers for what was typed so far.
# Usage: completion_test.sh COMPLETION_FILE
set -euo pipefail
source "$(dirname "$0")/checks.sh"
completion=$(realpath "$1")

folder=$(mktemp -d)
trap 'rm -rf "$folder"' EXIT
cd "$folder"
mkdir -p sub/deeper tunes.wav
touch -- a.wav B.WAV c.txt 'my song.wav' sub/d.Wav sub/e.mp3 -x.wav
source "$completion"

# ExpectOffers 'OFFER|OFFER...' WORD... : the offers, sorted, for the last word being typed.
ExpectOffers() {
  local expected=$1
  shift
  COMP_WORDS=(wavfeed "$@")
  COMP_CWORD=$#
  COMP_LINE="${COMP_WORDS[*]}"
  COMP_POINT=${#COMP_LINE}
  _wavfeed
  local offers
  offers=$(printf '%s\n' "${COMPREPLY[@]}" | LC_ALL=C sort | paste -sd '|')
  ExpectEqual "wavfeed $*<Tab>" "$offers" "$expected"
}

ExpectOffers '-x.wav|B.WAV|a.wav|my song.wav|sub|tunes.wav' ''
ExpectOffers 'B.WAV' 'B'
ExpectOffers 'my song.wav' 'my'
ExpectOffers '' 'c'
ExpectOffers 'sub/d.Wav|sub/deeper' 'sub/'
ExpectOffers '--help|--version' '-'
ExpectOffers '--version' '--v'
ExpectOffers '' a.wav ''
ExpectOffers '' --help ''
ExpectOffers '-x.wav' -- '-'
ExpectOffers '-x.wav|B.WAV|a.wav|my song.wav|sub|tunes.wav' -- ''
ExpectOffers '' -- a.wav ''
[[ $(complete -p wavfeed) == "complete -o filenames -F _wavfeed wavfeed" ]] ||
  Fail "registered as: $(complete -p wavfeed)"
Finish
