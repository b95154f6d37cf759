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
  set_target_properties(${name} PROPERTIES VORN_DIRS "${dirs}" VORN_EXCLUDE "${excludes}")
  set_property(GLOBAL APPEND PROPERTY VORN_AREAS ${name})
  vorn_checked(${name})
  if(VORN_TESTS AND tests)
    add_executable(${name}_tests ${tests})
    target_link_libraries(${name}_tests PRIVATE ${name} ${A_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
    target_precompile_headers(${name}_tests PRIVATE <gtest/gtest.h> <string> <vector>)
    gtest_discover_tests(${name}_tests
      WORKING_DIRECTORY "${PROJECT_SOURCE_DIR}"
      PROPERTIES ENVIRONMENT "VORN_TESTDATA=${PROJECT_SOURCE_DIR}/testdata"
      DISCOVERY_TIMEOUT 60)
    vorn_checked(${name}_tests)
  endif()
endfunction()

# vorn_module(<name> [DEPS <target>...] [LIBS <target>...])
#
# One library per engine module, vorn_module_<name>, from src/vorn/modules/<name>, on
# the engine and on what the module lists (other modules' libraries, script layers).
function(vorn_module name)
  cmake_parse_arguments(M "" "" "DEPS;LIBS" ${ARGN})
  vorn_area(vorn_module_${name} DIRS vorn/modules/${name} DEPS vorn_engine ${M_DEPS} LIBS ${M_LIBS})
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
