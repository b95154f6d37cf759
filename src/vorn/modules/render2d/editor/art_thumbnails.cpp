// Layer and frame thumbnails: a per-view cache of 32 × 32 textures of one layer in one
// frame, rendered again only when the document, its revision or the GPU context moved on,
// and bounded by evicting the least recently drawn entry.
#include "vorn/art/session.hpp"
#include "vorn/editor/core/artedit/artedit.hpp"
#include "vorn/editor/core/context/editor.hpp"
#include "vorn/modules/render2d/editor/art_state.hpp"
#include "vorn/ui/core/core.hpp"
#include "vorn/ui/draw/draw.hpp"

namespace vorn::modules::render2d::editor {

// Draws one layer of one frame into the given rectangle. An empty or NaN size, a missing renderer
// or a lost device returns before the cache is touched.
void artPanel::thumbnail(ui::core::Context& c, const art::ID& layer, const art::ID& frame, float x, float y, float w,
                         float h) {
  if (!(w > 0) || !(h > 0) || ctx->Renderer == nullptr) return;
  const auto [generation, lost] = imageDevice(*ctx);
  if (lost) return;
  artView& v = *view;
  const art::Session& s = *model->Session;
  const artThumbnailKey key{layer, frame, s.Channel};
  auto it = v.thumbnails.find(key);
  if (it == v.thumbnails.end()) {
    // Evicting before the insert keeps the map at or under the limit; the search is a linear scan
    // for the smallest use stamp.
    if (v.thumbnails.size() >= kArtThumbnailLimit) {
      auto oldest = v.thumbnails.begin();
      for (auto e = v.thumbnails.begin(); e != v.thumbnails.end(); ++e)
        if (e->second->used < oldest->second->used) oldest = e;
      // The texture is closed by hand because closing takes the context, which erase has no way to
      // pass.
      oldest->second->display.close(*ctx);
      v.thumbnails.erase(oldest);
    }
    it = v.thumbnails.emplace(key, std::make_unique<artThumbnail>()).first;
  }
  artThumbnail& t = *it->second;
  t.used = ++v.thumbnailClock;
  const std::shared_ptr<art::Document>& doc = s.Document;
  // Neither pointer ordering before the other means both share one control block, so this compares
  // documents without locking the weak pointer. The expired test also rejects a fresh entry's
  // empty owner.
  const bool sameOwner = !t.owner.owner_before(doc) && !doc.owner_before(t.owner) && !t.owner.expired();
  if (!sameOwner || t.revision != doc->Revision() || t.device != generation || !t.pixels) {
    t.display.close(*ctx);
    art::RenderOptions opt;
    opt.Channel = s.Channel;
    opt.References = true;
    auto img = doc->Thumbnail(layer, frame, 32, opt);
    // The stamps are written after a successful render, so a failure here leaves the entry stale.
    if (!img) return;
    t.owner = doc;
    t.revision = doc->Revision();
    t.device = generation;
    t.pixels = ownedPixels(img->Width, img->Height, gpu::FormatSRGBA8, std::move(img->Pix), false, false, 0);
  }
  drawImageBackground(c, BackgroundChecker, x, y, w, h);
  const render::texture::Region reg = t.display.region(*ctx, t.pixels, 0);
  // Generation 0 means there is no texture to draw, and the checkerboard stays visible alone.
  if (reg.Texture.Gen != 0) c.List().Texture(reg, {x, y, w, h}, {1, 1, 1, 1});
}

}  // namespace vorn::modules::render2d::editor
