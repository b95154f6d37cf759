# Embeds the render resources into vorn_render: the files under res/ (shader library and
# stock material shaders) plus the files the build generates (baked fonts, icon atlases),
# listed in VORN_RENDER_GENERATED_RES as "<engine path>=<absolute file>" pairs. The bytes
# are pulled in with the assembler's .incbin, so large atlases cost no source text.
set(_vr_res_root "${CMAKE_CURRENT_LIST_DIR}")

# The baked fonts: the build runs the baker over the DejaVu fonts Debian ships.
set(VORN_DEJAVU_DIR "/usr/share/fonts/truetype/dejavu" CACHE PATH "Folder of the DejaVu TrueType fonts")
pkg_check_modules(FREETYPE REQUIRED IMPORTED_TARGET freetype2)
add_executable(vorn_fontbake "${PROJECT_SOURCE_DIR}/tools/fontbake/fontbake.cpp")
target_link_libraries(vorn_fontbake PRIVATE PkgConfig::FREETYPE PkgConfig::SPNG)
set(_vr_fonts_dir "${CMAKE_BINARY_DIR}/res/fonts")
set(_vr_font_names debug.png debug.json)
foreach(family ui ui-mono)
  foreach(size 12 14 16 20)
    foreach(scale 1 2)
      list(APPEND _vr_font_names "${family}-${size}@${scale}.png" "${family}-${size}@${scale}.json")
    endforeach()
  endforeach()
endforeach()
set(_vr_font_outputs)
foreach(name IN LISTS _vr_font_names)
  list(APPEND _vr_font_outputs "${_vr_fonts_dir}/${name}")
  list(APPEND VORN_RENDER_GENERATED_RES "fonts/${name}=${_vr_fonts_dir}/${name}")
endforeach()
add_custom_command(OUTPUT ${_vr_font_outputs}
  COMMAND ${CMAKE_COMMAND} -E make_directory "${_vr_fonts_dir}"
  COMMAND vorn_fontbake "${VORN_DEJAVU_DIR}" "${_vr_fonts_dir}"
  DEPENDS vorn_fontbake
  COMMENT "Baking the engine's fonts"
  VERBATIM)
add_custom_target(vorn_render_fonts DEPENDS ${_vr_font_outputs})
add_dependencies(vorn_render vorn_render_fonts)

# The icon set, baked the same way from pictograms of the DejaVu fonts.
add_executable(vorn_iconbake "${PROJECT_SOURCE_DIR}/tools/fontbake/iconbake.cpp")
target_link_libraries(vorn_iconbake PRIVATE PkgConfig::FREETYPE PkgConfig::SPNG)
set(_vr_icons_dir "${CMAKE_BINARY_DIR}/res/icons")
set(_vr_icon_outputs)
foreach(name icons.json icons@1.png icons@2.png)
  list(APPEND _vr_icon_outputs "${_vr_icons_dir}/${name}")
  list(APPEND VORN_RENDER_GENERATED_RES "icons/${name}=${_vr_icons_dir}/${name}")
endforeach()
add_custom_command(OUTPUT ${_vr_icon_outputs}
  COMMAND ${CMAKE_COMMAND} -E make_directory "${_vr_icons_dir}"
  COMMAND vorn_iconbake "${VORN_DEJAVU_DIR}" "${_vr_icons_dir}"
  DEPENDS vorn_iconbake "${PROJECT_SOURCE_DIR}/tools/fontbake/icons.hpp"
  COMMENT "Baking the engine's icons"
  VERBATIM)
add_custom_target(vorn_render_icons DEPENDS ${_vr_icon_outputs})
add_dependencies(vorn_render vorn_render_icons)
file(GLOB_RECURSE _vr_res_files CONFIGURE_DEPENDS RELATIVE "${_vr_res_root}"
     "${_vr_res_root}/shaders/*")
set(_vr_pairs)
foreach(rel IN LISTS _vr_res_files)
  list(APPEND _vr_pairs "${rel}=${_vr_res_root}/${rel}")
