// Art documents as sources: the art source importer (".vnart" into texture pages, frame
// regions and clips), the link settings through which a PNG texture takes its pixels from
// an art document, the linked texture importer that every PNG passes through, and the
// creation of a new art document from an existing PNG texture.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vorn/art/art.hpp"
#include "vorn/asset/pipeline/importer.hpp"

namespace vorn::asset::importers::artsource {

using core::ids::AssetID;

// The art source importer: no state between calls.
class Importer final : public pipeline::Importer {
 public:
  ImportSettings Defaults() const override;
  std::vector<std::string> Extensions() const override { return {".vnart"}; }
  std::string ID() const override { return "artsource"; }
  core::errs::Result<std::shared_ptr<pipeline::Result>> Import(const pipeline::ImportContext& ctx) override;
  int64_t Version() const override { return 1; }
  // Previews may import the working source.
  pipeline::Capabilities Offers() const override {
    return {.WorkingSourcePreview = true, .SourceEditLimit = int64_t(64) << 20};
  }
};

// The text of a looping clip that shows, for each frame of the tag (empty: the whole
// sequence), the sprite the map gives that frame.
core::errs::Result<std::vector<uint8_t>> ClipText(const art::Snapshot& snap, const art::ID& tag,
                                                  const std::map<art::ID, AssetID>& frames);

// The identity of a named sub-asset of an art source.
AssetID StableID(const AssetID& parent, std::string_view name);
// The id the .meta sub-asset table pins for the name, else StableID.
AssetID sourceID(const SourceMeta& meta, const AssetID& parent, std::string_view name);

struct TextureLinkFrame {
  AssetID Asset{};
  art::ID Frame;
  friend bool operator==(const TextureLinkFrame&, const TextureLinkFrame&) = default;
};
struct TextureLink {
  AssetID Source{};
  std::string SHA256;
  std::string LayoutSHA256;
  std::vector<TextureLinkFrame> Frames;
};

// The link of a texture's metadata; none when it is not linked.
core::errs::Result<std::optional<TextureLink>> TextureLinkOf(const SourceMeta* meta);
// Writes the four link settings into the metadata's settings, validated first; the
// metadata is left alone on failure.
core::errs::Status SetTextureLink(SourceMeta* meta, const AssetID& source, std::span<const uint8_t> png,
                                  const std::vector<TextureLinkFrame>& frames);
std::string textureLayoutSHA256(const SourceMeta& meta, const std::vector<TextureLinkFrame>& frames);

// A PNG as straight 8-bit RGBA within the art canvas limits; exact keeps palette colours.
core::errs::Result<art::Image> decodeTexturePNG(std::span<const uint8_t> data, bool exact);
// The same for pixels that become art document pixels: 16-bit channels are refused.
core::errs::Result<art::Image> decodeEditableTexturePNG(std::span<const uint8_t> data);
std::pair<int64_t, int64_t> normalizedPivotToPixels(int64_t w, int64_t h, float x, float y);

// Every PNG passes through this importer: a texture without link imports as the texture
// importer imports it; a linked one takes its frames' pixels from the art document.
// Everything else is the texture importer's, passed on.
class LinkedTextureImporter final : public pipeline::Forwarding {
 public:
  explicit LinkedTextureImporter(std::shared_ptr<pipeline::Importer> texture);

  int64_t Version() const override { return 7; }
  // The texture importer's, and a salt always: the linked document is read for the key.
  pipeline::Capabilities Offers() const override;
  core::errs::Result<std::shared_ptr<pipeline::Result>> Import(const pipeline::ImportContext& ctx) override;
  core::errs::Result<pipeline::Bytes> CacheSalt(const pipeline::ImportContext& ctx) override;
};

std::shared_ptr<LinkedTextureImporter> NewLinked(std::shared_ptr<pipeline::Importer> texture);

// A new art document made from a PNG colour texture, one art frame per texture frame,
// and the mapping of texture frames to art frames. The caller owns and closes it.
struct TextureDocument {
  std::shared_ptr<art::Document> Document;
  std::vector<TextureLinkFrame> Frames;
};
core::errs::Result<TextureDocument> ImportTextureDocument(const pipeline::ImportContext& ctx);

}  // namespace vorn::asset::importers::artsource
