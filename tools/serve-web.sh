#!/bin/sh
# Builds the web pages and serves them on 127.0.0.1 for a browser on this
# machine: the player (index.html) and breakout (game.html).
#   tools/serve-web.sh [PORT]      (default 8000)
set -eu
cd "$(dirname "$0")/.."
export CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}  # the presets fix no job count
# The libraries of the page's maker and music, built once from Debian's sources.
tools/deps/build-web-deps.sh
cmake --workflow --preset web
echo "The player:   http://127.0.0.1:${1:-8000}/
Breakout:     http://127.0.0.1:${1:-8000}/game.html
(Ctrl-C stops the server)"
exec node web/serve.mjs build/web/page "${1:-8000}"
