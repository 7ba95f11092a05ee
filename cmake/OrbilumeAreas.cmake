# The application's areas (Orbilume/CSources/<Area>), one library each, so that a test links the
# areas it tests and not the whole application. orbilume-app holds the application object and links
# every area; the program links it.

# The library of an area: orbilume-area-<area in lower case>.
function(orbilume_area_target area out)
  string(TOLOWER ${area} lower)
  set(${out} orbilume-area-${lower} PARENT_SCOPE)
endfunction()

# Makes the current folder's area library: orbilume_area(<Area> [USES <Area>...]). USES names every
# area whose headers the area includes (scripts/check-includes holds the list to them).
function(orbilume_area area)
  cmake_parse_arguments(A "" "" "USES" ${ARGN})
  orbilume_area_target(${area} target)
  add_library(${target} ${ORBILUME_LIBRARY_TYPE})
  # No <target>_EXPORTS definition: the objects stay the same as the static build's (ccache serves both).
  set_target_properties(${target} PROPERTIES DEFINE_SYMBOL "")
  orbilume_product_target(${target})
  target_link_libraries(${target} PUBLIC orbilume-gl orbilume-framework)
  foreach(used ${A_USES})
    orbilume_area_target(${used} lib)
    target_link_libraries(${target} PUBLIC ${lib})
  endforeach()
  # Every symbol resolved at the library's own link: a call into an area it does not use fails here.
  # Not with clang's sanitizers: their runtime is linked into the programs only, so a library's calls
  # into it stay open until then; scripts/check-area-symbols checks those builds' libraries instead.
  if(ORBILUME_SHARED_LIBS AND NOT (ORBILUME_SANITIZE AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang"))
    target_link_options(${target} PRIVATE LINKER:-z,defs)
  endif()
  target_link_libraries(orbilume-app PUBLIC ${target})
  set_property(GLOBAL APPEND PROPERTY ORBILUME_AREA_TARGETS ${target})
endfunction()
