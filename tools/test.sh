#!/usr/bin/env bash
# Installs what is missing, then builds and runs the whole test suite twice:
# optimised with warnings as errors, and under AddressSanitizer + UBSan.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/packages.sh build test bench
cmake --workflow --preset release
cmake --workflow --preset asan