endforeach()

# The renderer's built-in GLSL 3.30 stages (shaders/*.vert and *.frag) also exist for
# GLSL ES 3.00 under shaders/es/: the same text behind the ES version line and precisions.
file(GLOB _vr_builtin_stages RELATIVE "${_vr_res_root}/shaders" CONFIGURE_DEPENDS
     "${_vr_res_root}/shaders/*.vert" "${_vr_res_root}/shaders/*.frag")
set(_vr_es_dir "${CMAKE_BINARY_DIR}/res/shaders/es")
file(MAKE_DIRECTORY "${_vr_es_dir}")
foreach(name IN LISTS _vr_builtin_stages)
  set(_vr_src "${_vr_res_root}/shaders/${name}")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${_vr_src}")
  file(READ "${_vr_src}" _vr_text)
  string(REPLACE "#version 330 core\n"
         "#version 300 es\nprecision highp float;\nprecision highp int;\nprecision highp sampler2D;\n"
         _vr_text "${_vr_text}")
  file(WRITE "${_vr_es_dir}/${name}.tmp" "${_vr_text}")
  configure_file("${_vr_es_dir}/${name}.tmp" "${_vr_es_dir}/${name}" COPYONLY)
  list(APPEND _vr_pairs "shaders/es/${name}=${_vr_es_dir}/${name}")
endforeach()
list(APPEND _vr_pairs ${VORN_RENDER_GENERATED_RES})

set(_vr_asm "")
set(_vr_decl "")
set(_vr_table "")
set(_vr_deps)
set(_vr_i 0)
foreach(pair IN LISTS _vr_pairs)
  string(FIND "${pair}" "=" _eq)
  string(SUBSTRING "${pair}" 0 ${_eq} _path)
  math(EXPR _from "${_eq} + 1")
  string(SUBSTRING "${pair}" ${_from} -1 _file)
  list(APPEND _vr_deps "${_file}")
  string(APPEND _vr_asm "\"    .globl vorn_render_res_${_vr_i}\\n\"\n")
  string(APPEND _vr_asm "\"    .globl vorn_render_res_${_vr_i}_end\\n\"\n")
  string(APPEND _vr_asm "\"    .balign 16\\n\"\n")
  string(APPEND _vr_asm "\"vorn_render_res_${_vr_i}:\\n\"\n")
  string(APPEND _vr_asm "\"    .incbin \\\"${_file}\\\"\\n\"\n")
  string(APPEND _vr_asm "\"vorn_render_res_${_vr_i}_end:\\n\"\n")
  string(APPEND _vr_decl "extern \"C\" const uint8_t vorn_render_res_${_vr_i}[];\nextern \"C\" const uint8_t vorn_render_res_${_vr_i}_end[];\n")
  string(APPEND _vr_table "      {\"${_path}\", {vorn_render_res_${_vr_i}, size_t(vorn_render_res_${_vr_i}_end - vorn_render_res_${_vr_i})}},\n")
  math(EXPR _vr_i "${_vr_i} + 1")
endforeach()

set(_vr_out "${CMAKE_CURRENT_BINARY_DIR}/vorn_render_res.cpp")
file(WRITE "${_vr_out}.tmp" "// Generated by src/vorn/render/res/embed.cmake; do not edit.
#include <cstddef>
#include <cstdint>

#include \"vorn/render/res/res.hpp\"

__asm__(\"    .section .rodata\\n\"
${_vr_asm}\"    .previous\\n\");

${_vr_decl}
namespace vorn::render::res::detail {
std::span<const File> embeddedRenderFiles() {
  static const File files[] = {
${_vr_table}  };
  return files;
}
}  // namespace vorn::render::res::detail
")
configure_file("${_vr_out}.tmp" "${_vr_out}" COPYONLY)
target_sources(vorn_render PRIVATE "${_vr_out}")
set_source_files_properties("${_vr_out}" PROPERTIES OBJECT_DEPENDS "${_vr_deps}")
