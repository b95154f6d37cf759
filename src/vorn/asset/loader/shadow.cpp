// Sprite silhouettes for 2D shadows and emission points for 2D particles, read from the
// artifacts without the GPU and cached until the next generation step.
#include "vorn/asset/loader/loader.hpp"
#include "vorn/asset/particle_mask.hpp"

namespace vorn::asset::loader {

namespace errs = vorn::core::errs;
namespace ids = vorn::core::ids;
namespace sil = vorn::asset::silhouette;

// Finds the pixels and the frame to trace for an id. A region is followed to its page, anything
// else is its own page, and the page comes either from the built-in textures or from a decoded
// artifact.
errs::Result<sil::Shape> Loader::readShadowFrame(const ids::AssetID& id) {
  auto readKind = [&](const ids::AssetID& x, std::string_view kind) -> errs::Result<Blob> {
    auto e = entry(x);
    if (!e) return std::unexpected(errs::Plain("missing shadow asset"));
    const Artifact* a = e->Artifact(kind);
    if (!a) return std::unexpected(errs::Plain("missing shadow artifact"));
    return read(*a);
  };
  std::optional<RegionArtifact> region;
  ids::AssetID page = id;
  if (auto e = entry(id); e && (e->Kind == "spriteregion" || (e->Kind == "texture" && e->Artifact("spriteregion")))) {
    auto bytes = readKind(id, "spriteregion");
    if (!bytes) return std::unexpected(bytes.error());
    auto r = DecodeRegion(**bytes);
    if (!r) return std::unexpected(r.error());
    region = *r;
    page = r->Page;
  }
  int64_t pageW = 0, pageH = 0;
  std::span<const uint8_t> pixels;
  // Declared outside the branch so that the blob lives until Trace runs, as pixels is only a view.
  Blob pageBytes;
  auto builtin = BuiltinTexture(page);
  if (builtin) {
    pageW = builtin->Width;
    pageH = builtin->Height;
    pixels = builtin->Pixels;
  } else {
    auto pe = entry(page);
    if (!pe || (pe->Kind != "texture" && pe->Kind != "atlaspage")) return std::unexpected(errs::Plain("missing shadow texture"));
    auto bytes = readKind(page, pe->Kind);
    if (!bytes) return std::unexpected(bytes.error());
    pageBytes = *bytes;
    auto t = DecodeTexture(*pageBytes);
    if (!t) return std::unexpected(t.error());
    pageW = t->Width;
    pageH = t->Height;
    pixels = t->Pixels;
  }
  sil::Rect frame{0, 0, pageW, pageH};
  int64_t canvasW = pageW, canvasH = pageH, trimX = 0, trimY = 0;
  if (region) {
    // The region's rectangle is meaningful only on a page of the size it was cut from.
    if (pageW != region->PageW || pageH != region->PageH) return std::unexpected(errs::Plain("shadow atlas revision mismatch"));
    frame = sil::Rect{region->X, region->Y, region->W, region->H};
    // A trimmed sprite is placed back on its source canvas: an 8x8 region with a 16x16 source and
    // a trim of 4,4 is traced on 16x16 at offset 4,4. Without a source size the region is the
    // whole canvas and the trim stays 0.
    if (region->SourceW > 0 && region->SourceH > 0) {
      canvasW = region->SourceW;
      canvasH = region->SourceH;
      trimX = region->TrimX;
      trimY = region->TrimY;
    } else {
      canvasW = region->W;
      canvasH = region->H;
    }
  }
  return sil::Trace(pixels, pageW, pageH, frame, canvasW, canvasH, trimX, trimY);
}

std::shared_ptr<const sil::Shape> Loader::SpriteShadow(const ids::AssetID& id) {
  auto it = shadowFrames_.find(id);
  if (it == shadowFrames_.end()) {
    // Failures are cached as a zero shape until the next generation step.
    auto s = readShadowFrame(id);
    it = shadowFrames_.emplace(id, std::make_shared<const sil::Shape>(s ? std::move(*s) : sil::Shape{})).first;
  }
  // A width of 0 marks a cached failure, which callers see as null; the error itself is not kept.
  return it->second->W > 0 ? it->second : nullptr;
}

// Answers from a small ring of recent results keyed by id and threshold, failures included. A zero
// id skips the lookup, so its points are prepared on each call.
std::shared_ptr<const std::vector<core::mathx::Vec2>> Loader::ParticleMask(const ids::AssetID& id, uint8_t threshold) {
  if (!id.IsZero())
    for (const auto& s : masks_.slots)
      if (s.id == id && s.threshold == threshold) return s.ok ? s.points : nullptr;
  auto points = PrepareParticleMask(id, threshold, [this](const ids::AssetID& x, std::string_view kind) -> Blob {
    auto e = entry(x);
    const Artifact* a = e ? e->Artifact(kind) : nullptr;
    if (!a) return nullptr;
    auto bytes = read(*a);
    return bytes ? *bytes : nullptr;
  });
  // Overwrites the slot written longest ago. Callers that still hold its points keep them alive
  // through their shared pointer.
  maskResult& slot = masks_.slots[masks_.next];
  // Moving the vector out leaves the optional engaged, so has_value() still reports success
  // afterwards.
  slot = maskResult{id, threshold, points ? std::make_shared<const std::vector<core::mathx::Vec2>>(std::move(*points)) : nullptr,
                    points.has_value()};
  masks_.next = (masks_.next + 1) % masks_.slots.size();
  return slot.ok ? slot.points : nullptr;
}

}  // namespace vorn::asset::loader
