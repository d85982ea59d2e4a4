#!/bin/sh
# Installs a build into a temporary prefix and moves the prefix elsewhere, then
# builds and runs, outside the source tree, a C99 program through pkg-config
# and a C++ and a C program through find_package(zorlam), each in a project of
# its language only. Each draws the same page and saves it as PCX; the
# pictures must be identical, and netpbm (when installed) checks their pixels.
#
# install_test.sh <build dir> <source dir> <consumers dir> <cmake> <generator>
#                 <C compiler> <C++ compiler> <config> <extra compile/link flags>
set -eu
build=$1 source=$2 consumers=$3 cmake=$4 generator=$5 cc=$6 cxx=$7 config=$8 flags=$9

work=$(mktemp -d "${TMPDIR:-/tmp}/zorlam-install.XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() { echo "install test: $*" >&2; exit 1; }
run() {  # run <log name> <command...>: its output only when it fails
  log=$work/$1.log; shift
  "$@" >"$log" 2>&1 || { cat "$log" >&2; fail "failed: $*"; }
}

# Install, then move: every path of the CMake package must be relative to
# the prefix. The pkg-config files hold the prefix installed into, a plain
# path: the pkg-config consumers build on a second install, left in place.
run install "$cmake" --install "$build" --prefix "$work/staged" ${config:+--config "$config"}
mv "$work/staged" "$work/prefix"
prefix=$work/prefix
run install_direct "$cmake" --install "$build" --prefix "$work/direct" ${config:+--config "$config"}

pc=$(find "$prefix" -name zorlam.pc)
[ -n "$pc" ] || fail "no zorlam.pc installed"
[ -f "$(dirname "$pc")/../cmake/zorlam/zorlamConfig.cmake" ] || fail "no CMake package next to $pc"
if grep -rl -e "$source" -e "$build" "$(dirname "$pc")/.." --include='*.cmake' --include='*.pc'; then
  fail "installed package files name the build or source tree"
fi
pc=$(find "$work/direct" -name zorlam.pc)
for file in "$(dirname "$pc")"/*.pc; do
  grep -qx "prefix=$work/direct" "$file" || fail "$(basename "$file"): no plain prefix=$work/direct"
  ! grep -q 'pcfiledir' "$file" || fail "$(basename "$file") names its prefix through pcfiledir"
done
pkg_config() { pkg-config "$@"; }

# Public headers: under include/zorlam with their relative paths, each one
# standing alone as C99; the modules' internal headers stay behind.
[ -f "$prefix/include/zorlam/media/gfx/gfx.h" ] || fail "media/gfx/gfx.h not installed"
[ -f "$prefix/include/zorlam/platform/hw.h" ] || fail "platform/hw.h not installed"
[ -z "$(find "$prefix/include" -name '*_internal.h' -o -name byte_input.h)" ] ||
  fail "internal headers installed"
# (the C++ ones, which open a namespace, as C++20).
for header in platform/display.h platform/machine.h platform/pc.h platform/program.h platform/save.h; do
  [ -f "$prefix/include/zorlam/$header" ] || fail "$header not installed"
done
for header in $(cd "$prefix/include/zorlam" && find . -name '*.h'); do
  if grep -q '^namespace ' "$prefix/include/zorlam/$header"; then
    printf '#include "%s"\n' "${header#./}" >"$work/header.cpp"
    run header "$cxx" -std=c++20 -pedantic-errors -Wall -Wextra -Werror -fsyntax-only \
        -I"$prefix/include/zorlam" "$work/header.cpp"
  else
    printf '#include "%s"\n' "${header#./}" >"$work/header.c"
    run header "$cc" -std=c99 -pedantic-errors -Wall -Wextra -Werror -fsyntax-only \
        -I"$prefix/include/zorlam" "$work/header.c"
  fi
done

# The converters, which find their shared libraries (if any) from bin/: with
# no arguments they print their usage and end with status 1.
for program in imgpack audpack; do
  [ -x "$prefix/bin/$program" ] || fail "bin/$program not installed"
  status=0
  "$prefix/bin/$program" >"$work/usage.txt" 2>&1 </dev/null || status=$?
  [ "$status" -eq 1 ] || { cat "$work/usage.txt" >&2; fail "bin/$program without arguments: status $status"; }
done
if [ -f "$build/fonts/english.fnt" ]; then
  for font in "$build"/fonts/*.fnt; do
    cmp "$font" "$prefix/share/zorlam/fonts/$(basename "$font")" || fail "$(basename "$font") not installed"
  done
fi

# The consumers' sources are copied out of the source tree.
cp -R "$consumers/consumer_c" "$consumers/consumer_cxx" "$work/"

# A C99 program through pkg-config: its flags and libraries only.
export PKG_CONFIG_PATH="$(dirname "$pc")${PKG_CONFIG_PATH:+:$PKG_CONFIG_PATH}"
cflags=$(pkg_config --cflags zorlam) libs=$(pkg_config --libs zorlam)
# shellcheck disable=SC2086  # the flags are lists
run cc "$cc" -std=c99 -pedantic-errors -Wall -Wextra -Werror $flags $cflags \
    "$work/consumer_c/page.c" -o "$work/page_pkgconfig" $libs $flags
LD_LIBRARY_PATH="$(dirname "$(dirname "$pc")")${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}" \
  run page_pkgconfig "$work/page_pkgconfig" "$work/pkgconfig.pcx"

# C++ and C programs through the CMake package.
for language in cxx c; do
  run configure_$language "$cmake" -S "$work/consumer_$language" -B "$work/build_$language" \
      -G "$generator" -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF \
      -DCMAKE_BUILD_TYPE="$config" -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" \
      -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="$flags"
  grep -q "^zorlam_DIR:PATH=$prefix/" "$work/build_$language/CMakeCache.txt" ||
    fail "find_package found a zorlam other than the installed one"
  run build_$language "$cmake" --build "$work/build_$language"
  run page_$language "$work/build_$language/page_$language" "$work/$language.pcx"
done

cmp "$work/pkgconfig.pcx" "$work/cxx.pcx" || fail "the C and C++ pages differ"
cmp "$work/pkgconfig.pcx" "$work/c.pcx" || fail "the pages through pkg-config and CMake differ"

# The page: blue, a red box at (10, 20)-(109, 69), a green outline at
# (200, 100)-(249, 129) filled yellow inside (colours 0-63 written as 0-252).
if command -v pcxtoppm >/dev/null && command -v ppmhist >/dev/null; then
  pcxtoppm "$work/c.pcx" >"$work/page.ppm"
  histogram() {  # "r g b count" per colour, sorted
    pamcut "$@" "$work/page.ppm" | ppmhist -noheader | awk '{ print $1, $2, $3, $5 }' | sort
  }
  expect() {  # expect <what> <histogram> <expected>
    [ "$2" = "$3" ] || fail "$1: colours (r g b count)
$2
expected
$3"
  }
  expect "page" "$(histogram -left 0)" "$(printf '%s\n' '0 0 168 57500' '0 252 0 156' '252 0 0 5000' '252 252 0 1344')"
  expect "box" "$(histogram -left 10 -top 20 -width 100 -height 50)" "252 0 0 5000"
  expect "outline" "$(histogram -left 200 -top 100 -width 50 -height 30)" "$(printf '%s\n' '0 252 0 156' '252 252 0 1344')"
fi

# The first program of docs/host.md, where the SDL2 back-ends are installed:
# built through pkg-config (zorlam-sdl) and through find_package, each run on
# a window of an Xvfb server with SDL's dummy audio; its PNG shows the page.
first=
if [ -f "$prefix/include/zorlam/platform/sdl/host_sdl.h" ]; then
  [ -f "$(dirname "$pc")/zorlam-sdl.pc" ] || fail "no zorlam-sdl.pc installed"
  mkdir "$work/first"
  awk '/^```c first.c$/ { on = 1; next } on && /^```$/ { exit } on' "$source/docs/host.md" >"$work/first/first.c"
  [ -s "$work/first/first.c" ] || fail "docs/host.md has no first.c"
  cp "$consumers/consumer_first/CMakeLists.txt" "$work/first/"
  fonts=$(pkg_config --variable=fontdir zorlam)
  # shellcheck disable=SC2086  # the flags are lists
  run first_cc "$cc" -std=c99 -pedantic-errors -Wall -Wextra -Werror $flags -DFONTS="\"$fonts\"" \
      $(pkg_config --cflags zorlam-sdl) "$work/first/first.c" -o "$work/first/first_pkgconfig" \
      $(pkg_config --libs zorlam-sdl) $flags
  run configure_first "$cmake" -S "$work/first" -B "$work/build_first" \
      -G "$generator" -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF \
      -DCMAKE_BUILD_TYPE="$config" -DCMAKE_C_COMPILER="$cc" \
      -DCMAKE_C_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="$flags"
  run build_first "$cmake" --build "$work/build_first"
  if command -v xvfb-run >/dev/null; then
    for program in "$work/first/first_pkgconfig" "$work/build_first/first"; do
      rm -f "$work/first/first.png"
      # The real clock, as a user's program runs; a sanitized SDL's own leaks are not the program's.
      (cd "$work/first" && env -u ZL_CLOCK SDL_AUDIODRIVER=dummy ASAN_OPTIONS=detect_leaks=0 \
         LD_LIBRARY_PATH="$(dirname "$(dirname "$pc")")${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}" \
         xvfb-run -a -s "-screen 0 800x600x24" "$program") >"$work/first.log" 2>&1 ||
        { cat "$work/first.log" >&2; fail "$(basename "$program") on Xvfb failed"; }
      [ -s "$work/first/first.png" ] || fail "$(basename "$program") wrote no first.png"
      if command -v pngtopnm >/dev/null && command -v ppmhist >/dev/null; then
        # Blue page, a red box of 200 x 80 less the white text in it.
        colours=$(pngtopnm "$work/first/first.png" | ppmhist -noheader | awk '{ print $1, $2, $3 }' | sort | tr '\n' ,)
        [ "$colours" = "0 0 170,170 0 0,255 255 255," ] || fail "first.png shows the colours $colours"
        red=$(pngtopnm "$work/first/first.png" | ppmhist -noheader | awk '$1 == 170 { print $5 }')
        white=$(pngtopnm "$work/first/first.png" | ppmhist -noheader | awk '$1 == 255 { print $5 }')
        [ $((red + white)) -eq 16000 ] && [ "$white" -gt 100 ] || fail "first.png: $red red and $white white pixels"
      fi
    done
    first=" and the first program run on Xvfb"
  else
    first=" (xvfb-run missing: the first program built, not run)"
  fi
fi
# The game and the template, from their installed sources: built through
# find_package and through pkg-config, run headless on a key script; every
# frame as the build tree's own programs show it.
game_frames() {  # game_frames <name> <program> <key script> <seconds>
  rm -rf "$work/out_$1" && mkdir "$work/out_$1"
  run "run_$1" "$2" --headless "$work/out_$1" --keys "$3" --seconds "$4"
  [ -s "$work/out_$1/frames.txt" ] || fail "$1 wrote no frames.txt"
}
examples=$prefix/share/zorlam/examples
[ -f "$examples/game/breakout.cpp" ] || fail "breakout's example not installed"
[ -f "$prefix/share/zorlam/template/main.cpp" ] || fail "the template not installed"
games=
for game in breakout catch; do
  case $game in
    breakout) src=$examples/game in_tree=$build/samples/breakout seconds=12 ;;
    catch) src=$prefix/share/zorlam/template in_tree=$build/samples/template/catch seconds=8 ;;
  esac
  [ -x "$in_tree" ] || continue
  cp -R "$src" "$work/src_$game"
  game_frames "${game}_tree" "$in_tree" "$consumers/$game.keys" $seconds
  run "configure_$game" "$cmake" -S "$work/src_$game" -B "$work/build_$game" \
      -G "$generator" -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF \
      -DCMAKE_BUILD_TYPE="$config" -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" \
      -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="$flags"
  run "build_$game" "$cmake" --build "$work/build_$game"
  game_frames "${game}_cmake" "$work/build_$game/$game" "$consumers/$game.keys" $seconds
  cmp "$work/out_${game}_tree/frames.txt" "$work/out_${game}_cmake/frames.txt" ||
    fail "$game built through find_package shows other frames than the build tree's"

  # By hand through pkg-config: the data packed with the installed converters.
  data=$work/pkg_$game && mkdir "$data"
  modules=zorlam
  [ -f "$(dirname "$pc")/zorlam-sdl.pc" ] && modules=zorlam-sdl
  if [ $game = breakout ]; then
    # shellcheck disable=SC2046,SC2086  # the flags are lists
    run spritegen_pc "$cxx" -std=c++20 $flags $(pkg_config --cflags zorlam) "$src/spritegen.cpp" \
        -o "$data/spritegen" $(pkg_config --libs zorlam) $flags
    LD_LIBRARY_PATH="$(dirname "$(dirname "$pc")")${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}" \
      run sprites_pc "$data/spritegen" "$src/sprites.txt" "$data"
    pictures="brick_red brick_orange brick_yellow brick_green brick_cyan paddle ball heart"
    pictures=$(for p in $pictures; do printf '%s ' "$data/$p.pcx"; done)
    sounds="$src/sounds/tone.voc $src/sounds/chirp.voc $src/sounds/blip.voc $src/sounds/pop.voc $src/sounds/lose.voc"
    data_macro=ZL_GAME_DATA font_macro=ZL_FONT_DIR
  else
    pictures="$src/sprites/basket.pcx $src/sprites/star.pcx"
    sounds="$src/sounds/catch.voc $src/sounds/miss.voc"
    data_macro=GAME_DATA font_macro=FONT_DIR
  fi
  option=C
  for picture in $pictures; do run imgpack_pc "$prefix/bin/imgpack" $option "$data/$game.grp" "$picture"; option=A; done
  option=C
  for sound in $sounds; do run audpack_pc "$prefix/bin/audpack" $option "$data/$game.snd" "$sound"; option=A; done
  sources=$src/main.cpp
  [ $game = breakout ] && sources=$src/breakout.cpp
  # shellcheck disable=SC2046,SC2086  # the flags are lists
  run "build_${game}_pc" "$cxx" -std=c++20 $flags "-D$data_macro=\"$data\"" \
      "-D$font_macro=\"$(pkg_config --variable=fontdir zorlam)\"" $(pkg_config --cflags $modules) \
      "$sources" -x c++ "$src/host_backends.c" -o "$data/$game" $(pkg_config --libs $modules) $flags
  LD_LIBRARY_PATH="$(dirname "$(dirname "$pc")")${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}" \
    game_frames "${game}_pc" "$data/$game" "$consumers/$game.keys" $seconds
  cmp "$work/out_${game}_tree/frames.txt" "$work/out_${game}_pc/frames.txt" ||
    fail "$game built through pkg-config shows other frames than the build tree's"
  games="$games $game"
done
[ -n "$games" ] && games="; headless frames of${games} as the build tree's, built through find_package and pkg-config"

echo "install test: installed into a moved prefix; pkg-config and CMake consumers built, run and checked$first$games"
