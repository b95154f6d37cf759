# vorn_area(<name> DIRS <dir>... [EXCLUDE <dir>...] [DEPS <target>...] [LIBS <target>...])
#
# One static library per area of the engine. Sources are globbed from the given folders
# (relative to src/, each with its sub-folders); files ending in _test.cpp form the area's
# test executable, registered with ctest. A folder that does not exist yet is fine: the
# area picks it up on the next configure once it has files, and an area without sources
# still exists so its dependents link. DEPS names the vorn areas this one builds on; the
# layer check (tools/layers) holds every #include "vorn/..." to them, so the layering is
# enforced before the linker would see it. EXCLUDE leaves out sub-folders that form an
# area of their own.
function(vorn_area name)
  cmake_parse_arguments(A "" "" "DIRS;EXCLUDE;DEPS;LIBS" ${ARGN})
  set(srcs)
  set(tests)
  set(dirs)
  set(excludes)
  foreach(ex IN LISTS A_EXCLUDE)
    list(APPEND excludes "${PROJECT_SOURCE_DIR}/src/${ex}")
  endforeach()
  foreach(dir IN LISTS A_DIRS)
    set(abs "${PROJECT_SOURCE_DIR}/src/${dir}")
    list(APPEND dirs "${abs}")
    file(GLOB_RECURSE found CONFIGURE_DEPENDS "${abs}/*.cpp")
    foreach(ex IN LISTS excludes)
      list(FILTER found EXCLUDE REGEX "^${ex}/")
    endforeach()
    foreach(f IN LISTS found)
      if(f MATCHES "_test\\.cpp$")
        list(APPEND tests "${f}")
      else()
        list(APPEND srcs "${f}")
      endif()
    endforeach()
  endforeach()
  if(NOT srcs)
    set(srcs "${PROJECT_SOURCE_DIR}/cmake/empty.cpp")
  endif()
  add_library(${name} STATIC ${srcs})
  target_include_directories(${name} PUBLIC "${PROJECT_SOURCE_DIR}/src")
  target_link_libraries(${name} PUBLIC ${A_DEPS} PRIVATE ${A_LIBS})
  vorn_unity(${name})
  vorn_code_sections(${name})
  vorn_pch(${name} vorn_pch_lib)
  set_target_properties(${name} PROPERTIES VORN_DIRS "${dirs}" VORN_EXCLUDE "${excludes}")
  set_property(GLOBAL APPEND PROPERTY VORN_AREAS ${name})
  vorn_checked(${name})
  if(VORN_TESTS AND tests)
    add_executable(${name}_tests ${tests})
    target_link_libraries(${name}_tests PRIVATE ${name} ${A_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
    vorn_unity(${name}_tests ${VORN_UNITY_TEST_BATCH})
    vorn_pch(${name}_tests vorn_pch_tests)
    vorn_test_opt(${name}_tests)
    vorn_lean_link(${name}_tests)
    # Builds the tests start (the engine's SDK, native programs) run three jobs at once,
    # beside the tests ctest runs in parallel. (The second variable goes in a property of
    # its own: a discovered test's ENVIRONMENT keeps only one entry.)
    gtest_discover_tests(${name}_tests
      WORKING_DIRECTORY "${PROJECT_SOURCE_DIR}"
      PROPERTIES ENVIRONMENT "VORN_TESTDATA=${PROJECT_SOURCE_DIR}/testdata"
                 ENVIRONMENT_MODIFICATION "VORN_BUILD_JOBS=set:3"
      DISCOVERY_TIMEOUT 60)
    vorn_checked(${name}_tests)
  endif()
endfunction()

# vorn_module(<name> [EXCLUDE <dir>...] [DEPS <target>...] [LIBS <target>...])
#
# One library per engine module, vorn_module_<name>, from src/vorn/modules/<name>, on
# the engine and on what the module lists (other modules' libraries, script layers).
# EXCLUDE leaves out sub-folders that form an area of their own (a module's editor part).
function(vorn_module name)
  cmake_parse_arguments(M "" "" "EXCLUDE;DEPS;LIBS" ${ARGN})
  vorn_area(vorn_module_${name} DIRS vorn/modules/${name} EXCLUDE ${M_EXCLUDE} DEPS vorn_engine ${M_DEPS} LIBS ${M_LIBS})
endfunction()

# Every module folder that has no vorn_module line yet gets a library on the engine alone,
# so a new module builds at once; the layer check says when it needs more.
function(vorn_remaining_modules)
  file(GLOB entries LIST_DIRECTORIES true "${PROJECT_SOURCE_DIR}/src/vorn/modules/*")
  foreach(e IN LISTS entries)
    if(IS_DIRECTORY "${e}")
      get_filename_component(name "${e}" NAME)
      if(NOT TARGET vorn_module_${name})
        vorn_module(${name})
      endif()
    endif()
  endforeach()
endfunction()

# Targets whose sources the layer check reads (areas, their tests, benchmarks, the
# executable): each file may include the headers of the areas its target links.
function(vorn_checked target)
  set_property(GLOBAL APPEND PROPERTY VORN_CHECKED_TARGETS ${target})
endfunction()

# Unity builds: a target's sources are compiled in batches of VORN_UNITY_BATCH files, so
# the headers they share are parsed, and their templates instantiated, once a batch.
# Files must therefore not define file-local names that another file of the same target
# defines too (see docs/build.md, "Habits that keep it").
# Batches of 32: most of a unit's front end, and the code of the inline functions and
# templates it instantiates, comes from the engine headers its files share, so every
# further batch of a target pays it again (the 40 targets that had more than one batch
# of 8 or 16 cost 16% less in one or two); only the editor, the renderer, the engine
# and the editor's tests still take two. A change to one file rebuilds its whole batch.
option(VORN_UNITY "Compile each target's sources in unity batches" ON)
set(VORN_UNITY_BATCH 32 CACHE STRING "Source files per unity batch (0: the whole target)")
set(VORN_UNITY_TEST_BATCH 32 CACHE STRING "Source files per unity batch of a test executable")
# vorn_unity(<target> [batch size]): VORN_UNITY_BATCH unless given.
function(vorn_unity target)
  set(batch ${VORN_UNITY_BATCH})
  if(ARGC GREATER 1)
    set(batch ${ARGV1})
  endif()
  if(VORN_UNITY)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${batch})
    # A batched source counts as a header to g++, which then warns about every type in it
    # with a base from an anonymous namespace (a test on a file-local fixture, say).
    target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
  endif()
endfunction()

# Test sources in an optimised build: most of their compile time goes to optimising
# test bodies and the templates they instantiate, which buys nothing but a faster
# test run. The libraries under test keep the build's own optimisation.
set(VORN_TEST_OPT "-Og" CACHE STRING "Optimisation of test sources in optimised builds (empty: the build's own)")
function(vorn_test_opt target)
  if(VORN_TEST_OPT)
    target_compile_options(${target} PRIVATE "$<$<CONFIG:RelWithDebInfo,Release,MinSizeRel>:${VORN_TEST_OPT}>")
  endif()
endfunction()

# Test and benchmark executables in an optimised build link without debug sections: each
# links most of the engine statically, and a hundred copies of its line tables filled
# gigabytes of disk for nothing a test run reads (failures name their file and line
# themselves). mold (1.10) drops the symbol table with the debug sections, so a profiler
# sees addresses only: link the one to profile again without `--strip-debug` (`ninja -t
# commands` prints its link line). Their own sources are compiled without line tables,
# which the link would drop (4% of such a unit's compile; the code is the same).
# The shipped executable and the libraries keep their line tables, and Debug and
# sanitizer builds keep everything for their stack traces.
set(vorn_lean_config "$<CONFIG:RelWithDebInfo,Release,MinSizeRel>")
function(vorn_lean_link target)
  target_link_options(${target} PRIVATE "$<${vorn_lean_config}:LINKER:--strip-debug>")
  target_compile_options(${target} PRIVATE "$<${vorn_lean_config}:-g0>")
endfunction()

# Precompiled headers: two shared ones, built once for the whole tree. vorn_pch_lib holds
# the standard headers most sources use and libfmt; vorn_pch_tests adds GoogleTest. Only
# outside headers go in: an engine header here would be seen by every area, below its own
# layer too. Every target compiles with the same flags, which is what makes one header
# fit all.
option(VORN_PCH "Compile against shared precompiled standard, libfmt and GoogleTest headers" ON)
# The standard headers are those that most units include (the error type brings <expected>
# to nearly all); parsed once here, they save a typical unit 0.2-0.5 s of front end, while
# the larger header costs a unit that uses none of them some 0.05 s more to load.
# <filesystem>, <fstream>, <numeric>, <thread> and <variant> (each in a fifth to a third
# of the units) save a unit that includes them 0.4-0.6 billion compiler instructions and
# cost one that does not about nothing (-0.1 to +0.1).
set(vorn_pch_std
    <algorithm> <any> <array> <atomic> <bit> <chrono> <cmath> <cstddef> <cstdint> <cstring> <deque>
    <expected> <filesystem> <fstream> <functional> <limits> <map> <memory> <mutex> <numeric>
    <optional> <set> <shared_mutex> <span> <sstream> <string> <string_view> <thread> <tuple>
    <type_traits> <unordered_map> <unordered_set> <utility> <variant> <vector> <fmt/format.h>)
if(VORN_PCH)
  add_library(vorn_pch_lib OBJECT "${PROJECT_SOURCE_DIR}/cmake/empty.cpp")
  target_link_libraries(vorn_pch_lib PRIVATE fmt::fmt)
  target_precompile_headers(vorn_pch_lib PRIVATE ${vorn_pch_std})
  vorn_code_sections(vorn_pch_lib)
  if(VORN_TESTS)
    add_library(vorn_pch_tests OBJECT "${PROJECT_SOURCE_DIR}/cmake/empty.cpp")
    # GoogleMock stays out: no test uses it, and what a header instantiates at the end
    # of every unit is not saved in a precompiled header (GoogleMock: some 0.4 s a unit).
    target_link_libraries(vorn_pch_tests PRIVATE fmt::fmt GTest::gtest)
    target_precompile_headers(vorn_pch_tests PRIVATE ${vorn_pch_std} <gtest/gtest.h>)
    vorn_test_opt(vorn_pch_tests)
    target_compile_options(vorn_pch_tests PRIVATE "$<${vorn_lean_config}:-g0>")
  endif()
endif()
function(vorn_pch target donor)
  if(VORN_PCH)
    target_precompile_headers(${target} REUSE_FROM ${donor})
  endif()
endfunction()
