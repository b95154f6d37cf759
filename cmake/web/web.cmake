# The web configuration: the game player's libraries for WebAssembly, configured with
# Emscripten's toolchain file and -DVORN_WEB=ON (the export job does it, into the engine
# tree's .cache/web/<profile>). No tests or benchmarks, and none of the desktop's
# libraries are looked for: what the player set needs comes from here.
#
# - fmt and stb are used header-only, from a private folder of the host's headers (the
#   host's whole include folder would bring its C library along); expat's headers come
#   too: SVG documents open libexpat at run time, which the web does not have, so they
#   fail there with the library's error.
# - utf8proc, zlib, RE2 and spng come from VORN_WEB_DEPS, a prefix with include/, static
#   lib/*.a and lib/pkgconfig/*.pc for each, built with Emscripten. Without it the
#   libraries compile against the host's headers and cannot be linked (VORN_WEB_LINK is
#   then OFF).
# - OpenSSL is not built for the web: SHA-256 runs on the engine's own routine
#   (VORN_NO_OPENSSL), random bytes come from getentropy, and the updater, which needs
#   TLS and signatures, stays out (VORN_NO_UPDATER).
# - A game imports nothing: the modules' development hooks, which add their importers to
#   the asset pipeline, are left out (VORN_NO_DEV_HOOKS), and the pipeline, the importers
#   and the script compiler are outside the player set. The documentation site's set
#   reaches them through the playground.
if(NOT EMSCRIPTEN)
  message(FATAL_ERROR "VORN_WEB needs Emscripten's toolchain file "
                      "(-DCMAKE_TOOLCHAIN_FILE=<emscripten>/cmake/Modules/Platform/Emscripten.cmake)")
endif()

set(VORN_WEB_DEPS "" CACHE PATH "Prefix of the player's third-party libraries built for the web")
set(VORN_UNITY_BATCH 32 CACHE STRING "" FORCE)
# One set of flags for every unit; precompiled headers buy little for a build made once
# per engine build and cost a second compiler cache.
set(VORN_PCH OFF CACHE BOOL "" FORCE)

# libc++ 14 lacks a few C++23 library parts the engine uses: the fallbacks of
# cmake/web/include stand in, forced into every unit.
set(vorn_web_std "${PROJECT_SOURCE_DIR}/cmake/web/include")
# The engine reports a panic by throwing; without -fexceptions Emscripten's code aborts at
# the throw, before the crash path can tell the page.
add_compile_options("SHELL:-isystem ${vorn_web_std}" "SHELL:-include vorn_std_compat.hpp"
                    -msimd128 -msse2 -fexceptions)
add_compile_definitions(VORN_NO_OPENSSL VORN_NO_UPDATER VORN_NO_DEV_HOOKS)

# The host's header-only libraries, one link each in a folder of their own.
set(vorn_web_headers "${CMAKE_BINARY_DIR}/web-headers")
file(MAKE_DIRECTORY "${vorn_web_headers}")
function(vorn_web_header name)
  foreach(dir /usr/include /usr/include/${CMAKE_LIBRARY_ARCHITECTURE} /usr/include/x86_64-linux-gnu)
    if(EXISTS "${dir}/${name}")
      file(CREATE_LINK "${dir}/${name}" "${vorn_web_headers}/${name}" SYMBOLIC)
      return()
    endif()
  endforeach()
  message(FATAL_ERROR "the web build needs the host's header ${name} (scripts/install-deps.sh installs it)")
endfunction()
foreach(h fmt stb nlohmann expat.h expat_external.h expat_config.h)
  vorn_web_header(${h})
endforeach()

add_library(fmt::fmt INTERFACE IMPORTED GLOBAL)
set_target_properties(fmt::fmt PROPERTIES INTERFACE_COMPILE_DEFINITIONS FMT_HEADER_ONLY=1
                                          INTERFACE_INCLUDE_DIRECTORIES "${vorn_web_headers}")
add_library(PkgConfig::STB INTERFACE IMPORTED GLOBAL)
set_target_properties(PkgConfig::STB PROPERTIES INTERFACE_INCLUDE_DIRECTORIES "${vorn_web_headers}")
# Every unit sees the folder: the engine's headers include nlohmann's and fmt's widely.
include_directories(SYSTEM "${vorn_web_headers}")

# What the desktop build links and the player set does not: empty, so that the areas'
# definitions stand as they are.
foreach(t OpenSSL::Crypto OpenSSL::SSL PkgConfig::VORN_GL PkgConfig::VORN_VORBIS_REF GTest::gtest GTest::gmock
          GTest::gtest_main)
  add_library(${t} INTERFACE IMPORTED GLOBAL)
endforeach()

if(VORN_WEB_DEPS)
  if(NOT EXISTS "${VORN_WEB_DEPS}/lib/pkgconfig")
    message(FATAL_ERROR "VORN_WEB_DEPS=${VORN_WEB_DEPS} holds no lib/pkgconfig folder")
  endif()
  set(ENV{PKG_CONFIG_LIBDIR} "${VORN_WEB_DEPS}/lib/pkgconfig")
  set(ENV{PKG_CONFIG_PATH} "")
  set(ENV{PKG_CONFIG_SYSROOT_DIR} "")
  pkg_check_modules(UTF8PROC REQUIRED IMPORTED_TARGET GLOBAL libutf8proc)
  pkg_check_modules(RE2 REQUIRED IMPORTED_TARGET GLOBAL re2)
  pkg_check_modules(SPNG REQUIRED IMPORTED_TARGET GLOBAL spng)
  pkg_check_modules(VORN_ZLIB REQUIRED IMPORTED_TARGET GLOBAL zlib)
  set(VORN_WEB_LINK ON)
