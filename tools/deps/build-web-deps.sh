#!/usr/bin/env bash
# Builds the libraries the page's tools use, to WebAssembly with Debian's
# emscripten, from Debian's own source packages (fetched by
# tools/deps/fetch-debian-sources.sh) into one prefix of static archives with
# their pkg-config and CMake files:
#   zlib, libpng1.6               PNG pictures (grptool's reader and writer)
#   libogg, libvorbis, flac, opus the codecs libsndfile reads FLAC, Ogg and Opus with
#   libsndfile, libsoxr           sound files and resampling (sndtool)
#   libbinio, adplug              the FM chip's synthesis and the music players
#                                 (LGPL-2.1+, linked into the game's page)
# The prefix is ZL_WEB_DEPS_PREFIX (default build/deps/wasm32); a library
# already built there by this same script from the same sources is not built
# again (a stamp per library). Each library's licence goes to
# PREFIX/share/licenses/<name>/, which the page ships. ZL_DEPS_JOBS sets the
# parallelism (default 4).
set -euo pipefail
repo=$(cd "$(dirname "$0")/../.." && pwd)
deps=$repo/build/deps
prefix=${ZL_WEB_DEPS_PREFIX:-$deps/wasm32}
jobs=${ZL_DEPS_JOBS:-4}
script_id=$(sha256sum "$0" | cut -c1-16)
mkdir -p "$prefix/share/licenses" "$deps/build-wasm32"
command -v emcmake >/dev/null || { echo "build-web-deps: emcmake not found (Debian package emscripten)" >&2; exit 1; }
# emcc's JavaScript optimiser needs Debian's node module acorn.
export NODE_PATH=${NODE_PATH:-/usr/share/nodejs}
# Only the prefix's own .pc files, never the host's.
export PKG_CONFIG_LIBDIR=$prefix/lib/pkgconfig

"$repo/tools/deps/fetch-debian-sources.sh" --root "$deps" zlib libpng1.6 libogg libvorbis flac opus \
  libsndfile libsoxr libbinio adplug >/dev/null
src=$deps/src

# done NAME SRC: whether NAME is built from SRC by this script already.
built() { [ -f "$prefix/.built-$1" ] && [ "$(cat "$prefix/.built-$1")" = "$script_id $(readlink -f "$2")" ]; }
finish() {
  local name=$1 src=$2 licences=$3
  mkdir -p "$prefix/share/licenses/$name"
  for f in $licences; do cp "$src/$f" "$prefix/share/licenses/$name/"; done
  cp "$src/debian/copyright" "$prefix/share/licenses/$name/debian-copyright" 2>/dev/null || true
  echo "$script_id $(readlink -f "$src")" >"$prefix/.built-$name"
}

# build NAME SOURCE-DIR LICENCE-FILES CMAKE-ARGS...
build() {
  local name=$1 src=$2 licences=$3
  shift 3
  built "$name" "$src" && return
  echo "== $name ($(basename "$(readlink -f "$src")"))"
  local dir=$deps/build-wasm32/$name
  rm -rf "$dir"
  emcmake cmake -S "$src" -B "$dir" -G "Unix Makefiles" -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_FIND_ROOT_PATH="$prefix" \
        -DBUILD_SHARED_LIBS=OFF -DBUILD_TESTING=OFF -DCMAKE_POLICY_DEFAULT_CMP0077=NEW "$@" >"$dir.log" 2>&1 ||
    { tail -40 "$dir.log"; exit 1; }
  cmake --build "$dir" -j "$jobs" >>"$dir.log" 2>&1 || { tail -40 "$dir.log"; exit 1; }
  cmake --install "$dir" >>"$dir.log" 2>&1 || { tail -40 "$dir.log"; exit 1; }
  finish "$name" "$src" "$licences"
}

# zlib's CMake file always names a Windows resource that Debian's source
# leaves out; its own configure script builds the static library alone.
if ! built zlib "$src/zlib"; then
  echo "== zlib ($(basename "$(readlink -f "$src/zlib")"))"
  dir=$deps/build-wasm32/zlib
  rm -rf "$dir" && cp -a "$(readlink -f "$src/zlib")" "$dir"
  (cd "$dir" && emconfigure ./configure --static --prefix="$prefix" && emmake make -j "$jobs" libz.a &&
     emmake make install) >"$dir.log" 2>&1 || { tail -40 "$dir.log"; exit 1; }
  finish zlib "$src/zlib" "README"
fi

# emscripten's CMake cannot read type sizes back from a WebAssembly test
# program; libogg's checks get the sizes wasm32 has.
build libogg "$src/libogg" "COPYING" -DINSTALL_DOCS=OFF -DINT16_SIZE=2 -DUINT16_SIZE=2 -DU_INT16_SIZE=2 \
      -DINT32_SIZE=4 -DUINT32_SIZE=4 -DU_INT32_SIZE=4 -DINT64_SIZE=8 -DSHORT_SIZE=2 -DINT_SIZE=4 \
      -DLONG_SIZE=4 -DLONG_LONG_SIZE=8
