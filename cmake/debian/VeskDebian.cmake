# CPack settings for the Debian packages, one per install component:
#   runtime -> libvesk-rq-dll1      both shared libraries (SONAMEs .so.1)
#   dev     -> libvesk-rq-dll-dev   headers, .so links, CMake and pkg-config
#   tool    -> vesk-tool            the tool, its script, man pages, completion
# and a -dbgsym package beside each package that holds binaries. Binaries
# are stripped; their debug information goes to /usr/lib/debug/.build-id.
# Each package gets copyright and changelog.gz from prebuild.cmake.
set(VESK_DEB_COMPONENTS runtime dev tool)
set(VESK_DEB_runtime libvesk-rq-dll${PROJECT_VERSION_MAJOR})
set(VESK_DEB_dev libvesk-rq-dll-dev)
set(VESK_DEB_tool vesk-tool)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vesk-rq-dll)
set(CPACK_PACKAGE_VENDOR "vesk_rq_dll developers")
set(CPACK_PACKAGE_CONTACT "vesk_rq_dll maintainers <maintainers@vesk-rq-dll.example.org>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES OFF)  # the DEB generator strips while it splits out the debug files

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL ${VESK_DEB_COMPONENTS})
set(CPACK_COMPONENT_DEV_DEPENDS runtime)
set(CPACK_COMPONENT_TOOL_DEPENDS runtime)
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)  # "libvesk-rq-dll1 (= version)"

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SOURCE vesk-rq-dll)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Where dpkg-shlibdeps finds our own libraries that the tool links.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS
    ${PROJECT_BINARY_DIR} ${PROJECT_BINARY_DIR}/ztkey/pkcs11)
# gzip for the generator's pass only: postbuild.cmake packs every package
# again, with xz.
set(CPACK_DEBIAN_COMPRESSION_TYPE gzip)
# A shlibs file for each package with libraries: a host built against this
# version runs on any later one with the same SONAME.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
# Marked Multi-Arch: same by postbuild.cmake: their files differ between
# architectures only inside the multiarch folder.
set(CPACK_VESK_MULTIARCH_SAME ${VESK_DEB_runtime} ${VESK_DEB_dev})

foreach(comp IN LISTS VESK_DEB_COMPONENTS)
  string(TOUPPER ${comp} COMP)
  set(CPACK_DEBIAN_${COMP}_PACKAGE_NAME ${VESK_DEB_${comp}})
endforeach()

# Runtime: what a host loads. The token library loads a PKCS#11 module at
# run time (SoftHSM2's by default, a token maker's in the field), so the
# modules are suggestions, not dependencies.
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_RUNTIME_DEBUGINFO_PACKAGE ON)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SUGGESTS "softhsm2, opensc-pkcs11")
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA
    ${CMAKE_CURRENT_LIST_DIR}/runtime/triggers)
set(CPACK_COMPONENT_RUNTIME_DESCRIPTION
"C interface to a USB cryptographic token
vesk_rq_dll is a shared library through which a host application uses a
USB cryptographic token: RSA keys in named key containers, the token's two
PINs, certificates, three small data files and a one-call token format.
.
This package holds libvesk_rq_dll and the token library it calls,
libztkey_lib, which reaches the token through any PKCS#11 module.")

set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
set(CPACK_COMPONENT_DEV_DESCRIPTION
"C interface to a USB cryptographic token - development files
vesk_rq_dll is a shared library through which a host application uses a
USB cryptographic token: RSA keys in named key containers, the token's two
PINs, certificates, three small data files and a one-call token format.
.
This package holds the headers, the CMake package (vesk::vesk_rq_dll), the
pkg-config file and an example host.")

# The tool makes its software tokens with SoftHSM2.
set(CPACK_DEBIAN_TOOL_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_TOOL_DEBUGINFO_PACKAGE ON)
set(CPACK_DEBIAN_TOOL_PACKAGE_RECOMMENDS softhsm2)
set(CPACK_DEBIAN_TOOL_PACKAGE_SUGGESTS opensc)
set(CPACK_COMPONENT_TOOL_DESCRIPTION
"command-line tool for vesk_rq_dll tokens
vesk-tool formats a USB cryptographic token through vesk_rq_dll, manages
its PINs, keys, certificates and data files, signs, encrypts and verifies,
and runs a demonstration of the whole life of a token on a software token.
.
vesk-softtoken makes a SoftHSM2 software token to try it on.")

# Copyright, changelog and compressed man pages in every package.
set(CPACK_VESK_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_VESK_CHANGELOG ${CMAKE_CURRENT_LIST_DIR}/changelog)
set(CPACK_VESK_OVERRIDES ${CMAKE_CURRENT_LIST_DIR}/overrides)
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/prebuild.cmake)
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/postbuild.cmake)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
include(CPack)
