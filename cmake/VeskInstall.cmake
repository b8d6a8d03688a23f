# Install rules, the CMake package (vesk::vesk_rq_dll), the pkg-config file
# and the Debian package. Installed binaries find the installed libraries
# through $ORIGIN-relative RUNPATHs, under any prefix.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

file(RELATIVE_PATH VESK_BIN_TO_LIB
     ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_LIBDIR})

set_target_properties(vesk_rq_dll PROPERTIES INSTALL_RPATH "$ORIGIN")
install(TARGETS vesk_rq_dll EXPORT vesk_rq_dllTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime NAMELINK_COMPONENT dev
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(TARGETS ztkey_lib EXPORT vesk_rq_dllTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime)
install(FILES include/vesk.h include/ztkey_lib.h include/ztkey_ext.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT dev)
if(TARGET vesk-tool)
  set_target_properties(vesk-tool PROPERTIES INSTALL_RPATH "$ORIGIN/${VESK_BIN_TO_LIB}")
  install(TARGETS vesk-tool RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime)
endif()
if(EXISTS ${PROJECT_SOURCE_DIR}/scripts/softtoken)
  install(PROGRAMS scripts/softtoken DESTINATION ${CMAKE_INSTALL_BINDIR}
    RENAME vesk-softtoken COMPONENT runtime)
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

# Debian package: `make package`.
set(CPACK_PACKAGE_NAME vesk-rq-dll)
set(CPACK_PACKAGE_VENDOR "vesk_rq_dll developers")
set(CPACK_PACKAGE_CONTACT "vesk_rq_dll developers <vesk@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "USB token library with a C interface, its PKCS#11 token bridge and vesk-tool")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "softhsm2")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "opensc")
set(CPACK_DEB_COMPONENT_INSTALL OFF)
include(CPack)
