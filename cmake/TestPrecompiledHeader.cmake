# One precompiled header for the test programs (clang): Google Test, Google Mock and the standard
# headers most tests include, made once by orbilume-test-pch and reused by every program
# orbilume_add_test and orbilume_add_net_test make, the benchmarks and the fuzz replay program. Nothing of ours is in it, so it changes only with
# the system's headers or the flags. A clang header names the clone's absolute paths: it is made without
# ccache, beside a checksum of its inputs (cmake/PrecompiledHeaderSum.py), and ccache hashes that
# checksum in its place for the objects compiled with it (pch_external_checksum), so they hit the cache
# in a clone at any other folder.
option(ORBILUME_TEST_PCH "Compile the test programs with one precompiled header (clang)" ON)

set(ORBILUME_TEST_PCH_HEADERS <gtest/gtest.h> <gmock/gmock.h> <string> <vector> <memory> <thread>
    <algorithm> <chrono> <functional> <fstream> <atomic> <sstream> <mutex> <map> <filesystem>
    <condition_variable>)

# Makes the header's holder, a program that only returns; called once the test libraries are found.
function(orbilume_test_precompiled_header)
  if(NOT ORBILUME_TEST_PCH OR NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    return()
  endif()
  find_program(ORBILUME_PYTHON3 NAMES python3 REQUIRED)
  set(main ${CMAKE_CURRENT_BINARY_DIR}/orbilume-test-pch.cpp)
  file(CONFIGURE OUTPUT ${main} CONTENT "int main() { return 0; }\n")
  add_executable(orbilume-test-pch ${main})
  target_link_libraries(orbilume-test-pch PRIVATE GTest::gtest GTest::gmock)
  # The flags the test programs have: clang takes the header only with the same language options.
  target_compile_options(orbilume-test-pch PRIVATE -pthread "SHELL:-Xclang -fno-pch-timestamp")
  target_precompile_headers(orbilume-test-pch PRIVATE ${ORBILUME_TEST_PCH_HEADERS})
  # The header by the driver's -include-pch alone, whose path ccache makes relative to the source root:
  # CMake's own spelling also passes the header's absolute path through -Xclang -include, which it does not.
  set(CMAKE_CXX_COMPILE_OPTIONS_USE_PCH -include-pch <PCH_FILE> PARENT_SCOPE)
  set_target_properties(orbilume-test-pch PROPERTIES
    CXX_COMPILER_LAUNCHER "${ORBILUME_PYTHON3};${PROJECT_SOURCE_DIR}/cmake/PrecompiledHeaderSum.py;${PROJECT_SOURCE_DIR};${CMAKE_BINARY_DIR}")
endfunction()

# A test program's C++ sources compiled with the header; ccache told to hash its checksum.
function(orbilume_use_test_precompiled_header target)
  if(NOT TARGET orbilume-test-pch)
    return()
  endif()
  target_precompile_headers(${target} REUSE_FROM orbilume-test-pch)
  target_compile_options(${target} PRIVATE "SHELL:-Xclang -fno-pch-timestamp")
  if(CCACHE_PROGRAM)
    # pch_defines, time_macros: what ccache cannot see through a precompiled header.
    set_target_properties(${target} PROPERTIES CXX_COMPILER_LAUNCHER
      "${ORBILUME_CCACHE_ENV};CCACHE_SLOPPINESS=file_stat_matches,pch_defines,time_macros;CCACHE_PCH_EXTSUM=1;${CCACHE_PROGRAM}")
  endif()
endfunction()
