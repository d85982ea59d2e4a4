#!/usr/bin/env bash
# Runs the examples of README.md and docs/*.md as a user would, on an install
# of this build into a temporary prefix, each page in a fresh folder holding a
# copy of samples/:
#   ```console   each "$ command" runs in bash; what it prints (standard output
#                and error, CR LF as LF) must be the lines below it, and it
#                must end with status 0
#   ```c NAME    the block is saved as NAME for the commands after it (and
#   ```cpp NAME  the same for C++)
#   ```sh        build and CI commands, which CI runs itself: every script they
#                name must exist and be executable, every preset be defined
# Every relative link of every page must name a file that exists, and
# docs/README.md must list every page.
#
# examples.sh <build dir> <source dir> <cmake> <C compiler> <extra compile/link flags> [<C++ compiler>]
set -uo pipefail
# A missing peer tool skips (77), or fails under ZL_REQUIRE_PEERS=1 (tools/test.sh).
skip=77
[ "${ZL_REQUIRE_PEERS:-}" = 1 ] && skip=1
build=$1 source=$2 cmake=$3 cc=$(command -v "$4") flags=${5:-} cxx=$(command -v "${6:-c++}")

for tool in convert sox pkg-config; do
  command -v "$tool" >/dev/null || { echo "examples: $tool is not installed; skipped"; exit "$skip"; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/zorlam-examples.XXXXXX")
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

"$cmake" --install "$build" --prefix "$work/prefix" >"$work/install.log" 2>&1 ||
  { cat "$work/install.log" >&2; echo "examples: the install failed" >&2; exit 1; }
prefix=$work/prefix
pc=$(find "$prefix" -name zorlam.pc | head -n1)
# `cc` and `c++` in the examples are the build's C and C++ compilers, with the
# build's sanitizer flags when it has them (a sanitized library links only
# into such programs).
mkdir -p "$work/tools"
printf '#!/bin/sh\nexec %s %s "$@"\n' "$cc" "$flags" >"$work/tools/cc"
printf '#!/bin/sh\nexec %s %s "$@"\n' "$cxx" "$flags" >"$work/tools/c++"
chmod +x "$work/tools/cc" "$work/tools/c++"
export PATH="$work/tools:$prefix/bin:$PATH"
export PKG_CONFIG_PATH=$(dirname "$pc") LD_LIBRARY_PATH="$(dirname "$(dirname "$pc")")"
export NO_COLOR=1 ZL_CLOCK=virtual
unset CLICOLOR_FORCE

presets=$(grep -o '"name": *"[^"]*"' "$source/CMakePresets.json" | sed 's/.*"\([^"]*\)"$/\1/')

# check_sh_line <page> <line>: the scripts and presets a build command names.
check_sh_line() {
  local page=$1 line=${2%%#*} word
  read -r -a words <<<"$line"
  ((${#words[@]})) || return 0
  word=${words[0]}
  if [[ $word == */* && $word != build/* && $word != *'<'* ]]; then
    [ -x "$source/$word" ] || fail "$page: '$word' is not an executable script of the repository"
  fi
  local i
  for ((i = 0; i < ${#words[@]} - 1; ++i)); do
    if [ "${words[i]}" = --preset ]; then
      grep -qx -- "${words[i + 1]}" <<<"$presets" || fail "$page: there is no preset '${words[i + 1]}'"
    fi
  done
}

# run_command <page> <dir> <command> <expected output file>
run_command() {
  local page=$1 dir=$2 command=$3 expected=$4 status=0
  (cd "$dir" && bash -c "$command") >"$work/got" 2>&1 </dev/null || status=$?
  tr -d '\r' <"$work/got" >"$work/got.lf"
  if [ "$status" -ne 0 ]; then
    fail "$page: '$command' ended with status $status:"; cat "$work/got.lf" >&2
  elif ! diff -u "$expected" "$work/got.lf" >"$work/diff"; then
    fail "$page: '$command' printed other lines than the page shows:"; cat "$work/diff" >&2
  fi
}

pages=("$source/README.md" "$source"/docs/*.md)
# A build without libadplug has no music module: the music page's programs
# cannot be built there, its links are still checked.
have_music=1
[ -n "$(find "$prefix" -name music.h -path '*music*' | head -n1)" ] || have_music=0
for page in "${pages[@]}"; do
  name=${page#"$source"/}
  dir=$work/run/${name//\//_}
  mkdir -p "$dir"
  cp -R "$source/samples" "$dir/"
  block= file= command= ran=0
  : >"$work/expected"
  while IFS= read -r line || [ -n "$line" ]; do
    if [ -z "$block" ]; then
      case $line in
        '```console'*) block=console command= ;;
        '```sh'*) block=sh ;;
        '```c '* | '```cpp '*) block=c file=${line#'```'*' '}; : >"$dir/$file" ;;
        '```'*) block=other ;;
      esac
      continue
    fi
    if [ "$line" = '```' ]; then
      if [ "$block" = console ] && [ -n "$command" ] && { [ "$name" != docs/music.md ] || ((have_music)); }; then
        run_command "$name" "$dir" "$command" "$work/expected"; ran=$((ran + 1))
      fi
      block=
      continue
    fi
    case $block in
      c) printf '%s\n' "$line" >>"$dir/$file" ;;
      sh) check_sh_line "$name" "$line" ;;
      console)
        if [[ $line == '$ '* ]]; then
          if [ -n "$command" ]; then run_command "$name" "$dir" "$command" "$work/expected"; ran=$((ran + 1)); fi
          command=${line#'$ '}
          : >"$work/expected"
        else
          printf '%s\n' "$line" >>"$work/expected"
        fi ;;
    esac
  done <"$page"
  [ -z "$block" ] || fail "$name: a code block is not closed"
  [ "$ran" -eq 0 ] || echo "$name: $ran commands as shown"

  # Relative links: [text](path) and ![alt](path), without their #anchor.
  base=$(dirname "$page")
  while IFS= read -r target; do
    target=${target%%#*}
    [ -n "$target" ] || continue
    [ -e "$base/$target" ] || fail "$name: the link '$target' names no file"
  done < <(grep -o '](\([^)]*\))' "$page" | sed 's/^](\(.*\))$/\1/' | grep -v '^[a-z]*://\|^mailto:')
done

# The contents list names every page.
for page in "$source"/docs/*.md; do
  name=$(basename "$page")
  [ "$name" = README.md ] || grep -q "]($name)" "$source/docs/README.md" ||
    fail "docs/README.md, the contents list, does not link $name"
done

if [ "$failures" -ne 0 ]; then
  echo "examples: $failures failed" >&2
  exit 1
fi
echo "examples: every page's commands run as shown"
