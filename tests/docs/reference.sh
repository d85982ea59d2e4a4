#!/usr/bin/env bash
# The HTML reference as the build made it: a page for every installed header,
# the call a new user looks for on the page of its header, and no copy of
# jQuery installed beside the pages (the install links Debian's).
#
# reference.sh <build dir> <cmake>
set -uo pipefail
build=$1 cmake=$2
html=$build/reference/html
if [ ! -f "$html/index.html" ]; then
  echo "reference: not built (doxygen is not installed)"
  [ "${ZL_REQUIRE_PEERS:-}" = 1 ] && exit 1
  exit 77
fi
work=$(mktemp -d "${TMPDIR:-/tmp}/zorlam-reference.XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() { echo "reference: $*" >&2; exit 1; }
"$cmake" --install "$build" --prefix "$work/prefix" >"$work/install.log" 2>&1 || { cat "$work/install.log" >&2; fail "the install failed"; }
installed=$work/prefix/share/doc/zorlam-media/reference
[ -f "$installed/index.html" ] || fail "the reference is not installed"
[ -L "$installed/jquery.js" ] || fail "jquery.js is installed as a copy, not as a link to Debian's"
[ "$(readlink "$installed/jquery.js")" = ../../../javascript/jquery/jquery.js ] || fail "jquery.js links $(readlink "$installed/jquery.js")"
count=0
for header in $(cd "$work/prefix/include/zorlam" && find . -name '*.h' | sort); do
  page=$(basename "$header" .h | sed 's/_/__/g')_8h.html
  [ -f "$installed/$page" ] || fail "no page $page for ${header#./}"
  count=$((count + 1))
done
# What a new user looked for: the bank handle's type, Palette, show_page's
# arguments, and which header has sb_is_playing.
grep -q 'show_page' "$installed/gfx_8h.html" && grep -q 'page 0' "$installed/gfx_8h.html" ||
  fail "gfx.h's page does not say what show_page takes"
grep -q 'sb_is_playing' "$installed/sb_8h.html" || fail "sb.h's page lacks sb_is_playing"
grep -q 'SoundBank' "$installed/snd_8h.html" || fail "snd.h's page lacks SoundBank"
grep -q 'Palette' "$installed/types_8h.html" || fail "types.h's page lacks Palette"
echo "reference: a page for each of the $count installed headers, jQuery linked"
