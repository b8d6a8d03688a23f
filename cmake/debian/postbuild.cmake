# Run by CPack on the finished packages. CMake 3.25's DEB generator gets
# three things wrong that Debian's checker rejects, so each package is
# unpacked, mended and packed again with dpkg-deb:
#   - a library package gets postinst/postrm scripts that call ldconfig,
#     where Debian uses the ldconfig trigger (cmake/debian/runtime/triggers);
#   - the md5sums of a -dbgsym package name its files by their absolute
#     staging path;
#   - a -dbgsym package has no documentation folder; as Debian's own debug
#     packages do, it gets one as a link to the package it belongs to;
#   - it cannot write a Multi-Arch field.
find_program(DPKG_DEB dpkg-deb REQUIRED)

function(vesk_run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${ARGN}: ${err}")
  endif()
  set(out "${out}" PARENT_SCOPE)
endfunction()

foreach(deb IN LISTS CPACK_PACKAGE_FILES)
  get_filename_component(base ${deb} NAME)
  set(tree ${CPACK_TOPLEVEL_DIRECTORY}/mend/${base})
  file(REMOVE_RECURSE ${tree})
  file(MAKE_DIRECTORY ${tree})
  vesk_run(${DPKG_DEB} -R ${deb} ${tree})
  vesk_run(${DPKG_DEB} -f ${deb} Package)
  string(STRIP "${out}" pkg)

  if(EXISTS ${tree}/DEBIAN/triggers)
    file(READ ${tree}/DEBIAN/triggers triggers)
    foreach(script postinst postrm)
      if(NOT EXISTS ${tree}/DEBIAN/${script})
        continue()
      endif()
      file(STRINGS ${tree}/DEBIAN/${script} lines)
      list(FILTER lines EXCLUDE REGEX "^(#!/bin/sh|set -e|if \\[ \"\\$1\" = \"[a-z]+\" \\]; then|fi|[\t ]*ldconfig|)$")
      if(lines OR NOT triggers MATCHES "activate-noawait ldconfig")
        message(FATAL_ERROR "${base}: ${script} does more than call ldconfig: ${lines}")
      endif()
      file(REMOVE ${tree}/DEBIAN/${script})
    endforeach()
  endif()

  if(pkg MATCHES "^(.+)-dbgsym$")
    set(owner ${CMAKE_MATCH_1})
    file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE ${tree} ${tree}/usr/*)
    list(SORT files)
    set(sums "")
    foreach(f IN LISTS files)
      # Debug files are data, not programs.
      file(CHMOD ${tree}/${f} PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
      file(MD5 ${tree}/${f} sum)
      string(APPEND sums "${sum}  ${f}\n")
    endforeach()
    file(WRITE ${tree}/DEBIAN/md5sums "${sums}")
    file(MAKE_DIRECTORY ${tree}/usr/share/doc)
    file(CREATE_LINK ${owner} ${tree}/usr/share/doc/${pkg} SYMBOLIC)
  endif()

  # Multi-Arch, which the generator cannot write: library packages (and
  # their debug files) whose files for two architectures can be installed
  # side by side.
  string(REGEX REPLACE "-dbgsym$" "" owner ${pkg})
  if(owner IN_LIST CPACK_VESK_MULTIARCH_SAME)
    file(READ ${tree}/DEBIAN/control control)
    if(NOT control MATCHES "\nMulti-Arch:")
      string(REGEX REPLACE "\nPriority:" "\nMulti-Arch: same\nPriority:" control "${control}")
      file(WRITE ${tree}/DEBIAN/control "${control}")
    endif()
  endif()

  vesk_run(${DPKG_DEB} --root-owner-group -Zxz -b ${tree} ${deb})
  file(REMOVE_RECURSE ${tree})
endforeach()
