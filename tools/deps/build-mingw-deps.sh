#!/usr/bin/env bash
# Builds the libraries of the Windows build from Debian's own source packages
# (fetched by tools/deps/fetch-debian-sources.sh) into one prefix, as static
# archives with their pkg-config and CMake files, each with its own CMake
# build and the mingw-w64 toolchain of cmake/mingw-w64-x86_64.cmake:
#   libogg, libvorbis, flac, opus  the codecs libsndfile reads FLAC, Ogg and Opus with
#   libsndfile, libsoxr, libpng1.6, libsdl2
#   googletest                     from Debian's googletest (/usr/src/googletest)
# zlib is Debian's libz-mingw-w64-dev. The prefix is ZL_DEPS_PREFIX (default
# build/deps/mingw64); a library already built there by this same script is not
# built again (a stamp per library holds its sources' version, its options and
# the toolchain file's checksum).
# Each library's licence goes to PREFIX/share/licenses/<name>/ for the zip.
# ZL_DEPS_JOBS sets the parallelism (default 4).
set -euo pipefail
repo=$(cd "$(dirname "$0")/../.." && pwd)
deps=$repo/build/deps
prefix=${ZL_DEPS_PREFIX:-$deps/mingw64}
jobs=${ZL_DEPS_JOBS:-4}
toolchain=$repo/cmake/mingw-w64-x86_64.cmake
toolchain_id=$(sha256sum "$toolchain" | cut -c1-16)
mkdir -p "$prefix/share/licenses" "$deps/build-mingw64"
export ZL_DEPS_PREFIX=$prefix

"$repo/tools/deps/fetch-debian-sources.sh" --root "$deps" libogg libvorbis flac opus libsndfile libsoxr libpng1.6 libsdl2 >/dev/null

# build NAME SOURCE-DIR "LICENCE-FILE..." CMAKE-ARGS...
build() {
  local name=$1 src=$2 licences=$3
  shift 3
  local stamp=$prefix/.built-$name
  local id
  id="$toolchain_id $(readlink -f "$src") $(echo "$licences $*" | sha256sum | cut -c1-16)"
  if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$id" ]; then return; fi
  echo "== $name ($(basename "$(readlink -f "$src")"))"
  local dir=$deps/build-mingw64/$name
  rm -rf "$dir"
  cmake -S "$src" -B "$dir" -G "Unix Makefiles" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
        -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" -DBUILD_SHARED_LIBS=OFF \
        -DCMAKE_POLICY_DEFAULT_CMP0077=NEW -DCMAKE_PREFIX_PATH="$prefix" "$@" >"$dir.log" 2>&1 ||
    { tail -40 "$dir.log"; exit 1; }
  cmake --build "$dir" -j "$jobs" >>"$dir.log" 2>&1 || { tail -40 "$dir.log"; exit 1; }
  cmake --install "$dir" >>"$dir.log" 2>&1 || { tail -40 "$dir.log"; exit 1; }
  mkdir -p "$prefix/share/licenses/$name"
  # zlib comes from Debian's own mingw package
  if [ ! -d "$prefix/share/licenses/zlib" ]; then
    mkdir -p "$prefix/share/licenses/zlib" && cp /usr/share/doc/libz-mingw-w64-dev/copyright "$prefix/share/licenses/zlib/"
  fi
  for f in $licences; do cp "$f" "$prefix/share/licenses/$name/"; done
  echo "$id" >"$stamp"
}

src=$deps/src
build libogg "$src/libogg" "$src/libogg/COPYING $src/libogg/debian/copyright" -DINSTALL_DOCS=OFF
build libvorbis "$src/libvorbis" "$src/libvorbis/COPYING $src/libvorbis/debian/copyright"
build flac "$src/flac" "$src/flac/COPYING.Xiph $src/flac/debian/copyright" -DBUILD_CXXLIBS=OFF -DBUILD_PROGRAMS=OFF -DBUILD_EXAMPLES=OFF \
      -DBUILD_TESTING=OFF -DBUILD_DOCS=OFF -DINSTALL_MANPAGES=OFF -DWITH_STACK_PROTECTOR=OFF \
      -DWITH_FORTIFY_SOURCE=OFF
# Opus 1.3.1's release tarball lacks the file that only picks a default build
# type; the build type is given here anyway.
[ -f "$src/opus/opus_buildtype.cmake" ] || : >"$src/opus/opus_buildtype.cmake"
build opus "$src/opus" "$src/opus/COPYING $src/opus/debian/copyright" -DOPUS_STACK_PROTECTOR=OFF -DOPUS_BUILD_TESTING=OFF -DBUILD_TESTING=OFF
# FLAC__NO_DLL: libFLAC is an archive here, not a DLL to import from.
build libsndfile "$src/libsndfile" "$src/libsndfile/COPYING $src/libsndfile/debian/copyright" \
      -DCMAKE_C_FLAGS=-DFLAC__NO_DLL -DENABLE_EXTERNAL_LIBS=ON -DENABLE_MPEG=OFF -DBUILD_PROGRAMS=OFF \
      -DBUILD_EXAMPLES=OFF -DBUILD_TESTING=OFF -DENABLE_CPACK=OFF -DBUILD_REGTEST=OFF
build libsoxr "$src/libsoxr" "$src/libsoxr/COPYING.LGPL $src/libsoxr/LICENCE $src/libsoxr/debian/copyright" -DBUILD_TESTS=OFF -DWITH_OPENMP=OFF -DWITH_LSR_BINDINGS=OFF
# libsoxr writes its soxr.pc only where pkg-config is the system's way.
if [ ! -f "$prefix/lib/pkgconfig/soxr.pc" ]; then
  cat >"$prefix/lib/pkgconfig/soxr.pc" <<PC
prefix=$prefix
libdir=\${prefix}/lib
includedir=\${prefix}/include

Name: soxr
Description: High quality, one-dimensional sample-rate conversion library
Version: $(sed -nE 's/^set \(PROJECT_VERSION_(MAJOR|MINOR|PATCH) +([0-9]+).*/\2/p' "$src/libsoxr/CMakeLists.txt" | paste -sd.)
Libs: -L\${libdir} -lsoxr
Cflags: -I\${includedir}
PC
fi
build libpng "$src/libpng1.6" "$src/libpng1.6/LICENSE $src/libpng1.6/debian/copyright" -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF
build sdl2 "$src/libsdl2" "$src/libsdl2/LICENSE.txt $src/libsdl2/debian/copyright" -DSDL_SHARED=OFF -DSDL_STATIC=ON -DSDL_TEST=OFF -DSDL_TESTS=OFF
build googletest /usr/src/googletest "/usr/share/doc/googletest/copyright" -Dgtest_disable_pthreads=OFF
echo "mingw-w64 libraries in $prefix"
