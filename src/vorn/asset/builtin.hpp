// The engine's built-in assets: they exist in every project without any file and are
// recognised by the high word of their identifier.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "vorn/asset/index.hpp"
#include "vorn/core/ids/ids.hpp"
#include "vorn/render/texture/texture.hpp"

namespace vorn::asset {

// The high word of every built-in identifier.
inline constexpr uint64_t BuiltinHigh = 0xb190000000000000ull;

// Whether the identifier lies in the built-in space; its low word need not name a row.
inline bool IsBuiltin(const core::ids::AssetID& id) { return id.Hi == BuiltinHigh; }

// One built-in asset.
struct Builtin {
  core::ids::AssetID ID;
  std::string Name;  // a path-like display name such as "engine/meshes/cube"
  ArtifactKind Kind;  // the kind an index entry of the asset would have
};

// Every built-in asset, in table order; built once, never changed.
const std::vector<Builtin>& Builtins();
// The first table entry with this identifier.
std::optional<Builtin> LookupBuiltin(const core::ids::AssetID& id);

// The table's rows of the built-in sounds, animation assets and materials with their
// shaders, in table order.
std::vector<Builtin> builtinAudioEntries();
std::vector<Builtin> builtinAnimEntries();
std::vector<Builtin> builtinMaterialEntries();

// The 24 × 24 particle masks (0 puff, 1 streak): premultiplied linear RGBA8 with every
// channel equal. The two accessors compute their mask on first use and share it.
render::texture::Data particleMask(int mask);
const render::texture::Data& particlePuffTexture();
const render::texture::Data& particleStreakTexture();

}  // namespace vorn::asset
