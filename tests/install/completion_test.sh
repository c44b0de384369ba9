#!/usr/bin/env bash
# The bash completion, sourced as bash-completion sources it, on a folder of real files: the
# words it offers for what was typed so far. The devices it offers are those the program lists,
# here ALSA's from a configuration of the test's own, with no PulseAudio server to answer.
# Usage: completion_test.sh COMPLETION_FILE PROGRAM
set -euo pipefail
source "$(dirname "$0")/checks.sh"
completion=$(realpath "$1")
program=$(realpath "$2")

folder=$(mktemp -d)
trap 'rm -rf "$folder"' EXIT
mkdir -p "$folder/bin" "$folder/home" "$folder/songs"
ln -s "$program" "$folder/bin/wavfeed"
export PATH="$folder/bin:$PATH" HOME="$folder/home" PULSE_SERVER="unix:$folder/no-server"
cat >"$HOME/.asoundrc" <<'END'
pcm.wavfeedone { type null hint { show on description "The first test device" } }
pcm.wavfeedtwo { type null hint { show on description "The second test device" } }
END
cd "$folder/songs"
mkdir -p sub/deeper tunes.wav
touch -- a.wav B.WAV c.txt 'my song.wav' sub/d.Wav sub/e.mp3 -x.wav
source "$completion"

# ExpectOffersFor 'OFFER|OFFER...' LINE WORD... : the offers, sorted, for the last word being
# typed, the line split into those words as bash splits it.
ExpectOffersFor() {
  local expected=$1 line=$2
  shift 2
  COMP_WORDS=(wavfeed "$@")
  COMP_CWORD=$#
  COMP_LINE=$line
  COMP_POINT=${#COMP_LINE}
  _wavfeed
  local offers
  offers=$(printf '%s\n' "${COMPREPLY[@]}" | LC_ALL=C sort | paste -sd '|')
  ExpectEqual "$line<Tab>" "$offers" "$expected"
}

# ExpectOffers 'OFFER|OFFER...' WORD... : the same for words with blanks between them.
ExpectOffers() {
  local expected=$1
  shift
  local words=(wavfeed "$@")
  ExpectOffersFor "$expected" "${words[*]}" "$@"
}

ExpectOffers '-x.wav|B.WAV|a.wav|my song.wav|sub|tunes.wav' ''
ExpectOffers 'B.WAV' 'B'
ExpectOffers 'my song.wav' 'my'
ExpectOffers '' 'c'
ExpectOffers 'sub/d.Wav|sub/deeper' 'sub/'
# Every long option of --help, and only those.
options=$("$program" --help | grep -Eo '^ +(-[a-z], )?--[a-z-]+' | grep -Eo -- '--[a-z-]+' |
  LC_ALL=C sort | paste -sd '|')
[[ $options == *--list-devices*--output* ]] || Fail "--help lists no options: $options"
ExpectOffers "$options" '-'
ExpectOffers '--output' '--o'
ExpectOffers '--pace' a.wav '--pa'
# The options' values, as the next word, after "=", and after "=" as bash splits it.
# The outputs are those the program's refusal of an output names, and the WAV files.
refusal=$(wavfeed --output=nowhere </dev/null 2>&1 || true)
outputs=$(sed -n 's/.*: use \(.*\), or a path ending in .wav$/\1/p' <<<"$refusal" | tr -d ' ' | tr ',' '\n')
[[ -n $outputs ]] || Fail "no outputs named in: $refusal"
ExpectOffers "$({ printf '%s\n' "$outputs" -x.wav B.WAV a.wav 'my song.wav' sub tunes.wav; } |
  LC_ALL=C sort | paste -sd '|')" -o ''
ExpectOffers 'device' -o 'd'
ExpectOffers 'a.wav|alsa' --output 'a'
ExpectOffers '--output=null' '--output=n'
ExpectOffersFor 'null' 'wavfeed --output=n' --output = n
ExpectOffers 'wavfeedone|wavfeedtwo' --device 'wavfeed'
ExpectOffers 'wavfeedone' -d 'wavfeedo'
ExpectOffers '--device=wavfeedtwo' '--device=wavfeedt'
ExpectOffersFor 'wavfeedtwo' 'wavfeed --device=wavfeedt' --device = wavfeedt
ExpectOffers 'lockstep' --pace 'l'
# Right behind the "=", bash's word is the "=" alone, while readline replaces only the empty
# text after it.
ExpectOffersFor 'lockstep|realtime' 'wavfeed --pace=' --pace =
ExpectOffers '--pace=realtime' a.wav '--pace=r'
# The file, behind options and their values.
ExpectOffers 'B.WAV' -o null 'B'
ExpectOffers 'B.WAV' -d wavfeedone --pace=lockstep 'B'
ExpectOffers '' --list-devices ''
ExpectOffers '--version' '--v'
ExpectOffers '' a.wav ''
ExpectOffers '' --help ''
ExpectOffers '-x.wav' -- '-'
ExpectOffers '-x.wav|B.WAV|a.wav|my song.wav|sub|tunes.wav' -- ''
ExpectOffers '' -- a.wav ''
[[ $(complete -p wavfeed) == "complete -o filenames -F _wavfeed wavfeed" ]] ||
  Fail "registered as: $(complete -p wavfeed)"
Finish
