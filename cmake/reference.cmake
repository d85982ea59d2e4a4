# The HTML reference of the installed headers, made by Debian's doxygen from
# the headers' comments with the settings of the Doxyfile: the target
# zl_reference (part of the build where doxygen is found), its pages in
# <build>/reference/html. A public call, type or constant without a comment
# fails it. Installed by install.cmake. Included from the top-level
# CMakeLists.txt once every library exists.
if(EMSCRIPTEN)
  return()
endif()
find_package(Doxygen QUIET)
if(NOT DOXYGEN_FOUND)
  message(STATUS "doxygen not found (Debian package doxygen): no HTML reference")
  return()
endif()

# The headers installed: every library's HEADERS file set.
get_property(zl_reference_libraries GLOBAL PROPERTY ZL_LIBRARIES)
set(zl_reference_headers)
foreach(library IN LISTS zl_reference_libraries ITEMS zl_host_sdl)
  if(TARGET ${library})
    get_target_property(headers ${library} HEADER_SET)
    if(headers)
      list(APPEND zl_reference_headers ${headers})
    endif()
  endif()
endforeach()
list(SORT zl_reference_headers)
set(ZL_REFERENCE_DIR ${PROJECT_BINARY_DIR}/reference)
set(zl_reference_main ${PROJECT_SOURCE_DIR}/docs/reference.md)
list(JOIN zl_reference_headers " \\\n    " zl_reference_input)
file(CONFIGURE OUTPUT ${ZL_REFERENCE_DIR}/Doxyfile CONTENT "# Made by cmake/reference.cmake.
@INCLUDE = ${PROJECT_SOURCE_DIR}/Doxyfile
PROJECT_NUMBER = ${PROJECT_VERSION}
OUTPUT_DIRECTORY = ${ZL_REFERENCE_DIR}
STRIP_FROM_PATH = ${PROJECT_SOURCE_DIR}
STRIP_FROM_INC_PATH = ${PROJECT_SOURCE_DIR}
USE_MDFILE_AS_MAINPAGE = ${zl_reference_main}
INPUT = ${zl_reference_main} \\
    ${zl_reference_input}
")
# The stamp is made only when doxygen succeeded, so that a failed run is run
# again by the next build.
add_custom_command(OUTPUT ${ZL_REFERENCE_DIR}/stamp
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${ZL_REFERENCE_DIR}/html ${ZL_REFERENCE_DIR}/stamp
  COMMAND Doxygen::doxygen ${ZL_REFERENCE_DIR}/Doxyfile
  COMMAND ${CMAKE_COMMAND} -E touch ${ZL_REFERENCE_DIR}/stamp
  DEPENDS ${zl_reference_headers} ${zl_reference_main} ${PROJECT_SOURCE_DIR}/Doxyfile ${ZL_REFERENCE_DIR}/Doxyfile
  WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
  COMMENT "The HTML reference of the installed headers (doxygen)" VERBATIM)
add_custom_target(zl_reference ALL DEPENDS ${ZL_REFERENCE_DIR}/stamp)
