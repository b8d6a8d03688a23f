# ztkey_lib.dll: the bridge as a Windows DLL (in this folder; the fake's is
# in ztkey/fake). It loads the PKCS#11 module with LoadLibrary and exports
# the ZT_ functions as the token library's .def says, in the chosen
# convention. The runtime is linked in: it needs only system DLLs.
# The PKCS#11 header is p11-kit's, which packs its structures as Windows
# modules expect; the folder holds nothing else.
option(VESK_WINDOWS_BRIDGE "Build the PKCS#11 bridge as ztkey_lib.dll" ON)
if(NOT VESK_WINDOWS_BRIDGE)
  return()
endif()
find_path(PKCS11_INCLUDE_DIR p11-kit/pkcs11.h PATHS /usr/include/p11-kit-1
          NO_CMAKE_FIND_ROOT_PATH REQUIRED)

# Every source of the folder is the bridge's, as in the Linux build.
file(GLOB ZTKEY_BRIDGE_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
add_library(ztkey_lib SHARED ${ZTKEY_BRIDGE_SOURCES} ${ZTKEY_DEF})
target_include_directories(ztkey_lib PRIVATE ${PROJECT_SOURCE_DIR}/include ${PROJECT_SOURCE_DIR}/src)
target_include_directories(ztkey_lib SYSTEM PRIVATE ${PKCS11_INCLUDE_DIR})
# CK_ULONG is 32 bits on 64-bit Windows: every size_t given to PKCS#11 would
# be flagged (in braces as narrowing), for sizes of a few kilobytes. The
# Linux build checks the rest.
target_compile_options(ztkey_lib PRIVATE ${VESK_WARNINGS} -Wno-conversion -Wno-narrowing)
set_target_properties(ztkey_lib PROPERTIES PREFIX "" OUTPUT_NAME ztkey_lib)
target_link_options(ztkey_lib PRIVATE -static -static-libgcc -static-libstdc++)
if(ZTKEY_IMPORT_STYLE STREQUAL "stdcall-plain")
  target_link_options(ztkey_lib PRIVATE -Wl,--kill-at)
endif()
