# The built-in material and shader artifacts: the material generator (tools/matgen)
# compiles the stock material shaders of the render resources at build time, has
# glslangValidator check every stage and writes a C++ source carrying the artifacts,
# which goes into vorn_asset. The generator compiles the few asset sources it needs
# itself, so it does not depend on the library it feeds.
# The web build (whose programs cannot run at build time) takes the source the engine's
# native build made (VORN_HOST_BUILD, see render/res/embed.cmake).
if(VORN_WEB)
  set(_va_out "${VORN_HOST_BUILD}/src/vorn_asset_materials.cpp")
  if(NOT EXISTS "${_va_out}")
    message(FATAL_ERROR "the web build needs ${_va_out} from the engine's native build")
  endif()
  target_sources(vorn_asset PRIVATE "${_va_out}")
  return()
endif()
find_program(VORN_GLSLANG_VALIDATOR glslangValidator REQUIRED)
set(_va_root "${CMAKE_CURRENT_LIST_DIR}")
add_executable(vorn_matgen
  "${PROJECT_SOURCE_DIR}/tools/matgen/matgen.cpp"
  "${_va_root}/shader_artifact.cpp"
  "${_va_root}/material_doc.cpp"
  "${_va_root}/material_artifact.cpp"
  "${_va_root}/material_build.cpp"
  "${_va_root}/builtin_material_table.cpp")
target_include_directories(vorn_matgen PRIVATE "${PROJECT_SOURCE_DIR}/src")
target_link_libraries(vorn_matgen PRIVATE vorn_render vorn_vfs vorn_format vorn_core)
# Compiled as the libraries are (one batch, the shared precompiled header): six units of
# their own parsed the same engine headers six times.
vorn_unity(vorn_matgen)
vorn_code_sections(vorn_matgen)
vorn_pch(vorn_matgen vorn_pch_lib)
set(_va_out "${CMAKE_CURRENT_BINARY_DIR}/vorn_asset_materials.cpp")
file(GLOB_RECURSE _va_shaders CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/src/vorn/render/res/shaders/*")
add_custom_command(OUTPUT "${_va_out}"
  COMMAND vorn_matgen "${_va_out}" "${VORN_GLSLANG_VALIDATOR}"
  DEPENDS vorn_matgen ${_va_shaders}
  COMMENT "Preparing the built-in material and shader artifacts"
  VERBATIM)
target_sources(vorn_asset PRIVATE "${_va_out}")
