# Embeds the render resources into vorn_render: the files under res/ (shader library and
# stock material shaders) plus the files the build generates (baked fonts, icon atlases),
# listed in VORN_RENDER_GENERATED_RES as "<engine path>=<absolute file>" pairs, through
# the project's embedding step (cmake/embed.cmake).
set(_vr_res_root "${CMAKE_CURRENT_LIST_DIR}")

# The baked fonts: the build runs the baker over the DejaVu fonts Debian ships.
set(VORN_DEJAVU_DIR "/usr/share/fonts/truetype/dejavu" CACHE PATH "Folder of the DejaVu TrueType fonts")
# The web build (for WebAssembly, where the bakers cannot run) takes them from the engine's
# native build, VORN_HOST_BUILD.
if(VORN_WEB)
  set(VORN_HOST_BUILD "" CACHE PATH "The engine's native build tree, whose baked fonts and icons the web build embeds")
  if(NOT EXISTS "${VORN_HOST_BUILD}/res/fonts/debug.png" OR NOT EXISTS "${VORN_HOST_BUILD}/res/icons/icons.json")
    message(FATAL_ERROR "the web build embeds the fonts and icons of the engine's native build: "
                        "-DVORN_HOST_BUILD=<native build tree> (res/fonts and res/icons made there)")
  endif()
  set(_vr_fonts_dir "${VORN_HOST_BUILD}/res/fonts")
else()
  pkg_check_modules(FREETYPE REQUIRED IMPORTED_TARGET freetype2)
  add_executable(vorn_fontbake "${PROJECT_SOURCE_DIR}/tools/fontbake/fontbake.cpp")
  target_link_libraries(vorn_fontbake PRIVATE PkgConfig::FREETYPE PkgConfig::SPNG)
  set(_vr_fonts_dir "${CMAKE_BINARY_DIR}/res/fonts")
endif()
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
if(NOT VORN_WEB)
  add_custom_command(OUTPUT ${_vr_font_outputs}
    COMMAND ${CMAKE_COMMAND} -E make_directory "${_vr_fonts_dir}"
    COMMAND vorn_fontbake "${VORN_DEJAVU_DIR}" "${_vr_fonts_dir}"
    DEPENDS vorn_fontbake
    COMMENT "Baking the engine's fonts"
    VERBATIM)
  add_custom_target(vorn_render_fonts DEPENDS ${_vr_font_outputs})
  add_dependencies(vorn_render vorn_render_fonts)
endif()

# The icon set, baked the same way from pictograms of the DejaVu fonts.
if(VORN_WEB)
  set(_vr_icons_dir "${VORN_HOST_BUILD}/res/icons")
else()
  add_executable(vorn_iconbake "${PROJECT_SOURCE_DIR}/tools/fontbake/iconbake.cpp")
  target_link_libraries(vorn_iconbake PRIVATE PkgConfig::FREETYPE PkgConfig::SPNG)
  set(_vr_icons_dir "${CMAKE_BINARY_DIR}/res/icons")
endif()
set(_vr_icon_outputs)
foreach(name icons.json icons@1.png icons@2.png)
  list(APPEND _vr_icon_outputs "${_vr_icons_dir}/${name}")
  list(APPEND VORN_RENDER_GENERATED_RES "icons/${name}=${_vr_icons_dir}/${name}")
endforeach()
if(NOT VORN_WEB)
  add_custom_command(OUTPUT ${_vr_icon_outputs}
    COMMAND ${CMAKE_COMMAND} -E make_directory "${_vr_icons_dir}"
    COMMAND vorn_iconbake "${VORN_DEJAVU_DIR}" "${_vr_icons_dir}"
    DEPENDS vorn_iconbake "${PROJECT_SOURCE_DIR}/tools/fontbake/icons.hpp"
    COMMENT "Baking the engine's icons"
    VERBATIM)
  add_custom_target(vorn_render_icons DEPENDS ${_vr_icon_outputs})
  add_dependencies(vorn_render vorn_render_icons)
endif()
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
  list(APPEND VORN_RENDER_GENERATED_RES "shaders/es/${name}=${_vr_es_dir}/${name}")
endforeach()

include("${PROJECT_SOURCE_DIR}/cmake/embed.cmake")
vorn_embed(vorn_render FUNCTION vorn::render::res::detail::embeddedRenderFiles ROOT "${_vr_res_root}"
           EXCLUDE "\\.(cpp|hpp|cmake)$" FILES ${VORN_RENDER_GENERATED_RES})