ogg=(-DOGG_INCLUDE_DIR="$prefix/include" -DOGG_LIBRARY="$prefix/lib/libogg.a")
build libvorbis "$src/libvorbis" "COPYING" "${ogg[@]}"
build flac "$src/flac" "COPYING.Xiph" "${ogg[@]}" -DBUILD_CXXLIBS=OFF -DBUILD_PROGRAMS=OFF -DBUILD_EXAMPLES=OFF \
      -DBUILD_UTILS=OFF -DBUILD_DOCS=OFF -DINSTALL_MANPAGES=OFF -DWITH_STACK_PROTECTOR=OFF -DWITH_ASM=OFF \
      -DWITH_FORTIFY_SOURCE=OFF
# Opus 1.3.1's release tarball lacks the file that only picks a default build
# type; the build type is given here anyway.
[ -f "$src/opus/opus_buildtype.cmake" ] || : >"$src/opus/opus_buildtype.cmake"
build opus "$src/opus" "COPYING" -DOPUS_STACK_PROTECTOR=OFF -DOPUS_BUILD_TESTING=OFF -DOPUS_BUILD_PROGRAMS=OFF
build libsndfile "$src/libsndfile" "COPYING" "${ogg[@]}" -DENABLE_EXTERNAL_LIBS=ON -DENABLE_MPEG=OFF \
      -DBUILD_PROGRAMS=OFF -DBUILD_EXAMPLES=OFF -DENABLE_CPACK=OFF -DBUILD_REGTEST=OFF -DINSTALL_MANPAGES=OFF
build libsoxr "$src/libsoxr" "COPYING.LGPL LICENCE" -DBUILD_TESTS=OFF -DWITH_OPENMP=OFF -DWITH_LSR_BINDINGS=OFF
build libpng "$src/libpng1.6" "LICENSE" -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF \
      -DPNG_HARDWARE_OPTIMIZATIONS=OFF -DZLIB_LIBRARY="$prefix/lib/libz.a" -DZLIB_INCLUDE_DIR="$prefix/include"
# libbinio's source has no configure script: its four files and the header
# its configure would make (with what Debian's build chose), by hand.
if ! built libbinio "$src/libbinio"; then
  echo "== libbinio ($(basename "$(readlink -f "$src/libbinio")"))"
  dir=$deps/build-wasm32/libbinio
  rm -rf "$dir" && mkdir -p "$dir" "$prefix/include/libbinio" "$prefix/lib/pkgconfig"
  version=$(sed -n 's/^AC_INIT([^,]*, *\([^,]*\),.*/\1/p' "$src/libbinio/configure.ac")
  sed -e 's/@ENABLE_STRING@/1/; s/@ENABLE_IOSTREAM@/1/; s/@ISO_STDLIB@/1/; s/@WITH_MATH@/1/' \
      -e 's/@TYPE_INT@/long long/; s/@TYPE_FLOAT@/long double/' "$src/libbinio/src/binio.h.in" >"$dir/binio.h"
  (cd "$dir" && for f in binio binfile binwrap binstr; do
     em++ -O2 -I. -I"$src/libbinio/src" -c "$src/libbinio/src/$f.cpp" -o "$f.o" || exit 1
   done && emar rcs libbinio.a binio.o binfile.o binwrap.o binstr.o) >"$dir.log" 2>&1 || { tail -40 "$dir.log"; exit 1; }
  cp "$dir/libbinio.a" "$prefix/lib/"
  cp "$dir/binio.h" "$src/libbinio/src/binfile.h" "$src/libbinio/src/binwrap.h" "$src/libbinio/src/binstr.h" \
     "$prefix/include/libbinio/"
  printf 'prefix=%s\nlibdir=${prefix}/lib\nincludedir=${prefix}/include\n\nName: libbinio\nDescription: Binary I/O stream class library\nVersion: %s\nLibs: -L${libdir} -lbinio\nCflags: -I${includedir}/libbinio\n' \
    "$prefix" "${version:-1.5}" >"$prefix/lib/pkgconfig/libbinio.pc"
  finish libbinio "$src/libbinio" "COPYING"
fi
# AdPlug's own configure script (cross: config.sub predates emscripten), its
# library, headers and pkg-config file alone; Debian's patches touch
# Makefile.am, which automake is not run again for.
if ! built adplug "$src/adplug"; then
  echo "== adplug ($(basename "$(readlink -f "$src/adplug")"))"
  dir=$deps/build-wasm32/adplug
  rm -rf "$dir" && cp -a "$(readlink -f "$src/adplug")" "$dir"
  keep=(ACLOCAL=true AUTOMAKE=true AUTOCONF=true)
  (cd "$dir" && emconfigure ./configure --host=wasm32-unknown-linux --prefix="$prefix" --disable-shared \
       --enable-static libbinio_CFLAGS="-I$prefix/include/libbinio" libbinio_LIBS="-L$prefix/lib -lbinio" &&
     emmake make -j "$jobs" "${keep[@]}" src/libadplug.la &&
     emmake make "${keep[@]}" install-libLTLIBRARIES install-pkgconfigDATA install-pkgincludeHEADERS) \
    >"$dir.log" 2>&1 || { tail -40 "$dir.log"; exit 1; }
  finish adplug "$src/adplug" "COPYING"
fi
echo "WebAssembly libraries in $prefix"
