#!/usr/bin/env bash
# Builds the Debian package and checks it as a user of it would meet it:
# a release build whose programs link libpng and zlib as the system's shared
# libraries (Debian ships no program with them built in), `cpack -G DEB`,
# lintian without errors or warnings, every kind of file in `dpkg-deb --contents`, then
# `dpkg -i` on this machine, the installed programs, manual pages and
# completion, and `dpkg -r` again. Refuses to touch an installed zorlam-media
# that it did not install itself.
#
# tools/deb-test.sh [build dir]   (default build/deb)
set -euo pipefail
cd "$(dirname "$0")/.."
export CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}  # the presets fix no job count
tools/packages.sh build test
build=${1:-build/deb}
package=zorlam-media

SUDO=; [ "$(id -u)" -eq 0 ] || SUDO=sudo
if dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
  echo "deb-test: $package is installed already; remove it first" >&2
  exit 1
fi

# Configured for /usr, so that the libraries go to the multiarch folder.
cmake --preset release -B "$build" -DCMAKE_INSTALL_PREFIX=/usr -DZL_STATIC_PROGRAMS=OFF -DZL_BUILD_TESTS=OFF \
  -DZL_BUILD_BENCH=OFF >/dev/null
cmake --build "$build"
rm -rf "$build/package"
(cd "$build" && cpack -G DEB -B package)
deb=$(ls "$build"/package/*.deb)
echo "== $deb"
dpkg-deb --info "$deb" | grep -E '^ (Package|Version|Depends):'

fail() { echo "deb-test: $*" >&2; exit 1; }

# Dependencies from the binaries, not written by hand.
depends=$(dpkg-deb -f "$deb" Depends)
# mediaplay links libadplug (LGPL-2.1+) as the system's shared library.
for library in libc6 libpng16-16 libstdc++6 libadplug; do
  grep -q "$library" <<<"$depends" || fail "Depends lacks $library: $depends"
done

multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
contents=$(dpkg-deb --contents "$deb" | awk '{print $6}' | sed 's|^\./|/|')
expected=(
  /usr/bin/imgpack /usr/bin/audpack /usr/bin/grptool /usr/bin/sndtool /usr/bin/mediaplay
  /usr/share/zorlam/fonts/english.fnt /usr/share/zorlam/fonts/hangul.fnt
  /usr/share/man/man1/imgpack.1.gz /usr/share/man/man1/audpack.1.gz /usr/share/man/man1/grptool.1.gz
  /usr/share/man/man1/sndtool.1.gz /usr/share/man/man1/mediaplay.1.gz
  /usr/share/bash-completion/completions/grptool /usr/share/bash-completion/completions/sndtool
  /usr/share/bash-completion/completions/mediaplay
  /usr/include/zorlam/media/gfx/gfx.h /usr/include/zorlam/platform/hw.h
  /usr/lib/$multiarch/libzorlam_gfx.a /usr/lib/$multiarch/cmake/zorlam/zorlamConfig.cmake
  /usr/lib/$multiarch/pkgconfig/zorlam.pc
  /usr/share/doc/$package/copyright /usr/share/doc/$package/LICENSE /usr/share/doc/$package/unifont-copyright
  /usr/share/doc/$package/changelog.gz
  /usr/share/doc/$package/reference/index.html /usr/share/doc/$package/reference/gfx_8h.html
  /usr/share/doc/$package/reference/jquery.js
  /usr/include/zorlam/platform/display.h /usr/include/zorlam/platform/machine.h /usr/include/zorlam/platform/pc.h
  /usr/include/zorlam/platform/program.h /usr/include/zorlam/platform/save.h
  /usr/share/zorlam/examples/game/CMakeLists.txt /usr/share/zorlam/examples/game/breakout.cpp
  /usr/share/zorlam/template/CMakeLists.txt /usr/share/zorlam/template/main.cpp
)
for path in "${expected[@]}"; do
  grep -qx -- "$path" <<<"$contents" || fail "the package lacks $path"
done
echo "dpkg-deb --contents: all ${#expected[@]} expected files"

if command -v lintian >/dev/null; then
  lintian --fail-on error,warning "$deb" || fail "lintian reports errors or warnings"
fi

$SUDO dpkg -i "$deb"
trap '$SUDO dpkg -r "$package" >/dev/null' EXIT
version=$(/usr/bin/grptool --version)
echo "$version"
[[ $version == "grptool (zorlam media toolkit) "* ]] || fail "grptool --version printed '$version'"
[ "$(pkg-config --modversion zorlam)" = "${version##* }" ] || fail "pkg-config finds no zorlam ${version##* }"
MANPATH=/usr/share/man MANWIDTH=80 man -P cat grptool 2>/dev/null | grep -q 'grptool pack' ||
  fail "man grptool shows no manual page"
reply=$(bash -c 'source /usr/share/bash-completion/completions/grptool
  COMP_WORDS=(grptool ex); COMP_CWORD=1; _zl_grptool; echo "${COMPREPLY[*]}"')
[ "$reply" = extract ] || fail "completing 'grptool ex' gave '$reply'"
$SUDO dpkg -r "$package"
trap - EXIT
[ ! -e /usr/bin/grptool ] || fail "dpkg -r left /usr/bin/grptool"
echo "deb-test: the package installs, runs and goes again"
