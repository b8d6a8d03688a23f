# Install rules, the CMake package (vesk::vesk_rq_dll), the pkg-config file
# and the Debian package. Installed binaries find the installed libraries
# through $ORIGIN-relative RUNPATHs, under any prefix.

# On Debian the libraries go to the multiarch folder (lib/<triplet>), where
# the loader and a cross build's pkg-config look. GNUInstallDirs chooses it
# only for the /usr prefix; here it is the default for any prefix, so that a
# build configured for /usr/local packages the way Debian installs. A libdir
# given by the user is kept.
get_property(_libdir_doc CACHE CMAKE_INSTALL_LIBDIR PROPERTY HELPSTRING)
if(CMAKE_LIBRARY_ARCHITECTURE AND EXISTS /etc/debian_version
   AND (NOT DEFINED CACHE{CMAKE_INSTALL_LIBDIR} OR _libdir_doc STREQUAL "Object code libraries (lib)"))
  set(CMAKE_INSTALL_LIBDIR lib/${CMAKE_LIBRARY_ARCHITECTURE} CACHE PATH
      "Object code libraries (lib/${CMAKE_LIBRARY_ARCHITECTURE})" FORCE)
endif()
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

file(RELATIVE_PATH VESK_BIN_TO_LIB
     ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_LIBDIR})

# Components, one Debian package each: runtime (the two shared libraries;
# the fake token library is a test fixture and never installed), dev
# (headers, unversioned links, CMake package, pkg-config file) and tool
# (vesk-tool with whatever tools/ installs beside it).
set_target_properties(vesk_rq_dll PROPERTIES INSTALL_RPATH "$ORIGIN")
install(TARGETS vesk_rq_dll EXPORT vesk_rq_dllTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime NAMELINK_COMPONENT dev
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(TARGETS ztkey_lib EXPORT vesk_rq_dllTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime NAMELINK_COMPONENT dev)
install(FILES include/vesk.h include/ztkey_lib.h include/ztkey_ext.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT dev)
if(TARGET vesk-tool)
  set_target_properties(vesk-tool PROPERTIES INSTALL_RPATH "$ORIGIN/${VESK_BIN_TO_LIB}")
  install(TARGETS vesk-tool RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tool)
  if(EXISTS ${PROJECT_SOURCE_DIR}/scripts/softtoken)
    install(PROGRAMS scripts/softtoken DESTINATION ${CMAKE_INSTALL_BINDIR}
      RENAME vesk-softtoken COMPONENT tool)
    install(FILES scripts/vesk-softtoken.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
      COMPONENT tool)
  endif()
endif()
install(FILES examples/host.c DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples
  COMPONENT dev OPTIONAL)

# find_package(vesk_rq_dll CONFIG) -> vesk::vesk_rq_dll
set(VESK_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/vesk_rq_dll)
install(EXPORT vesk_rq_dllTargets NAMESPACE vesk:: DESTINATION ${VESK_CMAKE_DIR}
  COMPONENT dev)
configure_package_config_file(cmake/vesk_rq_dllConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/vesk_rq_dllConfig.cmake INSTALL_DESTINATION ${VESK_CMAKE_DIR})
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/vesk_rq_dllConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/vesk_rq_dllConfig.cmake
              ${CMAKE_CURRENT_BINARY_DIR}/vesk_rq_dllConfigVersion.cmake
  DESTINATION ${VESK_CMAKE_DIR} COMPONENT dev)

# pkg-config; ${pcfiledir} keeps it relocatable.
file(RELATIVE_PATH VESK_PC_TO_PREFIX
     ${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig ${CMAKE_INSTALL_PREFIX})
configure_file(cmake/vesk_rq_dll.pc.in ${CMAKE_CURRENT_BINARY_DIR}/vesk_rq_dll.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/vesk_rq_dll.pc
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT dev)

# Debian packages: `make package` (README, "Debian packages").
include(cmake/debian/VeskDebian.cmake)
