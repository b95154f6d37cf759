# vorn_embed(<target> FUNCTION <qualified name> ROOT <folder> [EXCLUDE <regex>...])
#
# Builds the files under ROOT into <target>: a generated source defines
#
#   std::span<const std::pair<std::string_view, std::string_view>> <qualified name>();
#
# which lists every file as (path relative to ROOT, bytes), sorted by path. The caller
# declares the same function in its own header. Files whose relative path matches an
# EXCLUDE regex are left out. Adding or removing a file re-runs the configuration;
# changing one regenerates the source.
set(VORN_EMBED_SCRIPT "${CMAKE_CURRENT_LIST_DIR}/embed_gen.cmake")

function(vorn_embed target)
  cmake_parse_arguments(E "" "FUNCTION;ROOT" "EXCLUDE" ${ARGN})
  file(GLOB_RECURSE files CONFIGURE_DEPENDS LIST_DIRECTORIES false RELATIVE "${E_ROOT}" "${E_ROOT}/*")
  foreach(ex IN LISTS E_EXCLUDE)
    list(FILTER files EXCLUDE REGEX "${ex}")
  endforeach()
  list(SORT files)
  string(MAKE_C_IDENTIFIER "${E_FUNCTION}" stem)
  set(out "${CMAKE_CURRENT_BINARY_DIR}/embed/${stem}.cpp")
  set(listFile "${CMAKE_CURRENT_BINARY_DIR}/embed/${stem}.files")
  string(REPLACE ";" "\n" lines "${files}")
  file(GENERATE OUTPUT "${listFile}" CONTENT "${lines}\n")
  set(deps)
  foreach(f IN LISTS files)
    list(APPEND deps "${E_ROOT}/${f}")
  endforeach()
  add_custom_command(
    OUTPUT "${out}"
    COMMAND "${CMAKE_COMMAND}" "-DROOT=${E_ROOT}" "-DLIST=${listFile}" "-DOUT=${out}"
            "-DFUNCTION=${E_FUNCTION}" -P "${VORN_EMBED_SCRIPT}"
    DEPENDS ${deps} "${listFile}" "${VORN_EMBED_SCRIPT}"
    COMMENT "Embedding ${E_ROOT}"
    VERBATIM)
  target_sources(${target} PRIVATE "${out}")
endfunction()
