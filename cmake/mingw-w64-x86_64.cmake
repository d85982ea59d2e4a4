# Cross-builds for 64-bit Windows with Debian's mingw-w64 (g++-mingw-w64-x86-64-posix:
# the POSIX thread model, which std::thread needs) and runs what it builds, tests
# and build-time tools alike, under Wine (cmake/wine-run.sh, with a WINEPREFIX of
# the build's own). The libraries Debian ships no mingw build of are found in the
# prefix that tools/deps/build-mingw-deps.sh fills from Debian's source packages
# (ZL_DEPS_PREFIX, default build/deps/mingw64 in the source tree); zlib is
# Debian's libz-mingw-w64-dev. Everything there is a static archive, so that the
# programs need no DLL beside them.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(ZL_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${ZL_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ZL_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${ZL_MINGW_TRIPLE}-windres)

if(NOT ZL_DEPS_PREFIX)
  if(DEFINED ENV{ZL_DEPS_PREFIX})
    set(ZL_DEPS_PREFIX $ENV{ZL_DEPS_PREFIX})
  else()
    get_filename_component(ZL_DEPS_PREFIX ${CMAKE_CURRENT_LIST_DIR}/../build/deps/mingw64 ABSOLUTE)
  endif()
endif()
set(ZL_DEPS_PREFIX ${ZL_DEPS_PREFIX} CACHE PATH "Prefix of the dependencies built for mingw-w64")

set(CMAKE_FIND_ROOT_PATH /usr/${ZL_MINGW_TRIPLE} ${ZL_DEPS_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# Archives first: the DLL import libraries only where there is no archive.
set(CMAKE_FIND_LIBRARY_SUFFIXES .a .dll.a .lib)

# pkg-config sees only the prefix, and names what the archives need in turn.
set(ENV{PKG_CONFIG_LIBDIR} ${ZL_DEPS_PREFIX}/lib/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")
set(PKG_CONFIG_ARGN --static)

set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/wine-run.sh)
