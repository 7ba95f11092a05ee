# One precompiled header for the product's libraries (clang): the standard headers most of their units
# parse (a third to a half of a unit's front end), made once by orbilume-product-pch and reused by the
# framework's, the platform's, the GL and application libraries and every area's. Nothing of ours is in
# it. A library's sources still name each header they use: the GCC builds (release, dev with GCC) and
# scripts/gcc-syntax compile them without it, so a missing include fails there. Made and hashed for
# ccache as the test programs' header is (cmake/TestPrecompiledHeader.cmake).
option(ORBILUME_PRODUCT_PCH "Compile the product libraries with one precompiled header (clang)" ON)

set(ORBILUME_PRODUCT_PCH_HEADERS <cstdint> <cstring> <cmath> <vector> <string> <string_view> <algorithm>
    <memory> <atomic> <mutex> <condition_variable> <functional> <utility> <chrono> <thread> <deque>
    <unordered_map> <map>)

if(ORBILUME_PRODUCT_PCH AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  # The header by the driver's -include-pch alone, as the test programs take theirs.
  set(CMAKE_CXX_COMPILE_OPTIONS_USE_PCH -include-pch <PCH_FILE>)
endif()

# Makes the header's holder, a library of the product libraries' kind and flags; then
# orbilume_use_product_precompiled_header(target...) for the libraries that take it.
function(orbilume_product_precompiled_header)
  if(NOT ORBILUME_PRODUCT_PCH OR NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    return()
  endif()
  find_program(ORBILUME_PYTHON3 NAMES python3 REQUIRED)
  set(source ${CMAKE_CURRENT_BINARY_DIR}/orbilume-product-pch.cpp)
  file(CONFIGURE OUTPUT ${source} CONTENT "// holds the product libraries' precompiled header\n")
  add_library(orbilume-product-pch ${ORBILUME_LIBRARY_TYPE} ${source})
  set_target_properties(orbilume-product-pch PROPERTIES DEFINE_SYMBOL "" CXX_COMPILER_LAUNCHER
    "${ORBILUME_PYTHON3};${PROJECT_SOURCE_DIR}/cmake/PrecompiledHeaderSum.py;${PROJECT_SOURCE_DIR};${CMAKE_BINARY_DIR}")
  orbilume_product_target(orbilume-product-pch)
  target_compile_options(orbilume-product-pch PRIVATE -pthread "SHELL:-Xclang -fno-pch-timestamp")
  target_precompile_headers(orbilume-product-pch PRIVATE ${ORBILUME_PRODUCT_PCH_HEADERS})
endfunction()

function(orbilume_use_product_precompiled_header)
  if(NOT TARGET orbilume-product-pch)
    return()
  endif()
  foreach(target ${ARGN})
    target_precompile_headers(${target} REUSE_FROM orbilume-product-pch)
    target_compile_options(${target} PRIVATE "SHELL:-Xclang -fno-pch-timestamp")
    if(CCACHE_PROGRAM)
      set_target_properties(${target} PROPERTIES CXX_COMPILER_LAUNCHER
        "${ORBILUME_CCACHE_ENV};CCACHE_SLOPPINESS=file_stat_matches,pch_defines,time_macros;CCACHE_PCH_EXTSUM=1;${CCACHE_PROGRAM}")
    endif()
  endforeach()
endfunction()
