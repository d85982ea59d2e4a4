# The Windows zip: `cpack -G ZIP` in a build of the windows preset makes
# zorlam-media-VERSION-win64.zip, one folder of that name holding the
# installed tree (bin\ with the five programs, the fonts in share\zorlam\fonts
# where they find them from bin\, the library and its headers) and beside it:
#   breakout\   the sample game with its group file and sound bank, and
#               breakout.cmd, which starts it on them and on the fonts
#   samples\    the sample picture and sounds, to try the converters on
#   README.md, and docs\ with docs\*.md
#   licenses\   the project's licence and that of everything linked in or
#               shipped: the fonts (Unifont), every library built by
#               tools/deps/build-mingw-deps.sh, zlib, and the mingw-w64 and
#               GCC runtimes linked into every program.
# Every program is linked static (cmake/windows.cmake): the zip needs no DLL.
# Included from cmake/install.cmake in place of the Debian package's file.
set(ZL_PACKAGE_NAME zorlam-media)

if(TARGET breakout)
  install(TARGETS breakout RUNTIME DESTINATION breakout)
  install(FILES ${PROJECT_BINARY_DIR}/samples/game/breakout.grp ${PROJECT_BINARY_DIR}/samples/game/breakout.snd
          DESTINATION breakout)
  file(WRITE ${PROJECT_BINARY_DIR}/windows/breakout.cmd
    "@echo off\r\nrem The game on its own files and the toolkit's fonts, wherever the folder was unpacked.\r\n"
    "\"%~dp0breakout.exe\" --data \"%~dp0.\" --fonts \"%~dp0..\\share\\zorlam\\fonts\" %*\r\n")
  install(FILES ${PROJECT_BINARY_DIR}/windows/breakout.cmd DESTINATION breakout)
endif()
install(FILES ${PROJECT_SOURCE_DIR}/samples/pictures/sunset.pcx ${PROJECT_SOURCE_DIR}/samples/sounds/tone.voc
              ${PROJECT_SOURCE_DIR}/samples/sounds/chirp.voc DESTINATION samples)
file(GLOB zl_docs ${PROJECT_SOURCE_DIR}/docs/*.md ${PROJECT_SOURCE_DIR}/docs/*.png)
install(FILES ${zl_docs} DESTINATION docs)
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION .)

install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION licenses/zorlam-media)
install(FILES ${PROJECT_SOURCE_DIR}/cmake/package/copyright DESTINATION licenses/zorlam-media)
if(TARGET zl_fonts AND EXISTS /usr/share/doc/unifont/copyright)
  install(FILES /usr/share/doc/unifont/copyright DESTINATION licenses/unifont)
endif()
if(IS_DIRECTORY ${ZL_DEPS_PREFIX}/share/licenses)
  install(DIRECTORY ${ZL_DEPS_PREFIX}/share/licenses/ DESTINATION licenses
          PATTERN googletest EXCLUDE  # built for the tests, not shipped
          PATTERN SDL2 EXCLUDE)       # SDL's own copy of what sdl2 holds
endif()
foreach(runtime mingw-w64-common gcc-mingw-w64-base)
  if(EXISTS /usr/share/doc/${runtime}/copyright)
    install(FILES /usr/share/doc/${runtime}/copyright DESTINATION licenses/${runtime})
  endif()
endforeach()

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME ${ZL_PACKAGE_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "zorlam media toolkit")
set(CPACK_PACKAGE_FILE_NAME ${ZL_PACKAGE_NAME}-${PROJECT_VERSION}-win64)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_STRIP_FILES ON)
include(CPack)
