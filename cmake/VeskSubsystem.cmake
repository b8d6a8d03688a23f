# vesk_subsystem(NAME sources... [HOOKED sources...]): one subsystem of the
# library proper as object libraries, built without exceptions and with
# every symbol hidden. Sources after HOOKED hold test seams: they are built
# twice, plainly for the shipped library (vesk_NAME_shipped) and with
# VESK_TEST_HOOKS for the tests and fuzzers (vesk_NAME_hooked).
#
# Global properties: VESK_SUBSYSTEMS lists the object libraries of the
# shipped library, VESK_TEST_SUBSYSTEMS those of the test archive, and
# VESK_OBJECT_LIBRARIES every one of them.
function(vesk_object_library target)
  add_library(${target} OBJECT ${ARGN})
  target_include_directories(${target} PUBLIC
    ${PROJECT_SOURCE_DIR}/include ${PROJECT_SOURCE_DIR}/src)
  target_compile_definitions(${target} PUBLIC VESK_BUILDING)
  target_compile_options(${target} PRIVATE ${VESK_WARNINGS} -fno-exceptions -fno-rtti)
  set_target_properties(${target} PROPERTIES
    CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  set_property(GLOBAL APPEND PROPERTY VESK_OBJECT_LIBRARIES ${target})
endfunction()

function(vesk_subsystem name)
  cmake_parse_arguments(ARG "" "" "HOOKED" ${ARGN})
  vesk_object_library(vesk_${name} ${ARG_UNPARSED_ARGUMENTS})
  set_property(GLOBAL APPEND PROPERTY VESK_SUBSYSTEMS vesk_${name})
  set_property(GLOBAL APPEND PROPERTY VESK_TEST_SUBSYSTEMS vesk_${name})
  if(ARG_HOOKED)
    vesk_object_library(vesk_${name}_shipped ${ARG_HOOKED})
    vesk_object_library(vesk_${name}_hooked ${ARG_HOOKED})
    target_compile_definitions(vesk_${name}_hooked PRIVATE VESK_TEST_HOOKS)
    set_property(GLOBAL APPEND PROPERTY VESK_SUBSYSTEMS vesk_${name}_shipped)
    set_property(GLOBAL APPEND PROPERTY VESK_TEST_SUBSYSTEMS vesk_${name}_hooked)
  endif()
endfunction()
