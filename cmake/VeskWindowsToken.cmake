# Windows: the token library's calling convention and export names, and the
# import library of ztkey_lib.dll that follows them. vesk_rq_dll.dll links
# this import library, not a build of the token library, so that it loads
# the token maker's DLL as that DLL names its functions.
#
# ZTKEY_STDCALL (32-bit only; 64-bit Windows has one convention):
#   OFF  cdecl, names plain (ZT_ConnectDidu)                       [default]
#   ON   stdcall, names as ZTKEY_STDCALL_NAMES says:
#          plain      ZT_ConnectDidu      (a .def-built stdcall DLL)
#          decorated  _ZT_ConnectDidu@8   (exported without a .def)
option(ZTKEY_STDCALL "32-bit Windows: the token library's functions are stdcall" OFF)
set(ZTKEY_STDCALL_NAMES plain CACHE STRING
    "With ZTKEY_STDCALL: the token library's export names, plain or decorated")
set_property(CACHE ZTKEY_STDCALL_NAMES PROPERTY STRINGS plain decorated)
if(NOT ZTKEY_STDCALL_NAMES MATCHES "^(plain|decorated)$")
  message(FATAL_ERROR "ZTKEY_STDCALL_NAMES must be plain or decorated, not '${ZTKEY_STDCALL_NAMES}'")
endif()

if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  set(VESK_WINDOWS_ARCH x86)
else()
  set(VESK_WINDOWS_ARCH x64)
  if(ZTKEY_STDCALL)
    message(STATUS "ZTKEY_STDCALL has no effect on 64-bit Windows")
  endif()
endif()

set(ZTKEY_IMPORT_STYLE cdecl)
if(ZTKEY_STDCALL AND VESK_WINDOWS_ARCH STREQUAL "x86")
  set(ZTKEY_IMPORT_STYLE stdcall-${ZTKEY_STDCALL_NAMES})
  # Every declaration in ztkey_lib.h follows it, callers and fakes alike.
  add_compile_definitions(ZTKEY_STDCALL)
endif()
message(STATUS "Token library imports: ${ZTKEY_IMPORT_STYLE} (${VESK_WINDOWS_ARCH})")

# One .def for both the import library and the fake, in the chosen style:
#   cdecl             ZT_X
#   stdcall-plain     ZT_X@N             (dlltool -k, ld --kill-at drop @N)
#   stdcall-decorated ZT_X@N == _ZT_X@N  (the name in the tables is _ZT_X@N)
file(STRINGS ${PROJECT_SOURCE_DIR}/ztkey/ztkey_lib.def ZTKEY_ENTRIES REGEX "^ +ZTX?_")
set(ZTKEY_DEF_TEXT "LIBRARY ztkey_lib.dll\nEXPORTS\n")
foreach(entry IN LISTS ZTKEY_ENTRIES)
  string(STRIP "${entry}" entry)
  string(REGEX REPLACE "@.*" "" plain "${entry}")
  if(ZTKEY_IMPORT_STYLE STREQUAL "cdecl")
    string(APPEND ZTKEY_DEF_TEXT "    ${plain}\n")
  elseif(ZTKEY_IMPORT_STYLE STREQUAL "stdcall-plain")
    string(APPEND ZTKEY_DEF_TEXT "    ${entry}\n")
  else()
    string(APPEND ZTKEY_DEF_TEXT "    ${entry} == _${entry}\n")
  endif()
endforeach()
set(ZTKEY_DEF ${CMAKE_BINARY_DIR}/ztkey_lib.def)
file(CONFIGURE OUTPUT ${ZTKEY_DEF} CONTENT "${ZTKEY_DEF_TEXT}")
set(ZTKEY_KILL_AT "")
if(ZTKEY_IMPORT_STYLE STREQUAL "stdcall-plain")
  set(ZTKEY_KILL_AT -k)
endif()

find_program(VESK_DLLTOOL NAMES ${VESK_MINGW_PREFIX}-dlltool REQUIRED)
set(ZTKEY_IMPLIB ${CMAKE_BINARY_DIR}/ztkey-import/libztkey_lib.dll.a)
add_custom_command(OUTPUT ${ZTKEY_IMPLIB}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/ztkey-import
  COMMAND ${VESK_DLLTOOL} ${ZTKEY_KILL_AT} -d ${ZTKEY_DEF} -l ${ZTKEY_IMPLIB} -D ztkey_lib.dll
  DEPENDS ${ZTKEY_DEF}
  COMMENT "Import library of ztkey_lib.dll (${ZTKEY_IMPORT_STYLE})")
add_custom_target(ztkey_import_lib DEPENDS ${ZTKEY_IMPLIB})
