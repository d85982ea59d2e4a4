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
# Each stage is printed with its time as it ends, and all of them in a
# summary at the end (or at the first that fails).
# ZL_FUZZ_SECONDS sets the fuzzing time of each target (default 30).
# Builds and tests run as many jobs at once as CMAKE_BUILD_PARALLEL_LEVEL and
# CTEST_PARALLEL_LEVEL say, or as the machine has processors.
# Every peer tool the tests use is installed here, so a test that would skip
# for want of one fails instead (ZL_REQUIRE_PEERS=1).
set -euo pipefail
export ZL_REQUIRE_PEERS=1
export CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}
export CTEST_PARALLEL_LEVEL=${CTEST_PARALLEL_LEVEL:-$CMAKE_BUILD_PARALLEL_LEVEL}
cd "$(dirname "$0")/.."

summary=()
started=$SECONDS
print_summary() {
  echo "== summary"
  printf '%s\n' "${summary[@]}"
  printf '%-44s %6s\n' "all" "$(minutes $((SECONDS - started)))"
}
minutes() { printf '%d:%02d' $(($1 / 60)) $(($1 % 60)); }
# stage NAME COMMAND...: runs the command as one stage, timed.
stage() {
  local name=$1 start=$SECONDS status=0
  shift
  echo "== $name"
  "$@" || status=$?
  local line
  line=$(printf '%-44s %6s' "$name" "$(minutes $((SECONDS - start)))")
  if [ "$status" -ne 0 ]; then
    summary+=("$line  FAILED (status $status)")
    echo "== $name failed after $(minutes $((SECONDS - start)))"
    print_summary
    exit "$status"
  fi
  summary+=("$line  passed")
  echo "== $name passed in $(minutes $((SECONDS - start)))"
}

stage "packages" tools/packages.sh build test bench windows
stage "fuzz targets, ${ZL_FUZZ_SECONDS:-30} s each" bash -c 'cmake --workflow --preset fuzz && fuzz/run.sh "${ZL_FUZZ_SECONDS:-30}"'
stage "web page in headless Chromium" tools/web-test.sh
for preset in release shared asan; do
  stage "$preset" cmake --workflow --preset "$preset"
done
stage "tsan (thread tests)" cmake --workflow --preset tsan
stage "Debian package" tools/deb-test.sh
stage "windows (mingw-w64, tests and the zip under Wine)" tools/windows-test.sh
print_summary
