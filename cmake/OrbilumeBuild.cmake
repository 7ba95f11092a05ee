# Compiler settings shared by every target of the project.

find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM)
  # Paths relative to the source root and no working folder in the hash, so a fresh clone of the same
  # commit in another folder hits the cache the developer's build filled. A header whose size, mtime
  # and ctime are those the cache recorded is taken as unchanged instead of hashed again (a unit
  # includes hundreds of system headers): a warm build on two cores 0.87 of the time.
  set(ORBILUME_CCACHE_ENV env CCACHE_BASEDIR=${PROJECT_SOURCE_DIR} CCACHE_NOHASHDIR=1)
  set(_ccache_launcher ${ORBILUME_CCACHE_ENV} CCACHE_SLOPPINESS=file_stat_matches ${CCACHE_PROGRAM})
  set(CMAKE_C_COMPILER_LAUNCHER ${_ccache_launcher})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${_ccache_launcher})
  add_compile_options(-ffile-prefix-map=${PROJECT_SOURCE_DIR}/=)
endif()

# lld links the sanitized test programs three to four times faster than the default linker, and
# linking is about a third of a cold build's work.
option(ORBILUME_LLD "Link with lld when the compiler accepts it" ON)
if(ORBILUME_LLD)
  include(CheckLinkerFlag)
  check_linker_flag(CXX -fuse-ld=lld ORBILUME_HAVE_LLD)
  if(ORBILUME_HAVE_LLD)
    add_link_options(-fuse-ld=lld)
  endif()
endif()

# RTTI is off everywhere (tests derive from product classes, whose type info is never emitted).
add_compile_options($<$<COMPILE_LANGUAGE:CXX>:-fno-rtti> -Wall -Wextra)
# GCC 12 reports impossible overlaps in inlined std::string concatenation at -O2 (fixed in 13).
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  add_compile_options(-Wno-restrict)
endif()
if(ORBILUME_WERROR)
  add_compile_options(-Werror)
  # GCC's optimiser's flow warnings are shown but not fatal in an optimised build (GCC 12 at -O3 finds
  # an overflow in an inlined std::vector::insert that cannot happen); the front end's warnings, all
  # that the debug GCC presets give, stay errors.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    foreach(warning stringop-overflow stringop-overread stringop-truncation array-bounds maybe-uninitialized
                    free-nonheap-object use-after-free dangling-pointer null-dereference)
      add_compile_options($<$<NOT:$<CONFIG:Debug>>:-Wno-error=${warning}>)
    endforeach()
  endif()
endif()

