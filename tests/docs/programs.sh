#!/usr/bin/env bash
# The installed programs as a shell user meets them, on an install of this
# build into a temporary prefix: each answers --version with one line (name,
# toolkit, the project's version); each has a manual page that `man` finds
# with MANPATH set to the prefix and renders without a warning (and mandoc's
# lint, where installed, finds nothing); the bash completions of grptool,
# sndtool and mediaplay give the commands, options, values and files meant.
#
# programs.sh <build dir> <cmake> <version>
set -uo pipefail
# A missing peer tool skips (77), or fails under ZL_REQUIRE_PEERS=1 (tools/test.sh).
skip=77
[ "${ZL_REQUIRE_PEERS:-}" = 1 ] && skip=1
build=$1 cmake=$2 version=$3

command -v man >/dev/null || { echo "programs: man (man-db) is not installed; skipped"; exit "$skip"; }

work=$(mktemp -d "${TMPDIR:-/tmp}/zorlam-programs.XXXXXX")
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

"$cmake" --install "$build" --prefix "$work/prefix" >"$work/install.log" 2>&1 ||
  { cat "$work/install.log" >&2; echo "programs: the install failed" >&2; exit 1; }
prefix=$work/prefix

programs=(imgpack audpack grptool sndtool mediaplay)
for program in "${programs[@]}"; do
  [ -x "$prefix/bin/$program" ] || { fail "bin/$program is not installed"; continue; }
  got=$("$prefix/bin/$program" --version 2>&1)
  [ "$got" = "$program (zorlam media toolkit) $version" ] || fail "$program --version printed '$got'"

  page=$(MANPATH=$prefix/share/man man -w "$program" 2>/dev/null)
  [ "$page" = "$prefix/share/man/man1/$program.1.gz" ] || { fail "man -w $program found '$page'"; continue; }
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$page" 2>&1 >"$work/page.txt")
  [ -z "$warnings" ] || fail "man $program warns: $warnings"
  grep -q "^NAME" "$work/page.txt" && grep -q "$program" "$work/page.txt" || fail "man $program shows no page"
  if command -v mandoc >/dev/null; then
    lint=$(gzip -dc "$page" | mandoc -T lint -W warning 2>&1)
    [ -z "$lint" ] || fail "mandoc -T lint on $program.1: $lint"
  fi
done
# The page of the tool with subcommands describes each of them.
for command in list extract check pack repair; do
  MANPATH=$prefix/share/man MANWIDTH=80 man -P cat grptool 2>/dev/null | grep -q "^ *$command " ||
    fail "man grptool does not describe $command"
done

# Completion: a bash run sources the installed file and asks for the words
# after what is typed, in a folder of files of every kind.
completions=$prefix/share/bash-completion/completions
mkdir -p "$work/files/sub"
touch "$work/files/"{a.grp,b.snd,c.png,d.pcx,e.wav,f.txt}
# complete <program> <words typed, the last one being completed>
complete_words() {
  local program=$1; shift
  (cd "$work/files" && bash -c '
    source "$1/$2"; shift 2
    COMP_WORDS=("$@"); COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    "_zl_${COMP_WORDS[0]}"
    printf "%s\n" "${COMPREPLY[@]}" | sort | tr "\n" " " | sed "s/ $//"' _ "$completions" "$program" "$program" "$@")
}
while IFS='|' read -r typed expected; do
  read -r -a words <<<"$typed"
  [[ $typed == *' ' ]] && words+=("")
  got=$(complete_words "${words[0]}" "${words[@]:1}")
  [ "$got" = "$expected" ] || fail "completing '$typed' gave '$got', not '$expected'"
done <<'EOF'
grptool ex|extract
grptool |--help --version check extract help list pack repair
grptool --|--help --version
grptool list |a.grp sub
grptool extract a.grp --format |pcx png
grptool extract a.grp -o |sub
grptool pack out.grp --k|--key
grptool pack |a.grp sub
grptool pack out.grp |c.png d.pcx sub
grptool pack out.grp --key 0 |c.png d.pcx sub
grptool help re|repair
sndtool c|check
sndtool pack x.snd --r|--rate
sndtool pack x.snd |e.wav sub
sndtool list |b.snd sub
mediaplay --display |none record sdl
mediaplay --audio r|record
mediaplay --head|--headless
mediaplay |a.grp sub
mediaplay --scale 3 a.grp |b.snd sub
mediaplay --headless |sub
mediaplay --caption |off on
mediaplay --latency 80 a.grp |b.snd sub
EOF

if [ "$failures" -ne 0 ]; then
  echo "programs: $failures failed" >&2
  exit 1
fi
echo "programs: versions, manual pages and completions as meant"
