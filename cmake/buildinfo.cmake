# Writes the build's version-control stamp (revision, whether the tree had changes, the
# commit's time) as a C++ source, replacing the file only when the stamp changed, so an
# unchanged tree compiles nothing. Run at every build: cmake -DSRC=<tree> -DOUT=<file> -P.
set(rev "")
set(modified "")
set(when "")
find_package(Git QUIET)
if(GIT_FOUND AND EXISTS "${SRC}/.git")
  execute_process(COMMAND "${GIT_EXECUTABLE}" -C "${SRC}" rev-parse HEAD OUTPUT_VARIABLE rev
                  OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE r1)
  if(NOT r1 EQUAL 0)
    set(rev "")
  endif()
  if(rev)
    execute_process(COMMAND "${GIT_EXECUTABLE}" -C "${SRC}" show -s --format=%cI HEAD OUTPUT_VARIABLE when
                    OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    execute_process(COMMAND "${GIT_EXECUTABLE}" -C "${SRC}" status --porcelain --untracked-files=no
                    OUTPUT_VARIABLE dirty OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    if(dirty)
      set(modified "true")
    else()
      set(modified "false")
    endif()
  endif()
endif()
set(text "// Generated at build time: the version-control stamp of this build.\n#include \"vorn/app/updates/buildinfo.hpp\"\n\nnamespace vorn::app::updates {\n\nconst BuildStamp& Stamp() {\n  static const BuildStamp s{\"${rev}\", \"${modified}\", \"${when}\"};\n  return s;\n}\n\n}  // namespace vorn::app::updates\n")
file(WRITE "${OUT}.tmp" "${text}")
execute_process(COMMAND ${CMAKE_COMMAND} -E copy_if_different "${OUT}.tmp" "${OUT}")
file(REMOVE "${OUT}.tmp")
