# The Windows integrator's kit: for this architecture, the stripped DLL, its
# debug file, the MSVC import library (.lib), the GNU one (.dll.a) and the
# .def (names and ordinals); the headers and README-windows.md once. The
# fake ztkey_lib.dll accepts fixed PINs and is never part of it.
#
# `cpack -G ZIP` in the x64 build makes the kit of both architectures: it
# also installs the kit files of the x86 build (VESK_KIT_X86_BUILD), which
# must have been built first.
find_program(VESK_LLVM_DLLTOOL NAMES llvm-dlltool-14 llvm-dlltool REQUIRED)
find_program(VESK_OBJCOPY NAMES ${VESK_MINGW_PREFIX}-objcopy REQUIRED)
find_program(VESK_STRIP NAMES ${VESK_MINGW_PREFIX}-strip REQUIRED)
if(VESK_WINDOWS_ARCH STREQUAL "x86")
  set(VESK_LIB_MACHINE i386)
else()
  set(VESK_LIB_MACHINE i386:x86-64)
endif()

set(VESK_KIT_DIR ${CMAKE_BINARY_DIR}/kit)
set(VESK_KIT_FILES
  ${VESK_KIT_DIR}/vesk_rq_dll.dll ${VESK_KIT_DIR}/vesk_rq_dll.dll.debug
  ${VESK_KIT_DIR}/vesk_rq_dll.lib ${VESK_KIT_DIR}/libvesk_rq_dll.dll.a
  ${VESK_KIT_DIR}/vesk_rq_dll.def)
# The debug file keeps DWARF (what MinGW makes); the stripped DLL names it
# in a .gnu_debuglink section, which gdb and lldb follow.
add_custom_command(OUTPUT ${VESK_KIT_FILES}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${VESK_KIT_DIR}
  COMMAND ${VESK_OBJCOPY} --only-keep-debug $<TARGET_FILE:vesk_rq_dll>
          ${VESK_KIT_DIR}/vesk_rq_dll.dll.debug
  COMMAND ${VESK_STRIP} --strip-all -o ${VESK_KIT_DIR}/vesk_rq_dll.dll
          $<TARGET_FILE:vesk_rq_dll>
  COMMAND ${CMAKE_COMMAND} -E chdir ${VESK_KIT_DIR}
          ${VESK_OBJCOPY} --add-gnu-debuglink=vesk_rq_dll.dll.debug vesk_rq_dll.dll
  COMMAND ${VESK_LLVM_DLLTOOL} -m ${VESK_LIB_MACHINE} -d ${PROJECT_SOURCE_DIR}/src/vesk_rq_dll.def
          -l ${VESK_KIT_DIR}/vesk_rq_dll.lib -D vesk_rq_dll.dll
  COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_LINKER_FILE:vesk_rq_dll>
          ${VESK_KIT_DIR}/libvesk_rq_dll.dll.a
  COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/src/vesk_rq_dll.def ${VESK_KIT_DIR}/
  DEPENDS vesk_rq_dll ${PROJECT_SOURCE_DIR}/src/vesk_rq_dll.def
  COMMENT "Kit files of vesk_rq_dll.dll (${VESK_WINDOWS_ARCH})")
add_custom_target(vesk_kit_files ALL DEPENDS ${VESK_KIT_FILES})

install(FILES ${VESK_KIT_FILES} DESTINATION . COMPONENT kit_arch)
configure_file(${PROJECT_SOURCE_DIR}/cmake/README-windows.md.in
  ${CMAKE_BINARY_DIR}/README-windows.md @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/README-windows.md DESTINATION . COMPONENT kit_common)
install(FILES ${PROJECT_SOURCE_DIR}/include/vesk.h ${PROJECT_SOURCE_DIR}/include/ztkey_lib.h
  DESTINATION include COMPONENT kit_common)

set(VESK_KIT_X86_BUILD ${PROJECT_SOURCE_DIR}/build/mingw-x86 CACHE PATH
    "Build folder of the x86 DLL, whose kit files the x64 kit takes")
set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME vesk_rq_dll)
set(CPACK_PACKAGE_VENDOR "vesk_rq_dll developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_FILE_NAME vesk_rq_dll-${PROJECT_VERSION}-windows)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
if(VESK_WINDOWS_ARCH STREQUAL "x64")
  set(CPACK_INSTALL_CMAKE_PROJECTS
    "${CMAKE_BINARY_DIR};vesk_rq_dll;kit_common;/"
    "${CMAKE_BINARY_DIR};vesk_rq_dll;kit_arch;/x64"
    "${VESK_KIT_X86_BUILD};vesk_rq_dll;kit_arch;/x86")
else()
  set(CPACK_INSTALL_CMAKE_PROJECTS
    "${CMAKE_BINARY_DIR};vesk_rq_dll;kit_common;/"
    "${CMAKE_BINARY_DIR};vesk_rq_dll;kit_arch;/x86")
endif()
include(CPack)
