# bash completion for wavfeed: its options, and the WAV files (a .wav ending in any letter case)
# and folders that lead to them. Installed as share/bash-completion/completions/wavfeed, where
# bash-completion loads it the first time wavfeed is completed; or source it from ~/.bashrc.

_wavfeed() {
  local current=${COMP_WORDS[COMP_CWORD]}
  COMPREPLY=()
  # One file is played per run, so only the first argument is completed, or the one behind a
  # first --, which ends the options: there a name beginning with - is a file's.
  local optionsEnded=0
  if ((COMP_CWORD == 2)) && [[ ${COMP_WORDS[1]} == -- ]]; then
    optionsEnded=1
  elif ((COMP_CWORD != 1)); then
    return 0
  fi
  if ((!optionsEnded)) && [[ $current == -* ]]; then
    mapfile -t COMPREPLY < <(compgen -W '--help --version' -- "$current")
    return 0
  fi
  local -a folders wavFiles
  mapfile -t folders < <(compgen -d -- "$current")
  mapfile -t wavFiles < <(compgen -f -X '!*.[wW][aA][vV]' -- "$current")
  COMPREPLY=("${folders[@]}")
  local name
  for name in "${wavFiles[@]}"; do
    [[ -d $name ]] || COMPREPLY+=("$name")
  done
}
# filenames: readline quotes what needs quoting and puts a slash after a folder's name.
complete -o filenames -F _wavfeed wavfeed
