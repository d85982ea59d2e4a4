#!/bin/sh
# Builds the libraries of the page's maker from Debian's sources (once, into
# build/deps/wasm32), the web page (cmake --workflow --preset web) and the native pieces
# it is compared with (build/web-native: mediaplay, imgpack, audpack,
# grptool, the player's native twin, the fonts, breakout), then runs the browser tests: the pages
# served on 127.0.0.1, driven in headless Chromium.
# Exit status: 0 passed, 1 failed, 77 skipped (no emscripten or chromium).
set -eu
cd "$(dirname "$0")/.."
export CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}  # the presets fix no job count

for tool in emcc node cmake; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "web-test: $tool not found (tools/packages.sh test installs it): skipped"
    exit 77
  fi
done
jobs=$(nproc 2>/dev/null || echo 4)

# The libraries the page's tools use, built once from Debian's sources.
tools/deps/build-web-deps.sh
cmake --workflow --preset web
# The page's fast paths (WebAssembly SIMD) against the plain rule, under node.
cmake --build build/web --target page_loop
node build/web/bench/page/page_loop.js --check
cmake -S . -B build/web-native -DCMAKE_BUILD_TYPE=Release -DZL_WERROR=ON -DZL_BUILD_BENCH=OFF >/dev/null
cmake --build build/web-native -j "$jobs" --target mediaplay web_twin imgpack audpack grptool sndtool zl_fonts breakout
# The game's page against the native game, the maker against the native
# tools, then the player's page.
node tests/web/game_test.mjs --page build/web/page --breakout build/web-native/samples/breakout
node tests/web/maker_test.mjs --page build/web/page --grptool build/web-native/grptool \
  --sndtool build/web-native/sndtool

set -- --page build/web/page --mediaplay build/web-native/tools/mediaplay/mediaplay \
  --twin build/web-native/tests/web/web_twin \
  --imgpack build/web-native/imgpack/imgpack --audpack build/web-native/audpack/audpack \
  --fonts build/web-native/fonts --samples samples
[ -x build/web-native/grptool ] && set -- "$@" --grptool build/web-native/grptool
exec node tests/web/web_test.mjs "$@"
