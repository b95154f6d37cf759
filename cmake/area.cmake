# vorn_area(<name> DIRS <dir>... [EXCLUDE <dir>...] [DEPS <target>...] [LIBS <target>...])
#
# One static library per top-level area of the engine. Sources are globbed from the
# given folders (relative to src/); files ending in _test.cpp form the area's test
# executable, registered with ctest. DEPS names the vorn areas this one builds on, so
# the layering stays visible and a cycle fails to link. EXCLUDE leaves out sub-folders
# that form an area of their own (a low-level package inside a higher folder).
function(vorn_area name)
  cmake_parse_arguments(A "" "" "DIRS;EXCLUDE;DEPS;LIBS" ${ARGN})
  set(srcs)
  set(tests)
  foreach(dir IN LISTS A_DIRS)
    file(GLOB_RECURSE found CONFIGURE_DEPENDS
         "${PROJECT_SOURCE_DIR}/src/${dir}/*.cpp")
    foreach(ex IN LISTS A_EXCLUDE)
      list(FILTER found EXCLUDE REGEX "^${PROJECT_SOURCE_DIR}/src/${ex}/")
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
    # An area whose packages are not written yet still exists, so dependents link.
    set(srcs "${PROJECT_SOURCE_DIR}/cmake/empty.cpp")
  endif()
  add_library(${name} STATIC ${srcs})
  target_include_directories(${name} PUBLIC "${PROJECT_SOURCE_DIR}/src")
  target_link_libraries(${name} PUBLIC ${A_DEPS} PRIVATE ${A_LIBS})
  if(VORN_TESTS AND tests)
    add_executable(${name}_tests ${tests})
    target_link_libraries(${name}_tests PRIVATE ${name} ${A_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
    target_precompile_headers(${name}_tests PRIVATE <gtest/gtest.h> <string> <vector>)
    gtest_discover_tests(${name}_tests
      WORKING_DIRECTORY "${PROJECT_SOURCE_DIR}"
      PROPERTIES ENVIRONMENT "VORN_TESTDATA=${PROJECT_SOURCE_DIR}/testdata"
      DISCOVERY_TIMEOUT 60)
  endif()
endfunction()
