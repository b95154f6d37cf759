// The texture importer: one PNG and its .meta settings become a texture artifact
// ("VNTX"), a sprite region over the whole image and one region sub-asset per frame.
// It also prepares surface textures (masks, emission, normal maps, normals generated from
// height maps), binds a colour texture's companion normal and emission textures, fills in
// those companions by file name before each import, and salts its cache key with them.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "vorn/asset/artifacts.hpp"
#include "vorn/asset/pipeline/importer.hpp"

namespace vorn::render::texture {
struct Data;
}

namespace vorn::asset::importers::texture {

class Importer : public pipeline::Importer {
 public:
  ImportSettings Defaults() const override;
  std::vector<std::string> Extensions() const override { return {".png"}; }
  std::string ID() const override { return "texture"; }
  core::errs::Result<std::shared_ptr<pipeline::Result>> Import(const pipeline::ImportContext& ctx) override;
  int64_t Version() const override { return 6; }
  pipeline::Capabilities Offers() const override {
    return {.CacheSalt = true, .SourceDependencies = true, .ResolveMetadata = true};
  }

  core::errs::Result<std::shared_ptr<ImportSettings>> ResolveMetadata(const pipeline::ImportContext& ctx) override;
  core::errs::Result<pipeline::Bytes> CacheSalt(const pipeline::ImportContext& ctx) override;
};

std::shared_ptr<Importer> New();

// The semantic of a texture from its path and settings.
core::errs::Result<TextureSemantic> SemanticOf(std::string_view path, const ImportSettings& s);

// The normal and emission textures of the whole image and of every frame, and every
// companion as a sorted dependency list.
struct Bindings {
  core::ids::AssetID Normal{}, Emission{};
  std::map<core::ids::AssetID, core::ids::AssetID> FrameNormal, FrameEmission;
  std::vector<core::ids::AssetID> Deps;
};
core::errs::Result<Bindings> SurfaceBindings(const pipeline::ImportContext& ctx, int64_t width, int64_t height);

// Rewrites the pixels of surface textures in place (masks, emission alpha, normal green,
// normals generated from a height map).
core::errs::Status PrepareSurfaceData(render::texture::Data& d, TextureSemantic sem, const ImportSettings& s,
                                      const std::vector<SourceFrame>& frames);
// Replaces a height map by a normal map, per frame rectangle.
core::errs::Status GenerateNormals(render::texture::Data& d, std::string_view channel, bool greenDown,
                                   const std::vector<SourceFrame>& frames, double strength);

// The largest texture side an importer accepts.
inline constexpr int64_t kMaxTextureSide = 16384;

// The width and height in a PNG's header.
core::errs::Result<std::pair<int64_t, int64_t>> PNGSize(std::span<const uint8_t> png);

}  // namespace vorn::asset::importers::texture
