# bash completion for wavfeed: its options and their values (the outputs, the devices that
# wavfeed --list-devices names, the paces), and the WAV files (a .wav ending in any letter case)
# and folders that lead to them. Installed as share/bash-completion/completions/wavfeed, where
# bash-completion loads it the first time wavfeed is completed; or source it from ~/.bashrc.
# The options are those of wavfeed --help, which the install tests hold this list to.

_wavfeed_options='--help --version --list-devices --output --device --pace --buffers --status
  --first --no-driver --report'
# The options that take a value, as the next word or after "=".
_wavfeed_valued='-o --output -d --device --pace --buffers --status --first --report'

# The words of the line up to the cursor as the shell will pass them: bash splits a word at the
# characters of COMP_WORDBREAKS ("--device=hw:0" is four of COMP_WORDS), and a word that follows
# the one before it with no blank between them is joined to it again here.
_wavfeed_words() {
  local line=${COMP_LINE:0:COMP_POINT} i word rest
  _wavfeed_typed=()
  for ((i = 0; i <= COMP_CWORD; i++)); do
    word=${COMP_WORDS[i]}
    rest=${line#"${line%%[![:blank:]]*}"}
    if ((i > 0)) && [[ $rest == "$line" ]]; then
      _wavfeed_typed[-1]+=$word
    else
      _wavfeed_typed+=("$word")
    fi
    line=${rest#"$word"}
  done
}

# The WAV files and the folders beside what is typed.
_wavfeed_files() {
  local -a folders wavFiles
  mapfile -t folders < <(compgen -d -- "$1")
  mapfile -t wavFiles < <(compgen -f -X '!*.[wW][aA][vV]' -- "$1")
  local name
  for name in "${folders[@]}"; do
    printf '%s\n' "$name"
  done
  for name in "${wavFiles[@]}"; do
    [[ -d $name ]] || printf '%s\n' "$name"
  done
}

# The values OPTION takes that begin with what is typed.
_wavfeed_values() {
  local option=$1 typed=$2
  case $option in
    -o | --output)
      compgen -W 'device pipewire pulse alsa null' -- "$typed"
      _wavfeed_files "$typed"
      ;;
    -d | --device)
      # The first word of each device's line: the name --device takes.
      compgen -W "$("${_wavfeed_typed[0]/#\~/$HOME}" --list-devices 2>/dev/null |
        awk '/^  [^ ]/ { print $1 }')" -- "$typed"
      ;;
    --pace) compgen -W 'realtime lockstep' -- "$typed" ;;
    --report) compgen -f -- "$typed" ;;
  esac
}

_wavfeed() {
  COMPREPLY=()
  local -a _wavfeed_typed
  _wavfeed_words
  local count=${#_wavfeed_typed[@]}
  local typed=${_wavfeed_typed[count - 1]}
  # One file is played per run: once a name is typed, nothing more is offered but options. A
  # first -- ends the options: behind it a name beginning with - is a file's.
  local optionsEnded=0 names=0 valueOf='' i word
  for ((i = 1; i < count - 1; i++)); do
    word=${_wavfeed_typed[i]}
    if ((optionsEnded)); then
      names=$((names + 1))
    elif [[ $word == -- ]]; then
      optionsEnded=1
    elif [[ " -h --help --version --list-devices " == *" $word "* ]]; then
      return 0 # these stand alone
    elif [[ " $_wavfeed_valued " == *" $word "* ]]; then
      ((i < count - 2)) || valueOf=$word
      i=$((i + 1))
    elif [[ $word != -?* ]]; then
      names=$((names + 1))
    fi
  done
  local -a offers=()
  if [[ -n $valueOf ]]; then
    mapfile -t offers < <(_wavfeed_values "$valueOf" "$typed")
  elif ((!optionsEnded)) && [[ $typed == --*=* ]]; then
    mapfile -t offers < <(_wavfeed_values "${typed%%=*}" "${typed#*=}")
    offers=("${offers[@]/#/${typed%%=*}=}")
  elif ((!optionsEnded)) && [[ $typed == -* ]]; then
    mapfile -t offers < <(compgen -W "$_wavfeed_options" -- "$typed")
  elif ((names == 0)); then
    mapfile -t offers < <(_wavfeed_files "$typed")
  fi
  # What readline replaces is bash's last word, what was typed before it in the same word
  # staying; but a last word of word-break characters alone ("--pace=" ends in the word "=")
  # stays too, and readline replaces the empty text behind it.
  local last=${COMP_WORDS[COMP_CWORD]}
  local kept=${typed:0:${#typed}-${#last}}
  [[ -n $last && -z ${last//[$COMP_WORDBREAKS]/} ]] && kept=$typed
  local offer
  for offer in "${offers[@]}"; do
    if [[ $offer == "$kept"* ]]; then
      COMPREPLY+=("${offer#"$kept"}")
    fi
  done
  return 0
}
# filenames: readline quotes what needs quoting and puts a slash after a folder's name.
complete -o filenames -F _wavfeed wavfeed
