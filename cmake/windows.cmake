# Windows builds (mingw-w64, cmake/mingw-w64-x86_64.cmake): included from
# cmake/zl.cmake. Every program is linked wholly static (the C++ runtime,
# winpthreads and the libraries of tools/deps), so that it runs from any
# folder, and under Wine at build time (fontgen, spritegen, the converters
# that pack the samples), with no DLL beside it. Every program also gets:
#   - binary standard streams and files by default (mingw's binmode.o), so
#     that a "\n" written is one byte, as on the other systems;
#   - a manifest that makes UTF-8 its code page (Windows 10 1903 and later):
#     the command line, the C library's file names and the console's bytes
#     are then UTF-8, as the toolkit's own names are.
if(CMAKE_CROSSCOMPILING AND NOT ZL_DEPS_PREFIX STREQUAL "")
  # The libraries from Debian's source packages, built once into the prefix.
  execute_process(COMMAND ${CMAKE_COMMAND} -E env ZL_DEPS_PREFIX=${ZL_DEPS_PREFIX}
                          ${PROJECT_SOURCE_DIR}/tools/deps/build-mingw-deps.sh
                  RESULT_VARIABLE deps_result)
  if(NOT deps_result EQUAL 0)
    message(FATAL_ERROR "tools/deps/build-mingw-deps.sh failed (${deps_result})")
  endif()
endif()

string(APPEND CMAKE_EXE_LINKER_FLAGS " -static")

execute_process(COMMAND ${CMAKE_C_COMPILER} -print-file-name=binmode.o OUTPUT_VARIABLE ZL_MINGW_BINMODE
                OUTPUT_STRIP_TRAILING_WHITESPACE)
if(IS_ABSOLUTE "${ZL_MINGW_BINMODE}" AND EXISTS "${ZL_MINGW_BINMODE}")
  string(APPEND CMAKE_EXE_LINKER_FLAGS " ${ZL_MINGW_BINMODE}")
endif()

set(manifest_dir ${PROJECT_BINARY_DIR}/windows)
file(MAKE_DIRECTORY ${manifest_dir})
file(WRITE ${manifest_dir}/utf8.manifest [=[<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<assembly manifestVersion="1.0" xmlns="urn:schemas-microsoft-com:asm.v1">
  <application xmlns="urn:schemas-microsoft-com:asm.v3">
    <windowsSettings>
      <activeCodePage xmlns="http://schemas.microsoft.com/SMI/2019/WindowsSettings">UTF-8</activeCodePage>
    </windowsSettings>
  </application>
  <compatibility xmlns="urn:schemas-microsoft-com:compatibility.v1">
    <application>
      <supportedOS Id="{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"/>
    </application>
  </compatibility>
</assembly>
]=])
file(WRITE ${manifest_dir}/utf8.rc "1 24 \"utf8.manifest\"\n")
execute_process(COMMAND ${CMAKE_RC_COMPILER} -O coff -i utf8.rc -o utf8-manifest.o
                WORKING_DIRECTORY ${manifest_dir} RESULT_VARIABLE rc_result)
if(rc_result EQUAL 0)
  string(APPEND CMAKE_EXE_LINKER_FLAGS " ${manifest_dir}/utf8-manifest.o")
else()
  message(WARNING "windres failed: the programs take their file names in the system's code page")
endif()
