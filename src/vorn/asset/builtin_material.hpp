// The nine built-in materials and their shaders, carried in the executable as prepared
// artifacts under "res/materials/", the noise texture the Dissolve material samples, and
// the reading of component presets.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "vorn/core/errs/errs.hpp"
#include "vorn/core/ids/ids.hpp"

namespace vorn::format::vntext {
struct Node;
}
namespace vorn::render::texture {
struct Data;
}

namespace vorn::asset {

// One row of the built-in material table.
struct BuiltinMaterialRow {
  std::string_view Name;  // "Unlit", …
  uint64_t Material;      // low words of the ids
  uint64_t Shader;
};
std::span<const BuiltinMaterialRow> BuiltinMaterialTable();

// The embedded shader (material) artifact of a built-in shader (material) id.
std::optional<std::span<const uint8_t>> BuiltinShader(const core::ids::AssetID& id);
std::optional<std::span<const uint8_t>> BuiltinMaterial(const core::ids::AssetID& id);
// The ids by name, letter case ignored; "Default" stands for Unlit.
std::optional<core::ids::AssetID> BuiltinMaterialNamed(std::string_view name);
std::optional<core::ids::AssetID> BuiltinShaderNamed(std::string_view name);
// The 64 × 64 noise texture: linear RGBA8, non-colour; made once and shared.
const std::shared_ptr<const render::texture::Data>& builtinNoiseTexture();

// The single component block of a component preset document ("prefab" with one "node"
// holding one "component" labelled with the type name). Errors are plain messages.
core::errs::Result<const format::vntext::Node*> PresetComponent(const format::vntext::Node& doc,
                                                                std::string_view typeName);
// The type a component preset document holds: its first node's first component other
// than the script holder, else the first script of a script holder (true); nothing when
// neither is there.
std::optional<std::pair<std::string, bool>> PresetType(const format::vntext::Node& doc);

namespace detail {
// Every embedded file under res/materials/ as (path, bytes), sorted by path; built by the
// material generator at build time.
std::span<const std::pair<std::string_view, std::string_view>> embeddedMaterialFiles();
}  // namespace detail

}  // namespace vorn::asset
