# Layer table check: the table "Layers and areas" of docs/ARCHITECTURE.md must have one
# row for every area the build defines (the engine modules share the row
# `vorn_module_<name>`), no row for an area that does not exist, and, in each row's
# "builds on" column, exactly the areas that the area names as its dependencies in
# src/CMakeLists.txt (without the "vorn_" prefix, "—" for none). So the document cannot
# drift from the build.
#
#   cmake -D MANIFEST=<build>/layers-manifest.cmake -D DOC=docs/ARCHITECTURE.md -P tools/layers/table.cmake

cmake_minimum_required(VERSION 3.25)

if(NOT MANIFEST OR NOT DOC)
  message(FATAL_ERROR "layer table: pass -D MANIFEST=<build>/layers-manifest.cmake -D DOC=<ARCHITECTURE.md>")
endif()
include("${MANIFEST}")

file(STRINGS "${DOC}" lines ENCODING UTF-8 REGEX "^\\| `vorn_")
set(problems)
set(rows)
foreach(line IN LISTS lines)
  # | `name` | folders | builds on | what it holds |
  string(REGEX MATCH "^\\| `([a-z0-9_<>]+)` \\|[^|]*\\|([^|]*)\\|" row "${line}")
  if(NOT row)
    list(APPEND problems "unreadable row: ${line}")
    continue()
  endif()
  set(name "${CMAKE_MATCH_1}")
  string(STRIP "${CMAKE_MATCH_2}" on)
  list(APPEND rows ${name})
  if(name STREQUAL "vorn_module_<name>")
    continue()
  endif()
  if(NOT name IN_LIST vorn_areas)
    list(APPEND problems "${name}: a row for an area the build does not define")
    continue()
  endif()
  set(listed)
  if(NOT on STREQUAL "—")
    string(REPLACE "," ";" parts "${on}")
    foreach(p IN LISTS parts)
      string(STRIP "${p}" p)
      list(APPEND listed "vorn_${p}")
    endforeach()
  endif()
  set(actual ${area_${name}_deps})
  list(REMOVE_DUPLICATES actual)
  list(SORT actual)
  list(SORT listed)
  if(NOT "${listed}" STREQUAL "${actual}")
    string(REPLACE "vorn_" "" want "${actual}")
    string(REPLACE ";" ", " want "${want}")
    list(APPEND problems "${name}: builds on \"${on}\" in the table, \"${want}\" in the build")
  endif()
endforeach()

foreach(a IN LISTS vorn_areas)
  if(a MATCHES "^vorn_module_")
    continue()
  endif()
  if(NOT a IN_LIST rows)
    string(REPLACE "vorn_" "" want "${area_${a}_deps}")
    string(REPLACE ";" ", " want "${want}")
    list(APPEND problems "${a}: no row in the table (builds on: ${want})")
  endif()
endforeach()

if(problems)
  list(JOIN problems "\n  " text)
  message(FATAL_ERROR "layer table of ${DOC} differs from the build:\n  ${text}")
endif()
message(STATUS "layer table: ${DOC} lists every area with its dependencies")
