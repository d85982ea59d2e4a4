#!/usr/bin/env bash
# Installs the Debian packages of the named groups that are missing:
#   build  what building the library, the converters and the tools needs
#   test   what the test suite runs (peers, Xvfb, the fuzzing and web builds)
#   bench  what the benchmarks compare against
#   windows  what the Windows cross-build and its tests under Wine need (the
#            libraries' sources come from Debian: tools/deps)
# With no group, all four. Waits for another install's lock rather than failing.
set -euo pipefail

declare -A group
group[build]="cmake g++ make lld pkg-config libpng-dev unifont libsdl2-dev libsndfile1-dev libsoxr-dev libadplug-dev libbinio-dev doxygen libjs-jquery bash-completion"
group[test]="libgtest-dev libgmock-dev sox netpbm imagemagick python3-pil lintian mandoc man-db dpkg-dev xvfb x11-apps x11-utils xdotool openbox strace clang libclang-rt-14-dev
             emscripten node-acorn chromium"
group[bench]="libbenchmark-dev liballegro4-dev libsdl2-image-dev hyperfine xvfb strace"
group[windows]="g++-mingw-w64-x86-64-posix wine wine64 libz-mingw-w64-dev googletest dpkg-dev unzip sox"

names=("$@")
((${#names[@]})) || names=(build test bench windows)
packages=()
for name in "${names[@]}"; do
  [ -n "${group[$name]+set}" ] || { echo "packages.sh: unknown group '$name' (build, test, bench, windows)" >&2; exit 2; }
  read -r -a members <<<"$(echo ${group[$name]})"
  packages+=("${members[@]}")
done

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  SUDO=; [ "$(id -u)" -eq 0 ] || SUDO=sudo
  lock=(-o DPkg::Lock::Timeout=900)
  $SUDO apt-get "${lock[@]}" update -q
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get "${lock[@]}" install -y -q --no-install-recommends "${missing[@]}"
fi
