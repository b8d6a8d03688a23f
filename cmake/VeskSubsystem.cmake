# vesk_subsystem(NAME sources...): one subsystem of the library proper as an
# object library vesk_NAME, built without exceptions and with every symbol
# hidden; the shared library and the tests take its objects.
function(vesk_subsystem name)
  add_library(vesk_${name} OBJECT ${ARGN})
  target_include_directories(vesk_${name} PUBLIC
    ${PROJECT_SOURCE_DIR}/include ${PROJECT_SOURCE_DIR}/src)
  target_compile_definitions(vesk_${name} PUBLIC VESK_BUILDING)
  target_compile_options(vesk_${name} PRIVATE ${VESK_WARNINGS} -fno-exceptions -fno-rtti)
  set_target_properties(vesk_${name} PROPERTIES
    CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  set_property(GLOBAL APPEND PROPERTY VESK_SUBSYSTEMS vesk_${name})
endfunction()
