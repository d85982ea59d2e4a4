#!/usr/bin/env bash
# Runs a Windows program under Wine: the emulator of the mingw-w64 build
# (cmake/mingw-w64-x86_64.cmake). The Wine prefix is ZL_WINEPREFIX, else the
# build tree's own (the nearest folder above the program, or above the
# current folder, that holds CMakeCache.txt, then wineprefix in it), never
# the user's. It is made on first use, once, under a lock, so that tests
# started together do not each make it. Wine's own messages are off, and so
# are its offers to install Mono and Gecko.
set -euo pipefail
(($#)) || { echo "usage: $0 PROGRAM [ARG...]" >&2; exit 2; }
prefix=${ZL_WINEPREFIX-}
if [ -z "$prefix" ]; then
  for start in "$(dirname "$(readlink -f "$1")")" "$PWD"; do
    dir=$start
    while [ "$dir" != / ] && [ ! -f "$dir/CMakeCache.txt" ]; do dir=$(dirname "$dir"); done
    if [ -f "$dir/CMakeCache.txt" ]; then prefix=$dir/wineprefix; break; fi
  done
fi
[ -n "$prefix" ] || { echo "$0: no build tree above $1 for the Wine prefix (set ZL_WINEPREFIX)" >&2; exit 2; }
export WINEPREFIX=$prefix WINEARCH=win64 WINEDEBUG=${WINEDEBUG:--all} WINEDLLOVERRIDES="mscoree,mshtml=${WINEDLLOVERRIDES:+;$WINEDLLOVERRIDES}"
wine=$(command -v wine64 || command -v wine || true)
[ -x /usr/lib/wine/wine64 ] && wine=/usr/lib/wine/wine64
[ -n "$wine" ] || { echo "$0: Wine is not installed (Debian packages wine, wine64)" >&2; exit 2; }
if [ ! -f "$prefix/.ready" ]; then
  mkdir -p "$prefix"
  (
    flock 9
    if [ ! -f "$prefix/.ready" ]; then
      "$wine" wineboot --init >/dev/null 2>&1 || true
      wineserver -w 2>/dev/null || true
      touch "$prefix/.ready"
    fi
  ) 9>"$prefix.lock"
fi
exec "$wine" "$@"
