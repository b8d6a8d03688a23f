# Run by CPack on each component's staging tree before it is packed: adds
# what Debian wants in every package and an install rule cannot express
# per package, namely /usr/share/doc/<package>/{copyright,changelog.gz},
# lintian overrides, and man pages compressed.
find_program(GZIP gzip REQUIRED)
find_program(OBJCOPY objcopy REQUIRED)

# gzip -9n: no name or time stamp in the header, so a rebuild is identical.
function(vesk_gzip file)
  execute_process(COMMAND ${GZIP} -9nf ${file} RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "gzip ${file} failed")
  endif()
endfunction()

# The DEP-5 copyright file, the licence text as its body.
file(READ ${CPACK_VESK_LICENSE} licence)
string(REGEX MATCH "Copyright \\(c\\) ([^\n]*)" _ "${licence}")
set(holder "${CMAKE_MATCH_1}")
string(REGEX MATCH "^[^\n]*" licence_name "${licence}")
string(REGEX REPLACE " License$" "" licence_name "${licence_name}")
string(STRIP "${licence}" body)
string(REPLACE "\n\n" "\n.\n" body "${body}")
string(REPLACE "\n" "\n " body "${body}")
set(copyright "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: vesk_rq_dll

Files: *
Copyright: ${holder}
License: ${licence_name}
 ${body}
")

foreach(comp IN LISTS CPACK_COMPONENTS_ALL)
  string(TOUPPER ${comp} COMP)
  set(pkg ${CPACK_DEBIAN_${COMP}_PACKAGE_NAME})
  set(root ${CPACK_TEMPORARY_DIRECTORY}/${comp}${CPACK_PACKAGING_INSTALL_PREFIX})
  if(NOT IS_DIRECTORY ${root})
    message(FATAL_ERROR "no staging tree for component ${comp} at ${root}")
  endif()
  set(doc ${root}/share/doc/${pkg})
  # What the install rules put in the project's doc folder belongs to the
  # package's own.
  if(IS_DIRECTORY ${root}/share/doc/vesk_rq_dll)
    file(MAKE_DIRECTORY ${root}/share/doc)
    file(RENAME ${root}/share/doc/vesk_rq_dll ${doc})
  endif()
  file(MAKE_DIRECTORY ${doc})
  file(WRITE ${doc}/copyright "${copyright}")
  configure_file(${CPACK_VESK_CHANGELOG} ${doc}/changelog COPYONLY)
  vesk_gzip(${doc}/changelog)
  file(GLOB_RECURSE pages ${root}/share/man/*)
  foreach(page IN LISTS pages)
    if(NOT page MATCHES "\\.gz$" AND NOT IS_SYMLINK ${page})
      vesk_gzip(${page})
    endif()
  endforeach()
  # Overrides, each after its reason. A missing man page's override is
  # left out once the page is there, so that none outlives its cause.
  if(EXISTS ${CPACK_VESK_OVERRIDES}/${comp})
    file(STRINGS ${CPACK_VESK_OVERRIDES}/${comp} lines)
    set(kept "")
    set(reason "")
    foreach(line IN LISTS lines)
      if(line MATCHES "^#")
        string(APPEND reason "${line}\n")
        continue()
      endif()
      set(page "")
      if(line MATCHES "no-manual-page \\[usr/bin/([A-Za-z0-9._+-]+)\\]")
        set(page ${root}/share/man/man1/${CMAKE_MATCH_1}.1.gz)
      endif()
      if(NOT page OR NOT EXISTS ${page})
        string(APPEND kept "${reason}${line}\n")
      endif()
      set(reason "")
    endforeach()
    if(kept)
      file(WRITE ${root}/share/lintian/overrides/${pkg} "${kept}")
    endif()
  endif()
  # The compiler's .comment section serves no one at run time; the DEB
  # generator strips the rest after this script.
  file(GLOB_RECURSE files LIST_DIRECTORIES false ${root}/*)
  foreach(f IN LISTS files)
    if(NOT IS_SYMLINK ${f})
      file(READ ${f} magic LIMIT 4 HEX)
      if(magic STREQUAL "7f454c46")
        execute_process(COMMAND ${OBJCOPY} --remove-section=.comment ${f} RESULT_VARIABLE rc)
        if(NOT rc EQUAL 0)
          message(FATAL_ERROR "objcopy ${f} failed")
        endif()
      endif()
    endif()
  endforeach()
  # Documentation 0644 whatever the umask of the build (directories: the
  # install permissions that VeskDebian.cmake sets).
  file(GLOB_RECURSE docfiles ${root}/share/doc/* ${root}/share/lintian/* ${root}/share/man/*)
  foreach(f IN LISTS docfiles)
    file(CHMOD ${f} PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  endforeach()
endforeach()
