#!/usr/bin/env bash
# Installs what is missing, then builds and tests everything:
#   - the fuzz targets (clang, ASan + UBSan), each run for a short bounded time;
#   - the web page (emscripten) in headless Chromium against the native build;
#   - the test suite with shared libraries, optimised with warnings as errors,
#     and under AddressSanitizer + UBSan;
#   - the thread tests under ThreadSanitizer;
#   - the Debian package: built, checked, installed, run and removed;
#   - the Windows build (mingw-w64): its tests under Wine, and its zip's
#     programs against the Linux build's outputs (tools/windows-test.sh).
# ZL_FUZZ_SECONDS sets the fuzzing time of each target (default 30).
# Every peer tool the tests use is installed here, so a test that would skip
# for want of one fails instead (ZL_REQUIRE_PEERS=1).
set -euo pipefail
export ZL_REQUIRE_PEERS=1
cd "$(dirname "$0")/.."
tools/packages.sh build test bench windows

echo "== fuzz targets, ${ZL_FUZZ_SECONDS:-30} s each"
cmake --workflow --preset fuzz
fuzz/run.sh "${ZL_FUZZ_SECONDS:-30}"

echo "== web page in headless Chromium"
tools/web-test.sh

for preset in release shared asan; do
  echo "== $preset"
  cmake --workflow --preset "$preset"
done

echo "== tsan (thread tests)"
cmake --workflow --preset tsan

echo "== Debian package"
tools/deb-test.sh

echo "== windows (mingw-w64, tests and the zip under Wine)"
tools/windows-test.sh
