// What the import settings of a texture source mean: the fixed table of texture settings
// and their defaults, the role of the pixels and the colour space it implies, the surface
// channels (normal, height and emission textures of a colour source, for the whole source
// or per frame), the coded problems of a texture source's metadata and the facts of one
// texture or frame. Every function is pure: it reads or edits only what it is given.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vorn/asset/meta.hpp"
#include "vorn/core/errs/errs.hpp"
#include "vorn/core/ids/ids.hpp"

namespace vorn::asset {

// "auto", "color", "normal", "height", "emission-rgb", "emission-mask", "cookie-mask",
// "data" or "mask".
using TextureRole = std::string;

struct TextureSettingSpec {
  std::string Name{};
  std::string Type{};  // "enum", "bool", "string", "int" or "float"
  format::vntext::Value Default{};
  std::vector<std::string> Choices{};  // the texts an "enum" allows
  std::vector<TextureRole> Roles{};    // the roles it applies to; empty: every role
};
// {"name":…,"type":…,"choices":[…],"roles":[…]}; empty lists and the default left out.
std::string TextureSettingSpecJSON(const TextureSettingSpec& s);

struct TextureSourceProblem {
  std::string Code{};  // "TEX001" or "TEX002"
  std::string Field{};
  std::string Message{};
  bool Error = false;
  bool Missing = false;  // a channel reference that did not resolve; kept in the metadata
  friend bool operator==(const TextureSourceProblem&, const TextureSourceProblem&) = default;
};

// The facts of one texture: a whole source or one of its frames.
struct TextureSourceInfo {
  core::ids::AssetID ID{};
  core::ids::AssetID SourceID{};
  std::string Path{};
  int64_t Width = 0;  // the logical size (the frame's for a frame)
  int64_t Height = 0;
  int64_t SourceWidth = 0;  // the whole image
  int64_t SourceHeight = 0;
  std::array<int64_t, 4> Rect{};
  std::array<float, 2> Pivot{};
  TextureRole Role{};
  bool GenerateNormal = false;
};

using TextureSourceLookup = std::function<std::optional<TextureSourceInfo>(const core::ids::AssetID&)>;

// The 19 settings, a new list on every call.
std::vector<TextureSettingSpec> TextureSettings();
// Every setting's default.
ImportSettings TextureDefaults();
// The resolved role; path is the source's path or that of its ".meta".
core::errs::Result<TextureRole> TextureRoleOf(std::string_view path, const ImportSettings& s);
// Whether the colour space is sRGB.
core::errs::Result<bool> TextureSRGB(std::string_view role, const ImportSettings& s);

// A reference read from a value: (id, present, error). Not present: zero, false.
struct SourceRef {
  core::ids::AssetID ID{};
  bool Present = false;
  core::errs::Error Err{};
};
SourceRef sourceAssetRef(bool present, std::string_view name, const format::vntext::Value* v);

// The surface of channel c ("normal", "height" or "emission") of the whole source (frame
// zero or the source's own id) or of one frame: the id and whether one is set.
core::errs::Result<std::pair<core::ids::AssetID, bool>> TextureChannel(const SourceMeta& m,
                                                                       const core::ids::AssetID& frame,
                                                                       std::string_view channel);
// The per-frame surfaces of a channel: frame id to surface id.
core::errs::Result<std::map<core::ids::AssetID, core::ids::AssetID>> TextureFrameChannels(const ImportSettings& s,
                                                                                         std::string_view channel);
// Attaches (set) or removes a surface of the whole source or of one frame.
core::errs::Status SetTextureChannel(SourceMeta& m, const core::ids::AssetID& frame, std::string_view channel,
                                     const core::ids::AssetID& target, bool set);
// Every problem of a texture source's metadata. Width and height are the image's, or 0 or
// less when not known; the lookup, when given, examines the channels' textures.
std::vector<TextureSourceProblem> ValidateTextureSource(const SourceMeta& m, std::string_view path, int64_t width,
                                                        int64_t height, const TextureSourceLookup& lookup);
// The facts of the source or of one of its frames.
std::optional<TextureSourceInfo> TextureSource(const SourceMeta& m, std::string_view path, int64_t width,
                                               int64_t height, const core::ids::AssetID& id);

}  // namespace vorn::asset
