# Shared build settings for every target of the project.

include(GNUInstallDirs)

if(WIN32)
  include(${CMAKE_CURRENT_LIST_DIR}/windows.cmake)
endif()

# Installed programs find the toolkit's shared libraries beside them.
if(BUILD_SHARED_LIBS)
  set(CMAKE_INSTALL_RPATH "$ORIGIN/../${CMAKE_INSTALL_LIBDIR}")
endif()

add_library(zl_warnings INTERFACE)
target_compile_options(zl_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wformat=2
  $<$<BOOL:${ZL_WERROR}>:-Werror>
  # g++ 12 reports libstdc++'s own "literal" + std::string as overlapping
  # memcpy at -O2 and above (GCC bug 105329): a false alarm.
  $<$<AND:$<CXX_COMPILER_ID:GNU>,$<VERSION_LESS:$<CXX_COMPILER_VERSION>,13>>:-Wno-restrict>)

set(ZL_SANITIZE_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=undefined
                      -fno-omit-frame-pointer)
if(ZL_SANITIZE)
  add_compile_options(${ZL_SANITIZE_FLAGS})
  add_link_options(-fsanitize=address,undefined)
endif()

# Adds every direct child folder of DIR that has a CMakeLists.txt (or only the
# listed ones), so modules can be added without touching shared build files.
function(zl_add_child_dirs dir)
  if(ARGN)
    set(children ${ARGN})
  else()
    file(GLOB children RELATIVE ${CMAKE_CURRENT_SOURCE_DIR}/${dir}
         LIST_DIRECTORIES true ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*)
    list(SORT children)
  endif()
  foreach(child IN LISTS children)
    set(path ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/${child})
    if(IS_DIRECTORY ${path} AND EXISTS ${path}/CMakeLists.txt)
      add_subdirectory(${path})
    endif()
  endforeach()
endfunction()

# Test and benchmark code leans on std::vector::insert, for which g++ 12's
# -Warray-bounds and -Wstringop-overflow/-overread fire on libstdc++'s own memcpy at -O2
# and above (GCC bugs 107852, 106199); the sanitizer build checks such code.
add_library(zl_test_warnings INTERFACE)
target_link_libraries(zl_test_warnings INTERFACE zl_warnings)
target_compile_options(zl_test_warnings INTERFACE
  $<$<AND:$<CXX_COMPILER_ID:GNU>,$<VERSION_LESS:$<CXX_COMPILER_VERSION>,13>>:-Wno-array-bounds;-Wno-stringop-overflow;-Wno-stringop-overread>)

# WebAssembly SIMD, onto which emscripten maps the SSE2 and SSSE3 intrinsics
# of the fast paths (node and the browsers have run it since 2021; OFF builds
# the plain paths, for an older browser or to compare).
if(EMSCRIPTEN)
  option(ZL_WASM_SIMD "Build the WebAssembly fast paths with SIMD" ON)
  if(ZL_WASM_SIMD)
    add_compile_options(-msimd128 -msse -msse2 -msse3 -mssse3)
  endif()
endif()

# Position-independent libraries, so that the archives link into a
# consumer's shared library too; WebAssembly is linked statically only.
if(EMSCRIPTEN)
  set(ZL_PIC OFF)
else()
  set(ZL_PIC ON)
endif()

# zl_library(<target> [EXPORT_NAME <name>] [HEADERS <file> ...]) — the settings
# every library of the toolkit shares: static or shared as BUILD_SHARED_LIBS
# says, the zl:: alias and the zorlam::<name> export name (the target name
# without "zl_"), installed as libzorlam_<name>. HEADERS (relative to the
# current folder) are the public headers, installed under include/zorlam with
# the repository-relative paths they include each other by; the consumer's
# include path then holds include/zorlam, the build tree's the repository root.
function(zl_library target)
  cmake_parse_arguments(L "" "EXPORT_NAME" "HEADERS" ${ARGN})
  if(NOT L_EXPORT_NAME)
    string(REGEX REPLACE "^zl_" "" L_EXPORT_NAME ${target})
  endif()
  add_library(zl::${L_EXPORT_NAME} ALIAS ${target})
  set_target_properties(${target} PROPERTIES EXPORT_NAME ${L_EXPORT_NAME})
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    set(scope INTERFACE)
  else()
    set(scope PUBLIC)
    set_target_properties(${target} PROPERTIES
      OUTPUT_NAME zorlam_${L_EXPORT_NAME}
      POSITION_INDEPENDENT_CODE ${ZL_PIC}
      VERSION ${PROJECT_VERSION}
      SOVERSION ${PROJECT_VERSION_MAJOR})
    target_link_libraries(${target} PRIVATE $<BUILD_INTERFACE:zl_warnings>)
    # The archives are C++ inside. CMake links a consumer with the C++ driver
    # when its project enables C++; a C-only project links with the C driver
    # and needs the C++ runtime named (a shared library brings its own).
    if(type STREQUAL "STATIC_LIBRARY" AND CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
      target_link_libraries(${target} INTERFACE "$<$<LINK_LANGUAGE:C>:stdc++;m>")
    endif()
  endif()
  target_include_directories(${target} ${scope}
    $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}>
    $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}/zorlam>)
  if(L_HEADERS)
    list(TRANSFORM L_HEADERS PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/)
    target_sources(${target} ${scope}
      FILE_SET HEADERS BASE_DIRS ${PROJECT_SOURCE_DIR} FILES ${L_HEADERS})
  endif()
  set_property(GLOBAL APPEND PROPERTY ZL_LIBRARIES ${target})
