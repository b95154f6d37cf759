// Normal and emission textures of lit sprites: the association recorded in an albedo's
// sprite region, checked for the channel's role and logical canvas, and the same check on
// the state a swap would produce, so that an albedo and its channels change together.
#include <set>

#include "vorn/asset/internal.hpp"
#include "vorn/asset/loader/loader.hpp"

namespace vorn::asset::loader {

namespace errs = vorn::core::errs;
namespace ids = vorn::core::ids;
namespace tex = vorn::render::texture;

namespace surface_detail {

struct canvas {
  int64_t w = 0;
  int64_t h = 0;
  friend bool operator==(const canvas&, const canvas&) = default;
};

// The canvas a sprite was authored on, which is what channels must match, not the packed size. An
// 8x8 region trimmed from a 16x16 source equals an untrimmed 16x16 texture. If either source
// dimension is 0, the packed size counts.
canvas logical(const tex::Region& r) {
  if (r.SourceW != 0 && r.SourceH != 0) return {r.SourceW, r.SourceH};
  return {r.W, r.H};
}

// Emission may be RGB or a mask, whereas a normal map has just one valid role.
bool accepts(bool emission, uint8_t semantic) {
  return emission ? semantic == SemanticEmissionRGB || semantic == SemanticEmissionMask : semantic == SemanticNormal;
}

// A page as a swap would leave it.
struct pageInfo {
  int64_t w = 0;
  int64_t h = 0;
  uint8_t semantic = 0;
};

// A surface as a swap would leave it.
struct surfaceInfo {
  canvas size;
  ids::AssetID normal;
  ids::AssetID emission;
  uint8_t semantic = 0;
};

}  // namespace surface_detail

// Shared by both channels. The association comes from the cache or the albedo's region, then the
// channel texture is loaded and its role and canvas are checked. assoc is set as soon as it is
// known, so it can name a channel even when the result is false; out is written only on success.
bool Loader::surfaceFor(const ids::AssetID& albedo, bool emission, ids::AssetID& assoc, tex::Region& out,
                        uint8_t& semantic) {
  auto& cache = emission ? emissions_ : normals_;
  const std::string_view channel = emission ? "emission" : "normal";
  assoc = {};
  // A failed albedo is not read again, but an association found earlier is still reported.
  if (failed_.contains(albedo)) {
    if (auto it = cache.find(albedo); it != cache.end()) assoc = it->second;
    return false;
  }
  if (auto it = cache.find(albedo); it != cache.end()) {
    assoc = it->second;
  } else {
    auto e = entry(albedo);
    if (!e) return false;
    if (const Artifact* a = e->Artifact("spriteregion")) {
      auto bytes = read(*a);
      if (!bytes) {
        fail(albedo, "cannot read " + std::string(channel) + " association", bytes.error());
        return false;
      }
      auto r = DecodeRegion(**bytes);
      if (!r) {
        fail(albedo, "malformed " + std::string(channel) + " association", detail::withPath(r.error(), a->Path));
        return false;
      }
      assoc = emission ? r->Emission : r->Normal;
    }
    // Reached also when the albedo has no region, which caches a zero id, so the entry is not
    // searched again. The read and decode failures above return first and are therefore not
    // remembered as "no channel".
    cache[albedo] = assoc;
  }
  if (assoc.IsZero() || assoc == albedo || failed_.contains(assoc)) return false;
  tex::Region r;
  if (!Texture(assoc, r)) return false;
  // The role belongs to the page, not the region, so it is looked up from the channel's region
  // record to that page.
  semantic = 0;
  if (auto rec = region_.find(assoc); rec != region_.end())
    if (auto p = pages_.find(rec->second.page); p != pages_.end()) semantic = p->second.semantic;
  if (!surface_detail::accepts(emission, semantic)) {
    // The failure is recorded against the channel, not the albedo, which can still be drawn
    // without it.
    fail(assoc, emission ? "emission association must resolve to an imported emission RGB or mask texture"
                         : "normal association must resolve to an imported linear normal texture");
    return false;
  }
  tex::Region albedoRegion;
  if (!Texture(albedo, albedoRegion) || surface_detail::logical(albedoRegion) != surface_detail::logical(r)) {
    fail(assoc, emission ? "emission source canvas does not match the albedo source canvas"
                         : "normal source canvas does not match the albedo source canvas");
    return false;
  }
  out = r;
  return true;
}

bool Loader::NormalFor(const ids::AssetID& albedo, ids::AssetID& normal, tex::Region& out) {
  uint8_t semantic = 0;
  return surfaceFor(albedo, false, normal, out, semantic);
}

// out is left untouched on failure. The role has already been checked, so anything but RGB is a
// mask here.
bool Loader::EmissionFor(const ids::AssetID& albedo, ids::AssetID& emission, tex::Emission& out) {
  uint8_t semantic = 0;
  tex::Region r;
  if (!surfaceFor(albedo, true, emission, r, semantic)) return false;
  out.Region = r;
  out.Mode = semantic == SemanticEmissionRGB ? tex::EmissionRGB : tex::EmissionMask;
  return true;
}

// Tests the state the batch would leave behind, without changing the live one, and returns an
// error if an albedo and its channels would no longer fit. Only albedos whose association is
// already cached are looked at, so with both caches empty there is nothing to do.
errs::Status Loader::validateNormalSwap(std::span<const Entry> batch, const std::vector<staged>& records) {
  using namespace surface_detail;
  if (normals_.empty() && emissions_.empty()) return {};
  std::map<ids::AssetID, const Entry*> incoming;
  // If an id occurs twice in the batch, the later entry wins. The map points into batch, which has
  // to stay in place during the check.
  for (const Entry& e : batch) incoming[e.ID] = &e;
  auto inBatch = [&](const ids::AssetID& id) { return incoming.contains(id); };
  auto after = [&](const ids::AssetID& id) -> std::shared_ptr<const Entry> {
    // An empty owner makes this a non-owning pointer to the batch's entry, in the same type that
    // entry() yields for live ones.
    if (auto it = incoming.find(id); it != incoming.end()) return std::shared_ptr<const Entry>(std::shared_ptr<void>(), it->second);
    return entry(id);
  };
  std::map<ids::AssetID, pageEntry> stagedPages;
  for (const staged& s : records)
    if (s.isTex) stagedPages[s.id] = s.page;
  // Hides the member fail inside this function: it only builds the error to return and records
  // nothing against an asset.
  auto fail = [](std::string msg) -> errs::Error { return errs::Plain(std::move(msg)); };

  // Prefers a page staged by this swap, then the loaded one, and decodes the artifact only if
  // neither exists. An empty result means there is no page to check; an error stops the whole
  // validation.
  auto pageAfter = [&](const ids::AssetID& id) -> errs::Result<std::optional<pageInfo>> {
    if (auto it = stagedPages.find(id); it != stagedPages.end())
      return pageInfo{it->second.width, it->second.height, it->second.semantic};
    if (auto it = pages_.find(id); it != pages_.end()) return pageInfo{it->second.width, it->second.height, it->second.semantic};
    auto e = after(id);
    if (!e || (e->Kind != "texture" && e->Kind != "atlaspage")) return std::nullopt;
    const Artifact* a = e->Artifact(e->Kind);
    if (!a) return std::nullopt;
    auto bytes = read(*a);
    if (!bytes) return std::unexpected(bytes.error());
    auto t = DecodeTexture(**bytes);
    if (!t) return std::unexpected(detail::withPath(t.error(), a->Path));
    return pageInfo{t->Width, t->Height, t->Semantic};
  };

  // Describes an id after the swap: its canvas, channels and role. As with pages, an empty result
  // is skipped by the caller, while an error rejects the swap.
  auto surfaceAfter = [&](const ids::AssetID& id) -> errs::Result<std::optional<surfaceInfo>> {
    auto e = after(id);
    if (!e) return std::nullopt;
    // The region itself is not replaced, so its loaded record and cached associations still hold;
    // only its page can differ.
    if (auto rec = region_.find(id); !inBatch(id) && rec != region_.end()) {
      auto page = pageAfter(rec->second.page);
      if (!page) return std::unexpected(page.error());
      if (!*page) return std::nullopt;
      // The kept region's rectangle was made for the old page size. If a 16x16 page became 32x32
      // without a new region in the batch, the old coordinates would select the wrong pixels.
      if (auto loaded = pages_.find(rec->second.page);
          loaded != pages_.end() && (loaded->second.width != (*page)->w || loaded->second.height != (*page)->h))
        return std::unexpected(fail("normal-related atlas page " + rec->second.page.String() +
                                    " resized without a new region mapping for " + id.String()));
      surfaceInfo s{logical(rec->second.region), {}, {}, (*page)->semantic};
      if (auto n = normals_.find(id); n != normals_.end()) s.normal = n->second;
      if (auto m = emissions_.find(id); m != emissions_.end()) s.emission = m->second;
      return s;
    }
    const Artifact* ra = e->Artifact("spriteregion");
    // With no region the texture is its own page, so its full size is the canvas and it has no
    // channels.
    if (!ra) {
      auto page = pageAfter(id);
      if (!page) return std::unexpected(page.error());
      if (!*page) return std::nullopt;
      return surfaceInfo{{(*page)->w, (*page)->h}, {}, {}, (*page)->semantic};
    }
    auto bytes = read(*ra);
    if (!bytes) return std::unexpected(bytes.error());
    auto r = DecodeRegion(**bytes);
    if (!r) return std::unexpected(detail::withPath(r.error(), ra->Path));
    auto page = pageAfter(r->Page);
    if (!page) return std::unexpected(page.error());
    if (!*page) return std::nullopt;
    if ((*page)->w != r->PageW || (*page)->h != r->PageH)
      return std::unexpected(fail("normal-related region " + id.String() + " and page " + r->Page.String() +
                                  " have different dimensions"));
    const canvas size = r->SourceW != 0 ? canvas{r->SourceW, r->SourceH} : canvas{r->W, r->H};
    return surfaceInfo{size, r->Normal, r->Emission, (*page)->semantic};
  };

  // True if neither the id nor the page its loaded region lies on is in the batch. A page swapped
  // alone thus still triggers the check for sprites on it.
  auto untouched = [&](const ids::AssetID& id) {
    if (inBatch(id)) return false;
    auto rec = region_.find(id);
    return !inBatch(rec == region_.end() ? ids::AssetID{} : rec->second.page);
  };
  // An id is stale if it, or a direct dependency, has a rejected revision that this batch does not
  // replace. Supplying the entry again in the batch clears that.
  auto stale = [&](const ids::AssetID& id) {
    if (rejected_.contains(id) && !inBatch(id)) return true;
    if (auto e = after(id))
      for (const auto& d : e->Deps)
        if (rejected_.contains(d) && !inBatch(d)) return true;
    return false;
  };

  // The union of both caches, so an albedo with a normal and an emission texture is checked once.
  std::set<ids::AssetID> albedos;
  for (const auto& [id, n] : normals_) albedos.insert(id);
  for (const auto& [id, n] : emissions_) albedos.insert(id);
  for (const ids::AssetID& albedo : albedos) {
    const auto n = normals_.find(albedo);
    const auto m = emissions_.find(albedo);
    const ids::AssetID cachedNormal = n == normals_.end() ? ids::AssetID{} : n->second;
    const ids::AssetID cachedEmission = m == emissions_.end() ? ids::AssetID{} : m->second;
    // The cached channels are enough for this test: a different association can only come with a
    // new albedo entry, and that already counts as touched.
    if (untouched(albedo) && untouched(cachedNormal) && untouched(cachedEmission)) continue;
    auto surf = surfaceAfter(albedo);
    if (!surf) return std::unexpected(surf.error());
    if (!*surf) continue;
    if (stale(albedo) || stale((*surf)->normal) || stale((*surf)->emission))
      return std::unexpected(fail("surface " + albedo.String() +
                                  " has a failed current channel generation; retain the entire last-good surface until "
                                  "its sources are repaired"));
    // Uses the associations as they will be after the swap, so a channel newly named by the batch
    // is checked too, and one that it removes is not.
    for (const bool emission : {false, true}) {
      const ids::AssetID ch = emission ? (*surf)->emission : (*surf)->normal;
      if (ch.IsZero()) continue;
      auto cs = surfaceAfter(ch);
      if (!cs) return std::unexpected(cs.error());
      if (!*cs) continue;
      // Both sides are post-swap values. Taking an albedo from 16x16 to 32x32 alone fails against
      // its 16x16 normal, but passes when the batch also brings a 32x32 normal.
      if (!accepts(emission, (*cs)->semantic) || (*cs)->size != (*surf)->size)
        return std::unexpected(fail(std::string(emission ? "emission" : "normal") + " " + ch.String() +
                                    " is incompatible with albedo " + albedo.String() +
                                    "; publish matching role and logical canvases together"));
    }
  }
  return {};
}

}  // namespace vorn::asset::loader
