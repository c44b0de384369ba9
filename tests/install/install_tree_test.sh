#!/usr/bin/env bash
# `cmake --install` into a fresh prefix: exactly the program, its sound systems' modules, its
# manual page, its completion and its documents, each a copy of its source; bash-completion loads
# the completion from there; and the program runs from PREFIX/bin, its modules found beside it.
# Usage: install_tree_test.sh BUILD_DIR SOURCE_DIR VERSION MODULES_DIR
# (MODULES_DIR: where the sound systems' modules are installed, relative to the prefix)
set -euo pipefail
source "$(dirname "$0")/checks.sh"
build=$1 source=$2 version=$3 modules_dir=$4

prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null

# Each installed file but the program and its sound systems' modules, and what it is a copy of.
copies="\
share/bash-completion/completions/wavfeed $source/completions/wavfeed.bash
share/doc/wavfeed/CHANGELOG.md $source/CHANGELOG.md
share/doc/wavfeed/LICENSE $source/LICENSE
share/doc/wavfeed/README.md $source/README.md
share/doc/wavfeed/error-numbers.md $source/docs/error-numbers.md
share/man/man1/wavfeed.1 $build/docs/wavfeed.1"
installed=$(cd "$prefix" && find . ! -type d | sed 's|^\./||' | LC_ALL=C sort | paste -sd ' ')
modules="$modules_dir/alsa.so $modules_dir/pipewire.so $modules_dir/pulse.so"
ExpectEqual "installed files" "$installed" \
  "bin/wavfeed $modules $(cut -d ' ' -f 1 <<<"$copies" | paste -sd ' ')"
for module in $modules; do
  ExpectEqual "$module's mode" "$(stat -c %a "$prefix/$module")" 644
done
while read -r installed_path source_path; do
  cmp -s "$prefix/$installed_path" "$source_path" ||
    Fail "$installed_path is not a copy of $source_path"
done <<<"$copies"

# bash-completion finds the completion where it was installed, by the command's name.
load='source /usr/share/bash-completion/bash_completion &&
      __load_completion wavfeed && complete -p wavfeed'
loaded=$(BASH_COMPLETION_USER_DIR="$prefix/none" XDG_DATA_DIRS="$prefix/share" \
  bash --norc -c "$load" 2>&1) || true
ExpectEqual "bash-completion's load" "$loaded" "complete -o filenames -F _wavfeed wavfeed"

export PATH="$prefix/bin:/usr/bin:/bin"
ExpectEqual "wavfeed --version" "$(wavfeed --version)" "wavfeed $version"
grep -qw 3 <<<"$(wavfeed --help)" || Fail "wavfeed --help does not mention exit status 3"
# Each sound system answers through its module, found beside the installed program.
listing=$(wavfeed --list-devices 2>&1) || true
grep -q '^ALSA:$' <<<"$listing" || Fail "the installed program lists no ALSA devices: $listing"
grep -q 'module cannot be loaded' <<<"$listing" && Fail "a module of the installed program: $listing"
Finish
