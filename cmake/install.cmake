# Installation: the libraries with their public headers under include/zorlam,
# the programs, the font files, and the package files for CMake
# (find_package(zorlam)) and pkg-config (zorlam.pc). Included at the end of the
# top-level CMakeLists.txt, when every target exists.
include(CMakePackageConfigHelpers)

set(ZL_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/zorlam)
set(ZL_INSTALL_FONTDIR ${CMAKE_INSTALL_DATADIR}/zorlam/fonts)

get_property(zl_libraries GLOBAL PROPERTY ZL_LIBRARIES)
install(TARGETS ${zl_libraries} EXPORT zorlamTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  FILE_SET HEADERS DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/zorlam)

# The converters and tools, exported as zorlam::imgpack ... so that a game's
# build packs its pictures and sounds with them; the examples are installed
# as sources (below) and the font generator stays in the build tree.
set(zl_programs)
foreach(program IN ITEMS imgpack audpack grptool sndtool mediaplay)
  if(TARGET ${program})
    list(APPEND zl_programs ${program})
  endif()
endforeach()
install(TARGETS ${zl_programs} EXPORT zorlamTargets RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# A game to start from: breakout as an example that builds against the
# installed package (share/zorlam/examples/game), and the template a new
# game copies (share/zorlam/template), each a CMake project of its own.
set(ZL_INSTALL_EXAMPLEDIR ${CMAKE_INSTALL_DATADIR}/zorlam/examples)
set(zl_game ${PROJECT_SOURCE_DIR}/samples/game)
install(FILES ${zl_game}/CMakeLists.txt ${zl_game}/breakout.cpp ${zl_game}/spritegen.cpp
  ${zl_game}/host_backends.c ${zl_game}/sprites.txt DESTINATION ${ZL_INSTALL_EXAMPLEDIR}/game)
install(FILES ${zl_game}/sounds/blip.voc ${zl_game}/sounds/pop.voc ${zl_game}/sounds/lose.voc
  ${zl_game}/sounds/README.md ${PROJECT_SOURCE_DIR}/samples/sounds/tone.voc
  ${PROJECT_SOURCE_DIR}/samples/sounds/chirp.voc DESTINATION ${ZL_INSTALL_EXAMPLEDIR}/game/sounds)
if(TARGET zl_music)  # the game's tunes, where the build has the music module
  install(FILES ${PROJECT_SOURCE_DIR}/samples/music/title.imf ${PROJECT_SOURCE_DIR}/samples/music/loop.imf
    DESTINATION ${ZL_INSTALL_EXAMPLEDIR}/game/music)
endif()
install(DIRECTORY ${PROJECT_SOURCE_DIR}/samples/template/ DESTINATION ${CMAKE_INSTALL_DATADIR}/zorlam/template)

# Programs find the fonts at <exe>/../share/zorlam/fonts.
if(TARGET zl_fonts)
  install(DIRECTORY ${ZL_FONT_DIR}/ DESTINATION ${ZL_INSTALL_FONTDIR} FILES_MATCHING PATTERN "*.fnt")
endif()
# The licences: the project's own (zlib), and where the fonts come from.
set(ZL_INSTALL_DOCDIR ${CMAKE_INSTALL_DATADIR}/doc/zorlam-media)
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_SOURCE_DIR}/cmake/package/copyright
  DESTINATION ${ZL_INSTALL_DOCDIR})
if(TARGET zl_fonts AND EXISTS /usr/share/doc/unifont/copyright)
  install(FILES /usr/share/doc/unifont/copyright DESTINATION ${ZL_INSTALL_DOCDIR} RENAME unifont-copyright)
endif()