if(ORBILUME_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize=vptr -fno-sanitize-recover=all
                      -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()
if(ORBILUME_TSAN)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()

include(TestPrecompiledHeader)
include(ProductPrecompiledHeader)

# Product code: no exceptions.
function(orbilume_product_target target)
  target_compile_options(${target} PRIVATE -fno-exceptions)
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
endfunction()

# Test support sources that many test programs list, each compiled once into a library of its own:
# a test that lists one links that library instead of compiling the file again (with its own
# definitions, for which the file has no use). Entries: library|source|libraries it needs.
set(ORBILUME_SHARED_TEST_SOURCES
  "orbilume-test-graph-builder|tests/support/gl/GraphBuilder.cpp|orbilume-platform"
  "orbilume-test-renderer-support|tests/support/gl/RendererTestSupport.cpp|orbilume-platform"
  "orbilume-test-opengl-fixture|tests/support/gl/OpenGLFixture.cpp|orbilume-gl"
  "orbilume-test-net-loop|tests/support/loops/NetTestLoop.cpp|orbilume-area-net")

# Splits a test's sources into those it compiles (out_sources) and shared libraries (out_libs).
function(_orbilume_shared_test_sources sources out_sources out_libs)
  set(kept "")
  set(libs "")
  foreach(src ${sources})
    get_filename_component(abs ${src} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    set(shared "")
    foreach(entry ${ORBILUME_SHARED_TEST_SOURCES})
      string(REPLACE "|" ";" fields "${entry}")
      list(GET fields 0 lib)
      list(GET fields 1 file)
      list(GET fields 2 needs)
      if(abs STREQUAL "${PROJECT_SOURCE_DIR}/${file}")
        set(shared ${lib})
        if(NOT TARGET ${lib})
          add_library(${lib} STATIC ${PROJECT_SOURCE_DIR}/${file})
          target_link_libraries(${lib} PUBLIC ${needs} orbilume-test-support GTest::gtest)
        endif()
      endif()
    endforeach()
    if(shared)
      list(APPEND libs ${shared})
    else()
      list(APPEND kept ${src})
    endif()
  endforeach()
  set(${out_sources} ${kept} PARENT_SCOPE)
  set(${out_libs} ${libs} PARENT_SCOPE)
endfunction()

# Definitions holding absolute paths (or a target's file), kept out of the sources that use them:
# ccache's base folder does not reach -D values or a header's text, so a file carrying a path would
# miss the cache in a clone at another folder. Each call generates a small source defining one
# `extern "C" char` array per path and a header declaring them; the target's sources get NAME=<array>
# and the header as a forced include, the same text in every clone. The generated source holds each
# path relative to the build folder or the source root and fills the array before the program's
# static objects are made, from the build folder that holds the running program (the one with
# CMakeCache.txt above it): its object, and so the links of the programs that hold it, are the same in
# every clone (cmake/PathDefinitions.cpp.in). A path outside both stays as it is. A value that is no
# path nor a target's file (a version) stays a plain definition.
#   orbilume_path_definitions(target NAME="value" ...)
function(orbilume_path_definitions target)
  get_target_property(calls ${target} ORBILUME_PATH_CALLS)
  if(NOT calls)
    set(calls 0)
  endif()
  math(EXPR calls "${calls} + 1")
  set_target_properties(${target} PROPERTIES ORBILUME_PATH_CALLS ${calls})
  string(MAKE_C_IDENTIFIER "orbilume_path_${target}" prefix)
  set(stem ${CMAKE_BINARY_DIR}/paths/${target}-${calls})
  get_filename_component(stem_name ${stem} NAME)
  set(declarations "// Generated by orbilume_path_definitions.\n#pragma once\n")
  set(paths "")
  set(arrays "")
  set(defines "")
  foreach(def ${ARGN})
    string(REGEX MATCH "^[A-Za-z_][A-Za-z0-9_]*" name "${def}")
    string(LENGTH "${name}" at)
    math(EXPR at "${at} + 1")
    string(SUBSTRING "${def}" ${at} -1 value)
    if(value MATCHES "/|\\$<")
      # A name a call before gave this target is declared again, not defined again.
      get_target_property(earlier ${target} ORBILUME_PATH_${name})
      if(NOT earlier)
        set_target_properties(${target} PROPERTIES ORBILUME_PATH_${name} "${value}")
        # B<path in the build folder>, S<path in the source root> or A<absolute path>.
        string(REGEX REPLACE "^\"(.*)\"$" "\\1" bare "${value}")
        set(build_rel "B$<PATH:RELATIVE_PATH,${bare},${CMAKE_BINARY_DIR}>")
        set(source_rel "S$<PATH:RELATIVE_PATH,${bare},${PROJECT_SOURCE_DIR}>")
        set(in_build "$<PATH:IS_PREFIX,NORMALIZE,${CMAKE_BINARY_DIR},${bare}>")
        set(in_source "$<PATH:IS_PREFIX,NORMALIZE,${PROJECT_SOURCE_DIR},${bare}>")
        string(APPEND paths "    {${prefix}_${name}, \"$<IF:${in_build},${build_rel},$<IF:${in_source},${source_rel},A${bare}>>\"},\n")
        string(APPEND arrays "char ${prefix}_${name}[kPathSize];\n")
      elseif(NOT earlier STREQUAL value)
        message(FATAL_ERROR "${target}: ${name} is ${earlier} and ${value}")
      endif()
      string(APPEND declarations "extern \"C\" char ${prefix}_${name}[];\n")
      list(APPEND defines "${name}=${prefix}_${name}")
    else()
      list(APPEND defines "${def}")
    endif()
  endforeach()
  file(GENERATE OUTPUT ${stem}.h CONTENT "${declarations}")
  file(RELATIVE_PATH source_from_build ${CMAKE_BINARY_DIR} ${PROJECT_SOURCE_DIR})
  set(ORBILUME_PATHS_HEADER "${stem_name}.h")
  set(ORBILUME_PATHS_TABLE "${paths}")
  set(ORBILUME_PATHS_ARRAYS "${arrays}")
  set(ORBILUME_PATHS_SOURCE_FROM_BUILD "${source_from_build}")
  configure_file(${PROJECT_SOURCE_DIR}/cmake/PathDefinitions.cpp.in ${stem}.cpp.in @ONLY)
  file(GENERATE OUTPUT ${stem}.cpp INPUT ${stem}.cpp.in)
  target_sources(${target} PRIVATE ${stem}.cpp)
  set_source_files_properties(${stem}.cpp PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
  # The whole target's: no path is in them, so a target's sources share one command line and go into
  # unity units together.
  target_compile_definitions(${target} PRIVATE ${defines})
  target_compile_options(${target} PRIVATE "$<$<COMPILE_LANGUAGE:CXX>:-include${stem}.h>")
endfunction()

# A test program loads only the shared libraries it calls: the test support library hands FFmpeg (for
# the movie fixtures) to every test, and with it about 80 codec, TLS and Kerberos libraries that each
# start of a sanitized program would load, relocate and scan for leaks.
function(_orbilume_test_link_options target)
  target_link_options(${target} PRIVATE -Wl,--as-needed)
endfunction()

# One test executable per test folder: orbilume_add_test(NAME n LABELS l... SOURCES s... [LIBS lib...]
# [NO_ENTRY] [SHARDS k]); NO_ENTRY builds the program only, for a folder that adds its own entries.
# SHARDS splits a long program's cases over k entries n_1 ... n_k (gtest's own sharding), so that no
# entry holds one job for minutes and each keeps the preset's hang guard; ${n}_ENTRIES names them.
function(orbilume_add_test)
  cmake_parse_arguments(T "NO_ENTRY" "NAME;SHARDS" "LABELS;SOURCES;LIBS" ${ARGN})
  _orbilume_shared_test_sources("${T_SOURCES}" T_SOURCES shared)
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${shared} ${T_LIBS} orbilume-test-support GTest::gtest GTest::gmock)
  _orbilume_test_link_options(${T_NAME})
  orbilume_use_test_precompiled_header(${T_NAME})
  if(T_NO_ENTRY)
    return()
  endif()
  set(command $<TARGET_FILE:${T_NAME}>)
  if("gl" IN_LIST T_LABELS)
    # GL tests keep Mesa's threads alive at exit, where LeakSanitizer's tracer can crash.
    set(command ${PROJECT_SOURCE_DIR}/tests/support/wrappers/lsan-tracer-retry ${command})
  endif()
  set(entries ${T_NAME})
  if(T_SHARDS GREATER 1)
    set(entries)
    foreach(n RANGE 1 ${T_SHARDS})
      list(APPEND entries ${T_NAME}_${n})
    endforeach()
  endif()
  set(index 0)
  foreach(t ${entries})
    add_test(NAME ${t} COMMAND ${command})
    set_tests_properties(${t} PROPERTIES LABELS "${T_LABELS}")
    if(T_SHARDS GREATER 1)
      set_tests_properties(${t} PROPERTIES ENVIRONMENT "GTEST_TOTAL_SHARDS=${T_SHARDS};GTEST_SHARD_INDEX=${index}")
      math(EXPR index "${index} + 1")
    endif()
    orbilume_schedule_test(${t})
  endforeach()
  set(${T_NAME}_ENTRIES ${entries} PARENT_SCOPE)
endfunction()

# Seconds an entry takes on a quiet machine, for an entry of a minute or more:
# orbilume_test_cost(entry seconds). A new build folder has no record of its own and ctest starts the
# entries with the highest COST first, so that no long one starts last and keeps a job busy while
# the others are done. The hang guard grows with it: fifteen times the quiet figure, at least the
# preset's 600 s (a loaded two-core machine made such entries eight times slower).
function(orbilume_test_cost name seconds)
  math(EXPR guard "${seconds} * 15")
  get_test_property(${name} TIMEOUT timeout)
  if(NOT timeout OR timeout LESS guard)
    if(guard LESS 600)
      set(guard 600)
    endif()
    set_tests_properties(${name} PROPERTIES TIMEOUT ${guard})
  endif()
  set_tests_properties(${name} PROPERTIES COST ${seconds})
endfunction()

if(ORBILUME_LIBFUZZER)
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()

# A test that runs inside a private network namespace (tests/support/wrappers/netns-run); it skips when the
# system refuses the namespace. VETH adds a veth pair into a second private namespace. ENTRY suffix
# pattern: the cases matching the Google Test pattern run in an entry of their own, NAME_suffix, which
# ctest may run beside the rest (each entry has namespaces of its own).
#   orbilume_add_net_test(NAME n [VETH] LABELS l... SOURCES s... [LIBS lib...] [ENTRY suffix pattern]...)
function(orbilume_add_net_test)
  cmake_parse_arguments(T "VETH" "NAME" "LABELS;SOURCES;LIBS;ENTRY" ${ARGN})
  _orbilume_shared_test_sources("${T_SOURCES}" T_SOURCES shared)
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${shared} ${T_LIBS} orbilume-test-support GTest::gtest GTest::gmock)
  _orbilume_test_link_options(${T_NAME})
  orbilume_use_test_precompiled_header(${T_NAME})
  set(wrapper ${PROJECT_SOURCE_DIR}/tests/support/wrappers/netns-run)
  if(T_VETH)
    list(APPEND wrapper --veth)
  endif()
  if("gl" IN_LIST T_LABELS)
    list(APPEND wrapper ${PROJECT_SOURCE_DIR}/tests/support/wrappers/lsan-tracer-retry)
  endif()
  set(entries "")
  set(rest "")
  while(T_ENTRY)
    list(POP_FRONT T_ENTRY suffix pattern)
    list(APPEND entries "${T_NAME}_${suffix}=--gtest_filter=${pattern}")
    string(APPEND rest ":${pattern}")
  endwhile()
  set(filter "")
  if(rest)
    set(filter "--gtest_filter=-${rest}")
    string(REPLACE "=-:" "=-" filter "${filter}")
  endif()
  list(PREPEND entries "${T_NAME}=${filter}")
  foreach(entry ${entries})
    string(FIND "${entry}" "=" at)
    string(SUBSTRING "${entry}" 0 ${at} name)
    math(EXPR at "${at} + 1")
    string(SUBSTRING "${entry}" ${at} -1 arg)
    add_test(NAME ${name} COMMAND ${wrapper} $<TARGET_FILE:${T_NAME}> ${arg})
    set_tests_properties(${name} PROPERTIES LABELS "net;${T_LABELS}" SKIP_RETURN_CODE 77
                         ENVIRONMENT "ORBILUME_NO_REALTIME=1")
    orbilume_schedule_test(${name})
  endforeach()
endfunction()

# Scheduling of one test entry, called once its labels are set. Entries labelled gl (llvmpipe renders on
# threads of its own) or x11 (a private Xvfb beside the test, often the program too) reserve two ctest
# jobs, so that on two cores they do not starve each other's waits. Operator entries reserve one (their
# program renders all along: about a core each on a free machine, less when they share the cores);
# scripts/test runs more jobs than cores and they share the cores with the rest. Once a build folder
# has run the suite, ctest starts the costliest entries first (its own record of their times).
function(orbilume_schedule_test name)
  get_test_property(${name} LABELS labels)
  if("operator" IN_LIST labels)
    set_property(TEST ${name} PROPERTY PROCESSORS 1)
  elseif("gl" IN_LIST labels OR "x11" IN_LIST labels)
    set_property(TEST ${name} PROPERTY PROCESSORS 2)
  endif()
endfunction()
