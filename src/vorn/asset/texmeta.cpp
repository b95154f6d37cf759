/*
 * Finds the size, semantic and part flag under which a texture id is shown, using only the two
 * callbacks and the decoders. Builtin ids are answered before any lookup. Other ids lead to an
 * entry, then through its region artifact, if it has one, to the page whose texture supplies the
 * semantic. A step that fails gives nullopt.
 */
#include "vorn/asset/texmeta.hpp"

#include "vorn/asset/artifacts.hpp"
#include "vorn/asset/builtin.hpp"
#include "vorn/render/texture/texture.hpp"

namespace vorn::asset {

namespace ids = vorn::core::ids;

std::optional<TextureMetadata> ReadTextureMetadata(const ids::AssetID& id, const EntryLookup& lookup,
                                                   const ArtifactRead& read) {
  if (auto b = BuiltinTexture(id))
    return TextureMetadata{b->Width, b->Height, uint8_t(b->NonColor ? SemanticData : SemanticColor), false};
  auto e = lookup(id);
  if (!e) return std::nullopt;
  const Artifact* regionArt = e->Artifact("spriteregion");
  if (e->Kind == "spriteregion" && !regionArt) return std::nullopt;
  std::optional<RegionArtifact> region;
  Blob regionBytes;
  std::shared_ptr<const Entry> page = e;
  // A texture entry may carry a region too, and its region may name another entry as the page or
  // the texture itself.
  if (regionArt && (e->Kind == "spriteregion" || e->Kind == "texture")) {
    auto bytes = read(*regionArt);
    if (!bytes || !*bytes) return std::nullopt;
    regionBytes = *bytes;
    auto r = DecodeRegion(*regionBytes);
    if (!r) return std::nullopt;
    // A pure region holds no pixels of its own, so naming itself as its page is refused.
    if (e->Kind == "spriteregion" && r->Page == id) return std::nullopt;
    if (r->Page != id) {
      page = lookup(r->Page);
      if (!page) return std::nullopt;
    }
    region = *r;
  }
  if (page->Kind != "texture" && page->Kind != "atlaspage") return std::nullopt;
  const Artifact* pageArt = page->Artifact(page->Kind);
  if (!pageArt) return std::nullopt;
  auto pageBytes = read(*pageArt);
  if (!pageBytes || !*pageBytes) return std::nullopt;
  auto t = DecodeTexture(**pageBytes);
  if (!t) return std::nullopt;
  if (!region) return TextureMetadata{t->Width, t->Height, t->Semantic, false};
  const RegionArtifact& r = *region;
  // The region's coordinates only hold for a page of the size it recorded.
  if (t->Width != r.PageW || t->Height != r.PageH) return std::nullopt;
  bool part = e->Kind == "spriteregion" || r.Page != id || r.X != 0 || r.Y != 0 || r.W != t->Width || r.H != t->Height;
  // A trimmed image counts as a part even when it fills its page: 30x30 stored pixels of a 32x32
  // source give true, and the size returned below is 32x32.
  if (!part) part = r.SourceW > 0 && (r.SourceW != r.W || r.SourceH != r.H || r.TrimX != 0 || r.TrimY != 0);
  if (r.SourceW != 0) return TextureMetadata{r.SourceW, r.SourceH, t->Semantic, part};
  return TextureMetadata{r.W, r.H, t->Semantic, part};
}

}  // namespace vorn::asset