endfunction()

# zl_module(NAME <target> [DEPS ...] [SOURCES ...] [HEADERS ...]) — a library
# (see zl_library) from the *.c/*.cpp of the current folder; its public
# headers are the folder's *.h except *_internal.h unless HEADERS names them.
function(zl_module)
  cmake_parse_arguments(M "" "NAME" "DEPS;SOURCES;HEADERS" ${ARGN})
  if(NOT M_SOURCES)
    file(GLOB M_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp
                                          ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  endif()
  if(NOT M_HEADERS)
    file(GLOB M_HEADERS CONFIGURE_DEPENDS RELATIVE ${CMAKE_CURRENT_SOURCE_DIR}
         ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
    list(FILTER M_HEADERS EXCLUDE REGEX "_internal\\.h$")
  endif()
  add_library(${M_NAME} ${M_SOURCES})
  zl_library(${M_NAME} HEADERS ${M_HEADERS})
  target_link_libraries(${M_NAME} PUBLIC ${M_DEPS})
endfunction()

# zl::media (zorlam::media when installed): every library of the toolkit.
function(zl_media_library)
  get_property(libraries GLOBAL PROPERTY ZL_LIBRARIES)
  add_library(zl_media INTERFACE)
  target_link_libraries(zl_media INTERFACE ${libraries})
  zl_library(zl_media)
endfunction()

# zl_add_test(<name> SOURCES ... DEPS ...): a GoogleTest program whose cases
# are registered with CTest one by one.
function(zl_add_test name)
  cmake_parse_arguments(T "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_DEPS} zl_test_support GTest::gtest_main zl_test_warnings)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
                       PROPERTIES ENVIRONMENT "NO_COLOR=1")
endfunction()

# zl_static_program(<target> [LIBRARIES <file> ...]) — a program whose short
# runs are mostly process start-up (a third of it the dynamic loader) is
# linked wholly static where it can be: not under the sanitizers, not
# against shared toolkit libraries, and only when libpng and zlib (linked in
# for the stand-in's screenshots) and the LIBRARIES it links are archives,
# and ZL_STATIC_PROGRAMS is on (off for a distribution package).
# Otherwise the C++ runtime alone is linked in, and only the shared
# libraries it calls are loaded. Code that nothing calls is left out either
# way: its pages are then not among those each run maps around the code it
# does call.
function(zl_static_program target)
  cmake_parse_arguments(P "" "" "LIBRARIES" ${ARGN})
  if(EMSCRIPTEN)
    return()  # a WebAssembly module has no shared libraries to leave out
  endif()
  set(archives ${ZL_STATIC_PROGRAMS})
  foreach(lib ${PNG_LIBRARY_RELEASE} ${PNG_LIBRARY} ${ZLIB_LIBRARY_RELEASE} ${ZLIB_LIBRARY} ${P_LIBRARIES})
    if(NOT lib MATCHES "\\.a$")
      set(archives OFF)
    endif()
  endforeach()
  target_link_options(${target} PRIVATE LINKER:--gc-sections)
  if(ZL_SANITIZE OR BUILD_SHARED_LIBS OR NOT archives)
    target_link_options(${target} PRIVATE -static-libstdc++ -static-libgcc -Wl,--as-needed)
  else()
    target_link_options(${target} PRIVATE -static)
  endif()
endfunction()
