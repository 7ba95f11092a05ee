# Unity builds (ORBILUME_UNITY): eight sources per compile in every target. Names with internal linkage
# (anonymous namespaces, statics) must be unique within a target; a file that cannot be included in a
# unit is listed below and compiled alone.

if(ORBILUME_UNITY)
  set(CMAKE_UNITY_BUILD ON)
  set(CMAKE_UNITY_BUILD_BATCH_SIZE 8)
  # In a unit every source is an included file, so a class of a source that holds a type from the
  # source's anonymous namespace is reported as if it were in a header.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    add_compile_options($<$<COMPILE_LANGUAGE:CXX>:-Wno-subobject-linkage>)
  endif()
endif()

# Sources compiled alone in a unity build: orbilume_unity_skip(target pattern...), glob patterns from the
# root (a file added later that matches is compiled alone too).
function(orbilume_unity_skip target)
  if(NOT TARGET ${target})
    return()
  endif()
  foreach(pattern ${ARGN})
    file(GLOB sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${pattern})
    if(sources)
      set_source_files_properties(${sources} TARGET_DIRECTORY ${target} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
    endif()
  endforeach()
endfunction()

# Targets compiled file by file even in a unity build: orbilume_unity_off(target...).
function(orbilume_unity_off)
  foreach(target ${ARGN})
    if(TARGET ${target})
      set_target_properties(${target} PROPERTIES UNITY_BUILD OFF)
    endif()
  endforeach()
endfunction()
