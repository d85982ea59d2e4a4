# Shared build settings for every target of the project.

add_library(zl_warnings INTERFACE)
target_compile_options(zl_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wformat=2
  $<$<BOOL:${ZL_WERROR}>:-Werror>
  # g++ 12 reports libstdc++'s own "literal" + std::string as overlapping
  # memcpy at -O2 and above (GCC bug 105329): a false alarm.
  $<$<AND:$<CXX_COMPILER_ID:GNU>,$<VERSION_LESS:$<CXX_COMPILER_VERSION>,13>>:-Wno-restrict>)

if(ZL_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined
                      -fno-omit-frame-pointer)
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

# zl_module(NAME <target> [DEPS ...]) — a static library from the *.c/*.cpp of
# the current folder, with the repository root on the include path.
function(zl_module)
  cmake_parse_arguments(M "" "NAME" "DEPS;SOURCES" ${ARGN})
  if(NOT M_SOURCES)
    file(GLOB M_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp
                                          ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  endif()
  add_library(${M_NAME} STATIC ${M_SOURCES})
  target_include_directories(${M_NAME} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${M_NAME} PUBLIC ${M_DEPS} PRIVATE zl_warnings)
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
