// The engine's built-in assets: they exist in every project without any file and are
// recognised by the high word of their identifier. Their data is generated in memory on
// first use; generated data that is shared must not be changed by callers.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vorn/asset/index.hpp"
#include "vorn/core/ids/ids.hpp"
#include "vorn/render/mesh/data.hpp"

namespace vorn::render::texture {
struct Data;
}

namespace vorn::asset {

// The high word of every built-in identifier.
inline constexpr uint64_t BuiltinHigh = 0xb190000000000000ull;

// Whether the identifier lies in the built-in space; its low word need not name a row.
inline bool IsBuiltin(const core::ids::AssetID& id) { return id.Hi == BuiltinHigh; }
inline core::ids::AssetID BuiltinID(uint64_t low) { return core::ids::AssetID{BuiltinHigh, low}; }

// One built-in asset.
struct Builtin {
  core::ids::AssetID ID;
  std::string Name;   // a path-like display name such as "engine/meshes/cube"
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

// New mesh data of a built-in mesh on every call; nothing for other ids.
std::optional<render::mesh::Data> BuiltinMesh(const core::ids::AssetID& id);
// The pixels of a built-in texture, or null. The white texture is made anew on every
// call; every other one is made once per process and then shared.
std::shared_ptr<const render::texture::Data> BuiltinTexture(const core::ids::AssetID& id);
// Frame n (0 to 7) of the runner sprite: 16 × 16 sRGB pixels, premultiplied.
render::texture::Data runnerFrame(int n);

// The clip document of a built-in clip, assembled from the ids on every call.
std::optional<std::string> BuiltinAnimText(const core::ids::AssetID& id);
std::string runClipText();
std::string jumpClipText();
// The document of the platformer controller.
std::string platformerCtrlText();

// The artifact of a built-in sound (low words 0xa01 to 0xa04), synthesised on the first
// request and shared; null for any other id.
std::shared_ptr<const std::vector<uint8_t>> BuiltinAudio(const core::ids::AssetID& id);
// 16-bit mono PCM WAV bytes of the samples, each clamped to [-1, 1].
std::vector<uint8_t> pcm16WAV(std::span<const float> samples, int64_t rate);
// Synthesises sound n (0 Beep, 1 Click, 2 Hum, 3 Melody) into its artifact.
std::vector<uint8_t> buildBuiltinAudio(int n);

// The 24 × 24 particle masks: premultiplied linear RGBA8 with every channel equal.
render::texture::Data particleMask(bool streak);

}  // namespace vorn::asset