# The HTML reference (cmake/reference.cmake), where doxygen made it. Its
# pages load jquery.js, which is Debian's (libjs-jquery) rather than a copy.
if(TARGET zl_reference)
  set(zl_reference_install ${ZL_INSTALL_DOCDIR}/reference)
  # (OPTIONAL: a build of some targets only, such as tools/demo.sh's, has none.)
  install(DIRECTORY ${ZL_REFERENCE_DIR}/html/ DESTINATION ${zl_reference_install} OPTIONAL
    PATTERN jquery.js EXCLUDE)
  install(CODE "
    if(EXISTS \"${ZL_REFERENCE_DIR}/html/index.html\")
      set(zl_link \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${zl_reference_install}/jquery.js\")
      message(STATUS \"Installing: \${zl_link}\")
      file(CREATE_LINK ../../../javascript/jquery/jquery.js \"\${zl_link}\" SYMBOLIC)
    endif()")
endif()

# zl_gzip(<file> <file.gz>): compressed as Debian wants it, at level 9
# with no name and no time stamp in the header (gzip -9n), so that two
# builds make the same bytes.
find_program(ZL_GZIP gzip)
function(zl_gzip input output)
  if(ZL_GZIP)
    execute_process(COMMAND ${ZL_GZIP} -9nc ${input} OUTPUT_FILE ${output} RESULT_VARIABLE status)
    if(status EQUAL 0)
      return()
    endif()
  endif()
  file(ARCHIVE_CREATE OUTPUT ${output} PATHS ${input} FORMAT raw COMPRESSION GZip COMPRESSION_LEVEL 9 MTIME 0)
endfunction()

# Manual pages, roff written by hand in docs/man with the version and date
# filled in (and compressed, as man finds them), and each program's bash
# completion under its name.
set(ZL_MANUAL_DATE 2026-12-30)
foreach(program IN LISTS zl_programs)
  set(page ${PROJECT_SOURCE_DIR}/docs/man/${program}.1.in)
  if(EXISTS ${page})
    configure_file(${page} ${PROJECT_BINARY_DIR}/man/${program}.1 @ONLY)
    zl_gzip(${PROJECT_BINARY_DIR}/man/${program}.1 ${PROJECT_BINARY_DIR}/man/${program}.1.gz)
    install(FILES ${PROJECT_BINARY_DIR}/man/${program}.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  endif()
  set(completion ${PROJECT_SOURCE_DIR}/tools/completion/${program}.bash)
  if(EXISTS ${completion})
    # With the shared helpers after it: bash-completion loads the one file alone.
    set(common ${PROJECT_SOURCE_DIR}/tools/completion/common.bash)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${common} ${completion})
    file(READ ${common} common_text)
    file(READ ${completion} completion_text)
    file(WRITE ${PROJECT_BINARY_DIR}/completion/${program} "${completion_text}\n${common_text}")
    install(FILES ${PROJECT_BINARY_DIR}/completion/${program}
            DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
  endif()
endforeach()

# Packages the installed libraries need from their consumers: the namespaces of
# the imported targets in their link interfaces (a static library carries its
# private ones as $<LINK_ONLY:...>), with each package's pkg-config module.
set(zl_pc_module_PNG libpng)
set(zl_pc_module_ZLIB zlib)
set(zl_pc_module_SDL2 sdl2)
set(zl_pc_module_SndFile sndfile)
set(zl_pc_module_SampleRate samplerate)
set(zl_packages)
foreach(library IN LISTS zl_libraries)
  get_target_property(interface ${library} INTERFACE_LINK_LIBRARIES)
  if(interface)
    string(REGEX MATCHALL "[A-Za-z0-9_]+::" namespaces "${interface}")
    foreach(namespace IN LISTS namespaces)
      string(REPLACE "::" "" package ${namespace})
      if(NOT package STREQUAL "zl")
        list(APPEND zl_packages ${package})
      endif()
    endforeach()
  endif()
endforeach()
list(REMOVE_DUPLICATES zl_packages)
set(ZL_CONFIG_DEPENDENCIES)
set(zl_pc_requires)
foreach(package IN LISTS zl_packages)
  if(NOT DEFINED zl_pc_module_${package})
    message(WARNING "install.cmake: the installed libraries link ${package}:: targets, "
                    "which the package files do not know how to find; add them here")
    continue()
  endif()
  string(APPEND ZL_CONFIG_DEPENDENCIES "find_dependency(${package})\n")
  list(APPEND zl_pc_requires ${zl_pc_module_${package}})
endforeach()

install(EXPORT zorlamTargets NAMESPACE zorlam:: DESTINATION ${ZL_INSTALL_CMAKEDIR})
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/zorlamConfig.cmake.in
  ${PROJECT_BINARY_DIR}/zorlamConfig.cmake
  INSTALL_DESTINATION ${ZL_INSTALL_CMAKEDIR}
  PATH_VARS ZL_INSTALL_FONTDIR)
write_basic_package_version_file(${PROJECT_BINARY_DIR}/zorlamConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/zorlamConfig.cmake ${PROJECT_BINARY_DIR}/zorlamConfigVersion.cmake
  DESTINATION ${ZL_INSTALL_CMAKEDIR})

# pkg-config: the libraries in link order (each before those it uses), found
# by taking out, again and again, one that no remaining library links.
set(zl_remaining)
foreach(library IN LISTS zl_libraries)
  get_target_property(type ${library} TYPE)
  if(NOT type STREQUAL "INTERFACE_LIBRARY")
    list(APPEND zl_remaining ${library})
  endif()
endforeach()
set(zl_pc_libs)
while(zl_remaining)
  set(zl_next)
  foreach(candidate IN LISTS zl_remaining)
    set(used OFF)
    foreach(other IN LISTS zl_remaining)
      get_target_property(links ${other} LINK_LIBRARIES)
      if(links AND candidate IN_LIST links)
        set(used ON)
      endif()
    endforeach()
    if(NOT used)
      set(zl_next ${candidate})
      break()
    endif()
  endforeach()
  if(NOT zl_next)
    message(WARNING "install.cmake: the libraries ${zl_remaining} link each other in a circle; "
                    "zorlam.pc lists them in no particular order")
    list(GET zl_remaining 0 zl_next)
  endif()
  get_target_property(name ${zl_next} OUTPUT_NAME)
  string(APPEND zl_pc_libs " -l${name}")
  list(REMOVE_ITEM zl_remaining ${zl_next})
endwhile()

# The FM chip's sound and the music module link libadplug and libsoxr by
# name (platform/fm): their pkg-config modules.
if(TARGET zl_fm)
  list(APPEND zl_pc_requires adplug soxr)
endif()
# The libraries are C++ inside: a C program linking the archives needs the
# C++ runtime, which shared libraries bring along themselves.
string(REPLACE ";" " " zl_pc_requires "${zl_pc_requires}")
set(zl_pc_runtime "-lstdc++ -lm")
if(BUILD_SHARED_LIBS)
  set(ZL_PC_REQUIRES "")
  set(ZL_PC_REQUIRES_PRIVATE "${zl_pc_requires}")
  set(ZL_PC_LIBS "-L\${libdir}${zl_pc_libs}")
  set(ZL_PC_LIBS_PRIVATE "${zl_pc_runtime}")
else()
  set(ZL_PC_REQUIRES "${zl_pc_requires}")
  set(ZL_PC_REQUIRES_PRIVATE "")
  set(ZL_PC_LIBS "-L\${libdir}${zl_pc_libs} ${zl_pc_runtime}")
  set(ZL_PC_LIBS_PRIVATE "")
endif()
# The prefix is the one installed into, a plain path as pkg-config files
# hold it (/usr in the Debian package), filled in when installing; a tree
# moved after its install has its .pc files' prefix line changed, or is
# installed again. (The CMake package finds its prefix from where it lies.)
set(ZL_PC_PREFIX "@ZL_PC_PREFIX@")
configure_file(${CMAKE_CURRENT_LIST_DIR}/zorlam.pc.in ${PROJECT_BINARY_DIR}/pkgconfig/zorlam.pc.in @ONLY)
function(zl_install_pc name)
  install(CODE "
    set(ZL_PC_PREFIX \"\${CMAKE_INSTALL_PREFIX}\")
    set(zl_pc \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/pkgconfig/${name}.pc\")
    message(STATUS \"Installing: \${zl_pc}\")
    configure_file(\"${PROJECT_BINARY_DIR}/pkgconfig/${name}.pc.in\" \"\${zl_pc}\" @ONLY)
    list(APPEND CMAKE_INSTALL_MANIFEST_FILES \"\${zl_pc}\")")
endfunction()
zl_install_pc(zorlam)

# The SDL2 back-ends (platform/sdl), where they were built: zorlam::sdl from
# an export of its own, which zorlamConfig.cmake loads when SDL2 is found, and
# zorlam-sdl.pc.
if(TARGET zl_host_sdl)
  install(TARGETS zl_host_sdl EXPORT zorlamSdlTargets
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
    FILE_SET HEADERS DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/zorlam)
  install(EXPORT zorlamSdlTargets NAMESPACE zorlam:: DESTINATION ${ZL_INSTALL_CMAKEDIR})
  set(ZL_SDL_PC_REQUIRES "sdl2")
  get_target_property(zl_sdl_links zl_host_sdl LINK_LIBRARIES)
  if("soxr" IN_LIST zl_sdl_links)
    string(APPEND ZL_SDL_PC_REQUIRES " soxr")
  endif()
  configure_file(${CMAKE_CURRENT_LIST_DIR}/zorlam-sdl.pc.in ${PROJECT_BINARY_DIR}/pkgconfig/zorlam-sdl.pc.in @ONLY)
  zl_install_pc(zorlam-sdl)
endif()

if(WIN32)
  include(${CMAKE_CURRENT_LIST_DIR}/package-windows.cmake)  # the zip
else()
  include(${CMAKE_CURRENT_LIST_DIR}/package.cmake)
endif()
