// The binary artifacts that importing a picture or a sound produces: textures and atlas
// pages ("VNTX"), sprite regions ("VNRG") and sounds ("VNAU"). Every number is
// little-endian and an AssetID takes 16 bytes, its high word first. Decoders check magic,
// version and sizes before they read, return no partial record and fail with
// "asset.bad_artifact"; encoders cannot fail.
//
// Decoded textures and sounds share the input's bytes for their pixels and sound data:
// the input must stay alive and unchanged while such a record is used.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "vorn/core/errs/errs.hpp"
#include "vorn/core/ids/ids.hpp"
#include "vorn/gpu/gpu.hpp"

namespace vorn::asset {

// What the pixels of a texture mean; values 8 and above are invalid.
enum TextureSemantic : uint8_t {
  SemanticColor = 0,
  SemanticData = 1,
  SemanticNormal = 2,
  SemanticMask = 3,
  SemanticHeight = 4,
  SemanticEmissionRGB = 5,
  SemanticEmissionMask = 6,
  SemanticCookieMask = 7,
};

struct TextureArtifact {
  int64_t Width = 0;
  int64_t Height = 0;
  gpu::TextureFormat Format = gpu::FormatRGBA8;  // RGBA8 or SRGBA8 only
  gpu::FilterMode Filter = gpu::FilterNearest;
  bool Mips = false;
  TextureSemantic Semantic = SemanticColor;
  // Every byte after the 20-byte head: width × height RGBA pixels, rows from the top,
  // and whatever trails them.
  std::span<const uint8_t> Pixels{};
};

struct RegionArtifact {
  std::array<float, 2> Pivot{};
  bool HasPivot = false;
  int64_t SourceW = 0;  // untrimmed frame; both 0 when not trimmed
  int64_t SourceH = 0;
  int64_t TrimX = 0;
  int64_t TrimY = 0;
  core::ids::AssetID Page{};
  core::ids::AssetID Normal{};
  core::ids::AssetID Emission{};
  int64_t X = 0;
  int64_t Y = 0;
  int64_t W = 0;
  int64_t H = 0;
  int64_t PageW = 0;
  int64_t PageH = 0;
  gpu::FilterMode Filter = gpu::FilterNearest;
};

struct AudioArtifact {
  uint8_t Format = 0;  // 1 WAV, 2 Ogg Vorbis
  int64_t Rate = 0;
  int64_t Channels = 0;
  int64_t Frames = 0;
  int64_t LoopStart = 0;
  int64_t LoopEnd = 0;
  float Gain = 1;
  std::string Bus{};
  bool Stream = false;
  bool Loop = false;
  std::span<const uint8_t> Data{};
};

inline constexpr uint8_t AudioWAV = 1;
inline constexpr uint8_t AudioVorbis = 2;

// Version 3, 20 bytes plus the pixels.
std::vector<uint8_t> EncodeTexture(const TextureArtifact& t);
core::errs::Result<TextureArtifact> DecodeTexture(std::span<const uint8_t> b);
// Version 4 (88 bytes) without a pivot, version 5 (96 bytes) with one. Fields are cut to
// their stored widths.
std::vector<uint8_t> EncodeRegion(const RegionArtifact& r);
core::errs::Result<RegionArtifact> DecodeRegion(std::span<const uint8_t> b);
// The bus name is cut to its first 255 bytes.
std::vector<uint8_t> EncodeAudio(const AudioArtifact& a);
core::errs::Result<AudioArtifact> DecodeAudio(std::span<const uint8_t> b);

}  // namespace vorn::asset
