# vorn_embed(<target> FUNCTION <qualified name> [ROOT <folder> [EXCLUDE <regex>...]]
#            [FILES <path>=<file>...])
#
# Builds files into <target>. A source generated at configure time defines
#
#   std::span<const std::pair<std::string_view, std::string_view>> <qualified name>();
#
# listing every file as (path, bytes): the files under ROOT by their path relative to it
# (those whose relative path matches an EXCLUDE regex are left out) and the FILES pairs,
# which may name files the build generates. The caller declares the same function in its
# own code and orders the list as it needs.
#
# The bytes lie in a read-only section of their own (vorn_embed), together and apart from
# the program's constants: a file-backed page fault maps the 64 KB around the page it
# touches, and blobs mixed among the constants that every command reads would come along.
#
# The bytes come in through the assembler's .incbin, so large files cost no source text
# and no conversion step; the generated source depends on every file it includes, so a
# changed file rebuilds it. (ccache sees the .incbin and does not cache that one object,
# which keeps it correct.) Adding or removing a file under ROOT re-runs the configuration.
include("${CMAKE_CURRENT_LIST_DIR}/embedtext.cmake")
function(vorn_embed target)
  cmake_parse_arguments(E "" "FUNCTION;ROOT" "EXCLUDE;FILES" ${ARGN})
  set(pairs ${E_FILES})
  if(E_ROOT)
    file(GLOB_RECURSE found CONFIGURE_DEPENDS LIST_DIRECTORIES false RELATIVE "${E_ROOT}" "${E_ROOT}/*")
    foreach(ex IN LISTS E_EXCLUDE)
      list(FILTER found EXCLUDE REGEX "${ex}")
    endforeach()
    foreach(rel IN LISTS found)
      list(APPEND pairs "${rel}=${E_ROOT}/${rel}")
    endforeach()
  endif()

  vorn_embed_names("${E_FUNCTION}" stem ns fn)
  if(VORN_WEB)
    # WebAssembly objects take no assembler sections: the files become byte arrays,
    # written at build time by cmake/web/embed.cmake.
    set(out "${CMAKE_CURRENT_BINARY_DIR}/embed/${stem}.cpp")
    set(deps)
    foreach(pair IN LISTS pairs)
      vorn_embed_pair("${pair}" path src)
      list(APPEND deps "${src}")
    endforeach()
    file(WRITE "${out}.list.tmp" "${pairs}")
    configure_file("${out}.list.tmp" "${out}.list" COPYONLY)
    add_custom_command(OUTPUT "${out}"
      COMMAND "${CMAKE_COMMAND}" "-DLIST=${out}.list" "-DOUT=${out}" "-DFUNCTION=${E_FUNCTION}"
              -P "${PROJECT_SOURCE_DIR}/cmake/web/embed.cmake"
      DEPENDS ${deps} "${out}.list" "${PROJECT_SOURCE_DIR}/cmake/web/embed.cmake"
              "${PROJECT_SOURCE_DIR}/cmake/embedtext.cmake" VERBATIM)
    target_sources(${target} PRIVATE "${out}")
    set_source_files_properties("${out}" PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
    return()
  endif()
  set(asm "")
  set(decl "")
  set(table "")
  set(deps)
  set(i 0)
  foreach(pair IN LISTS pairs)
    vorn_embed_pair("${pair}" path src)
    list(APPEND deps "${src}")
    set(sym "vorn_embed_${stem}_${i}")
    string(APPEND asm "\"    .globl ${sym}\\n    .globl ${sym}_end\\n    .balign 16\\n${sym}:\\n\"\n")
    string(APPEND asm "\"    .incbin \\\"${src}\\\"\\n${sym}_end:\\n\"\n")
    string(APPEND decl "extern \"C\" const char ${sym}[];\nextern \"C\" const char ${sym}_end[];\n")
    string(APPEND table "      {\"${path}\", std::string_view(${sym}, size_t(${sym}_end - ${sym}))},\n")
    math(EXPR i "${i} + 1")
  endforeach()

  set(out "${CMAKE_CURRENT_BINARY_DIR}/embed/${stem}.cpp")
  vorn_embed_text(text "cmake/embed.cmake" "__asm__(\"    .section vorn_embed,\\\"a\\\",@progbits\\n\"
${asm}\"    .previous\\n\");

${decl}" "${ns}" "${fn}" "${table}")
  file(WRITE "${out}.tmp" "${text}")
  configure_file("${out}.tmp" "${out}" COPYONLY)
  target_sources(${target} PRIVATE "${out}")
  # Kept out of unity batches: a batch would not carry the file dependencies, and an
  # edited resource would not rebuild.
  set_source_files_properties("${out}" PROPERTIES OBJECT_DEPENDS "${deps}" SKIP_UNITY_BUILD_INCLUSION ON)
endfunction()
