# Compiler settings shared by every target of the project.

# ccache is a convenience for rebuilds, not part of the plan: a launcher given on the
# command line (empty to go without, as scripts/build-cost.sh does) wins.
find_program(VORN_CCACHE ccache)
if(VORN_CCACHE AND NOT DEFINED CMAKE_CXX_COMPILER_LAUNCHER)
  set(CMAKE_CXX_COMPILER_LAUNCHER "${VORN_CCACHE}")
endif()

# Prefer a fast linker when one is installed (Emscripten brings its own).
if(NOT VORN_WEB)
  find_program(VORN_MOLD mold)
  find_program(VORN_LLD ld.lld)
endif()
if(VORN_MOLD)
  # --no-fork: mold otherwise finishes in a child that nobody waits for, and its CPU time
  # escapes the build's accounting (scripts/build-cost.sh).
  add_link_options(-fuse-ld=mold -Wl,--no-fork)
elseif(VORN_LLD)
  add_link_options(-fuse-ld=lld)
endif()

# State hashes, rewind and the determinism check compare float bits: no contraction
# into fused multiply-adds, no fast-math reassociation.
add_compile_options(-ffp-contract=off -fno-fast-math -Wall -Wextra -Wno-unused-parameter -Winvalid-pch)
# g++ frees its own memory with a garbage collector that runs first when the heap reaches
# twice 128 MB and again at every doubling; in our units (up to 1.6 GB allocated, most of
# it live to the end) its collections were 6% of the compiler's instructions. With the
# first collection at 1 GB most units never collect, and a unit's peak memory grows by
# a fifth to a third (1.4 GB at most). The code generated is the same; only the options
# recorded in the debug information name the parameter.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  add_compile_options(--param=ggc-min-heapsize=1048576)
endif()
# Ninja runs as many compilers as there are cores and two more; at up to 1.4 GB a unit
# that overruns the memory of a machine with many cores and little memory. Compiles share
# a pool sized to the memory (1.5 GB a job); a smaller -j still wins.
if(CMAKE_GENERATOR MATCHES "Ninja")
  cmake_host_system_information(RESULT vorn_total_mb QUERY TOTAL_PHYSICAL_MEMORY)
  math(EXPR vorn_compile_jobs "${vorn_total_mb} / 1500")
  if(vorn_compile_jobs LESS 1)
    set(vorn_compile_jobs 1)
  endif()
  set_property(GLOBAL APPEND PROPERTY JOB_POOLS vorn_compile=${vorn_compile_jobs})
  set(CMAKE_JOB_POOL_COMPILE vorn_compile)
endif()
# Every target compiles as threaded code (-pthread, which defines _REENTRANT): the engine
# runs threads anyway, some libraries' flags (RE2's, SDL's) say so, and one set of
# macros everywhere keeps the shared precompiled headers valid for every target.
# The web player runs without threads (a page without cross-origin isolation has none):
# Emscripten's -pthread would make it need shared memory.
if(NOT VORN_WEB)
  add_compile_options(-pthread)
endif()

# The engine's code in the order the commands run it. A file-backed page fault maps the
# 64 KB around the page touched, so code run at start-up and by check, import and a
# headless run, scattered over the whole executable, kept most of its 13 MB resident in
# every command. Engine functions get sections of their own, and the executable is
# linked by lld along cmake/vorn-code.order (made by scripts/code-order.sh), which puts
# the functions those commands run first and together. Without lld, or in a sanitizer
# build, the executable links as every other program does.
set(VORN_CODE_ORDER_FILE "${PROJECT_SOURCE_DIR}/cmake/vorn-code.order")
if(VORN_LLD AND NOT VORN_SANITIZE AND EXISTS "${VORN_CODE_ORDER_FILE}")
  set(VORN_CODE_ORDER ON)
else()
  set(VORN_CODE_ORDER OFF)
endif()
# vorn_code_sections(<target>): compile the target's functions into sections of their own.
function(vorn_code_sections target)
  if(VORN_CODE_ORDER)
    target_compile_options(${target} PRIVATE -ffunction-sections)
  endif()
endfunction()
# vorn_code_order(<target>): link the executable with its functions in the file's order.
function(vorn_code_order target)
  if(VORN_CODE_ORDER)
    get_target_property(opts ${target} LINK_OPTIONS)
    if(opts)
      list(REMOVE_ITEM opts -fuse-ld=mold -Wl,--no-fork)
      set_target_properties(${target} PROPERTIES LINK_OPTIONS "${opts}")
    endif()
    target_link_options(${target} PRIVATE -fuse-ld=lld "LINKER:--symbol-ordering-file=${VORN_CODE_ORDER_FILE}"
                        "LINKER:--no-warn-symbol-ordering")
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS "${VORN_CODE_ORDER_FILE}")
  endif()
endfunction()

# Invariant checks (VORN_ASSERT, VORN_VALIDATE) are on in Debug and sanitizer builds and
# compiled out in optimised ones; VORN_CHECKS=ON forces them on anywhere. Wherever they
# are on, the standard library checks its own preconditions too (_GLIBCXX_ASSERTIONS):
# every operator[] of a vector, string, array or span, front/back of an empty container
# and the like stop the checked build at the faulty index instead of reading past it.
option(VORN_CHECKS "Check structure invariants after each change" OFF)
if(VORN_CHECKS OR VORN_SANITIZE OR CMAKE_BUILD_TYPE STREQUAL "Debug")
  add_compile_definitions(VORN_CHECKS=1 _GLIBCXX_ASSERTIONS=1)
endif()

if(VORN_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()