else()
  message(STATUS "VORN_WEB_DEPS not given: the player's libraries compile against the host's headers, "
                 "and nothing can be linked")
  foreach(h utf8proc.h zlib.h zconf.h re2 spng.h)
    vorn_web_header(${h})
  endforeach()
  foreach(t UTF8PROC RE2 SPNG VORN_ZLIB)
    add_library(PkgConfig::${t} INTERFACE IMPORTED GLOBAL)
  endforeach()
  set(VORN_WEB_LINK OFF)
endif()

# The player set: the runtime player, the run host, the built-in modules and the script
# providers a game plays with (app/scripts/runtime), with what they build on. Every other area stays defined (the definitions are shared with the
# desktop build) but out of the default target, and nothing outside the set is compiled.
function(vorn_web_player_set)
  set(set)
  foreach(root vorn_runtime_player vorn_app_run vorn_app_builtin vorn_app_scriptruntime)
    vorn_reach(${root} reach)
    list(APPEND set ${reach})
  endforeach()
  list(REMOVE_DUPLICATES set)
  get_property(areas GLOBAL PROPERTY VORN_AREAS)
  foreach(a IN LISTS areas)
    if(NOT a IN_LIST set)
      set_target_properties(${a} PROPERTIES EXCLUDE_FROM_ALL ON)
    endif()
  endforeach()
  foreach(t vorn vorn_arteffects)
    if(TARGET ${t})
      set_target_properties(${t} PROPERTIES EXCLUDE_FROM_ALL ON)
    endif()
  endforeach()
  list(SORT set)
  list(LENGTH set n)
  add_custom_target(vorn_web_player ALL DEPENDS ${set})
  file(WRITE "${CMAKE_BINARY_DIR}/web-player-set.txt" "${set}\n")
  message(STATUS "web player set: ${n} libraries")
  # The documentation site's set: the playground with the script compiler and the
  # documentation registry it builds on. Built only when asked for (the site build links
  # the playground and the try runtime against it), so an export never compiles it.
  vorn_reach(vorn_app_playground docs)
  list(SORT docs)
  add_custom_target(vorn_web_docs DEPENDS ${docs})
  file(WRITE "${CMAKE_BINARY_DIR}/web-docs-set.txt" "${docs}\n")
endfunction()

# The web runtime of an exported game: game.wasm with Emscripten's glue game.js, which
# defines the page's VornRuntime. Linked only when the third-party libraries are given.
function(vorn_web_game)
  if(NOT VORN_WEB_LINK)
    return()
  endif()
  add_executable(vorn_web_game "${PROJECT_SOURCE_DIR}/src/cmd/vorn_web/main.cpp")
  set_target_properties(vorn_web_game PROPERTIES OUTPUT_NAME game SUFFIX ".js")
  target_include_directories(vorn_web_game PRIVATE "${PROJECT_SOURCE_DIR}/src")
  # The toolchain file confines library searches to Emscripten's sysroot, so pkg-config's
  # libraries reach the link by name: the prefix's folder must be searched.
  target_link_directories(vorn_web_game PRIVATE "${VORN_WEB_DEPS}/lib")
  target_link_libraries(vorn_web_game PRIVATE vorn_runtime_player vorn_app_run vorn_app_builtin vorn_app_scriptruntime)
  target_link_options(vorn_web_game PRIVATE -fexceptions -sMODULARIZE=1 -sEXPORT_NAME=VornRuntime
                      -sFORCE_FILESYSTEM=1 -lidbfs.js -sMIN_WEBGL_VERSION=2 -sMAX_WEBGL_VERSION=2
                      -sALLOW_MEMORY_GROWTH=1 -sENVIRONMENT=web)
endfunction()

# The documentation site's web programs, linked only when the third-party libraries are
# given: the playground behind the pages' Run buttons (vorn.wasm with its glue vorn.js,
# defining VornPlayground) and the try runtime the try pages load (vorn-docs.wasm with
# vorn-docs.js, defining VornDocs).
function(vorn_web_docs_programs)
  if(NOT VORN_WEB_LINK)
    return()
  endif()
  foreach(prog playground try)
    set(t vorn_web_${prog})
    add_executable(${t} EXCLUDE_FROM_ALL "${PROJECT_SOURCE_DIR}/src/cmd/vorn_${prog}/main.cpp")
    target_include_directories(${t} PRIVATE "${PROJECT_SOURCE_DIR}/src")
    target_link_directories(${t} PRIVATE "${VORN_WEB_DEPS}/lib")
    target_link_libraries(${t} PRIVATE vorn_app_playground)
    target_link_options(${t} PRIVATE -fexceptions -sMODULARIZE=1 -sFORCE_FILESYSTEM=1 -sALLOW_MEMORY_GROWTH=1
                        -sENVIRONMENT=web -sMIN_WEBGL_VERSION=2 -sMAX_WEBGL_VERSION=2)
  endforeach()
  set_target_properties(vorn_web_playground PROPERTIES OUTPUT_NAME vorn SUFFIX ".js")
  target_link_options(vorn_web_playground PRIVATE -sEXPORT_NAME=VornPlayground
                      "-sEXPORTED_FUNCTIONS=_main,_vorn_play_run,_vorn_play_bench,_vorn_play_stats,_free" "-sEXPORTED_RUNTIME_METHODS=ccall,UTF8ToString")
  set_target_properties(vorn_web_try PROPERTIES OUTPUT_NAME vorn-docs SUFFIX ".js")
  target_link_options(vorn_web_try PRIVATE -sEXPORT_NAME=VornDocs)
endfunction()
