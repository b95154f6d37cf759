// The session's preview cache.
#include <unordered_map>

#include "vorn/art/internal.hpp"
#include "vorn/core/check/check.hpp"

namespace vorn::art {

namespace errs = vorn::core::errs;

namespace {
Rect previewCelRect(const Cel& c, int64_t w, int64_t h) { return Rect{{c.X, c.Y}, {c.X + w, c.Y + h}}; }
}  // namespace

// Compares the state this entry was drawn from with s and returns the part of the canvas to
// redraw. The list of cels must be filtered to the entry's own frame and channel, or unrelated
// cels would count as new.
Rect previewCache::entry::damage(const state& s, const std::vector<const Cel*>& now) const {
  const Rect whole{{0, 0}, {s.Canvas.Width, s.Canvas.Height}};
  // These can affect pixels anywhere, so no smaller area is worked out.
  if (!(s.Canvas == canvas) || s.Layers != layers || s.Palette != palette) return whole;
  Rect out;
  std::unordered_map<std::string_view, const Cel*> stored;
  for (const Cel& c : cels) stored.emplace(c.Id, &c);
  auto storedRect = [&](const Cel& c) {
    const imageRecord& r = images.at(c.Image);
    return previewCelRect(c, r.width, r.height);
  };
  for (const Cel* c : now) {
    const pixels& img = *s.Images.at(c->Image);
    auto it = stored.find(c->Id);
    if (it == stored.end()) {
      out = out.Union(previewCelRect(*c, img.Width, img.Height));
      continue;
    }
    const Cel& old = *it->second;
    // Matched cels are taken out, so whatever remains at the end has disappeared since the last
    // drawing and its old area must be cleared.
    stored.erase(it);
    const imageRecord& rec = images.at(old.Image);
    // Both the old and the new area count. A 16-pixel-wide cel moved from x 0 to x 4 damages 0 to
    // 20, otherwise its old left edge would stay visible.
    if (!(old == *c) || rec.width != img.Width || rec.height != img.Height) {
      out = out.Union(storedRect(old)).Union(previewCelRect(*c, img.Width, img.Height));
      continue;
    }
    // Both tile tables are sorted: walk them together; a tile position whose objects
    // differ (or that one side lacks) is damaged.
    size_t i = 0, j = 0;
    auto add = [&](TileKey k) {
      // Tile positions are relative to the cel: tile 2 of a cel at x 5 covers canvas columns 37 to
      // 52.
      out = out.Union(Rect{{c->X + k.X * 16, c->Y + k.Y * 16}, {c->X + k.X * 16 + 16, c->Y + k.Y * 16 + 16}});
    };
    while (i < rec.tiles.size() || j < img.Tiles.size()) {
      if (j >= img.Tiles.size() || (i < rec.tiles.size() && rec.tiles[i].Key < img.Tiles[j].Key)) {
        add(rec.tiles[i++].Key);
      } else if (i >= rec.tiles.size() || img.Tiles[j].Key < rec.tiles[i].Key) {
        add(img.Tiles[j++].Key);
      } else {
        // The test is on the tile object and not on its pixels. A tile changed in place under the
        // same object would go unnoticed here.
        if (rec.tiles[i].T != img.Tiles[j].T) add(img.Tiles[j].Key);
        ++i, ++j;
      }
    }
  }
  for (const auto& [id, c] : stored) out = out.Union(storedRect(*c));
  return out.Intersect(whole);
}

// Reuses the cached picture of the same frame and options, redraws just the damaged part, then
// records the state it now shows. The gesture rectangle is redrawn whether or not the state
// differs there.
errs::Result<Image> previewCache::render(const state& s, const ID& frame, const RenderOptions& o, Rect gesture) {
  ++serial_;
  lastRegion_ = Rect{{0, 0}, {s.Canvas.Width, s.Canvas.Height}};
  RenderOptions opt = o;
  if (opt.Channel.empty()) opt.Channel = "albedo";
  // The key is built after the default is filled in, so an empty channel and "albedo" share an
  // entry.
  const key k{frame, opt};
  std::vector<const Cel*> cels;
  std::map<std::string_view, const pixels*> shown;
  for (const Cel& c : s.Cels)
    if (c.Frame == frame && c.Channel == opt.Channel) {
      cels.push_back(&c);
      if (auto img = s.Images.find(c.Image); img != s.Images.end()) shown.emplace(c.Image, img->second.get());
    }
  const int64_t W = s.Canvas.Width, H = s.Canvas.Height;
  // An estimate of what the entry will hold. A 100 × 100 canvas with 16 swatches, 2 layers and 2
  // cels comes to 1024 + 384 + 40,000 + 256 = 41,664 bytes before its tiles; linked cels count
  // their image once.
  int64_t bytes = 64 * int64_t(s.Palette.size()) + 192 * int64_t(s.Layers.size()) + 4 * W * H + 128 * int64_t(cels.size());
  for (const auto& [id, p] : shown) bytes += 1088 * int64_t(p->Tiles.size()) + 128;
  std::unique_ptr<entry> e;
  for (auto it = entries_.begin(); it != entries_.end(); ++it)
    if ((*it)->k == k) {
      // The entry leaves the list while it is worked on. If the render fails, the half-drawn
      // picture is dropped with it; if it succeeds, the entry goes to the back as the most recent.
      e = std::move(*it);
      entries_.erase(it);
      break;
    }
  const Rect whole{{0, 0}, {W, H}};
  // Too large to keep: the picture is drawn in full without caching, and an older entry for this
  // key is dropped.
  if (bytes > kMaxBytes) {
    lastRegion_ = whole;
    return renderFull(s, frame, opt);
  }
  Rect region;
  if (e && e->image.Width == W && e->image.Height == H) {
    // draftDamage is the gesture area of the previous call. It is redrawn once more so that an
    // abandoned draft does not linger.
    region = e->damage(s, cels).Union(e->draftDamage).Union(gesture).Intersect(whole);
  } else {
    e = std::make_unique<entry>();
    e->image = Image::Make(W, H);
    region = whole;
  }
  lastRegion_ = region;
  if (!region.Empty()) {
    if (auto ok = renderRegion(s, frame, e->image, region, opt); !ok) return std::unexpected(ok.error());
  } else if (frameIndex(s, frame) < 0) {
    return std::unexpected(ErrRevisionChanged());
  }
  e->k = k;
  e->canvas = s.Canvas;
  e->palette = s.Palette;
  e->layers = s.Layers;
  e->cels.clear();
  // The cels are stored by value, because the pointers lead into s, which the entry may outlive.
  for (const Cel* c : cels) e->cels.push_back(*c);
  // Image records whose tile table still holds the same objects are kept as they are.
  std::map<ID, imageRecord> images;
  for (const auto& [id, p] : shown) {
    auto old = e->images.find(std::string(id));
    if (old != e->images.end() && old->second.width == p->Width && old->second.height == p->Height &&
        old->second.tiles.size() == p->Tiles.size() &&
        std::equal(old->second.tiles.begin(), old->second.tiles.end(), p->Tiles.begin(),
                   [](const TileSlot& a, const TileSlot& b) { return a.Key == b.Key && a.T == b.T; })) {
      images.emplace(std::string(id), std::move(old->second));
      continue;
    }
    images.emplace(std::string(id), imageRecord{.width = p->Width, .height = p->Height, .tiles = p->Tiles});
  }
  e->images = std::move(images);
  e->draftDamage = gesture;
  e->bytes = bytes;
  entries_.push_back(std::move(e));
  int64_t total = 0;
  for (const auto& x : entries_) total += x->bytes;
  // Drops the least recently used entries from the front. The newest one stays, and it fits by
  // itself because larger ones returned earlier.
  while (entries_.size() > kMaxEntries || (entries_.size() > 1 && total > kMaxBytes)) {
    total -= entries_.front()->bytes;
    entries_.erase(entries_.begin());
  }
  VORN_VALIDATE(validate());
  const Image& img = entries_.back()->image;
  // The caller gets its own copy, since the cached picture is patched in place by later calls.
  return Image{img.Width, img.Height, std::vector<uint8_t>(img.Pix.begin(), img.Pix.end())};
}

errs::Status previewCache::validate() const {
  int64_t total = 0;
  for (const auto& e : entries_) total += e->bytes;
  if (entries_.size() > kMaxEntries || total > kMaxBytes) return std::unexpected(errs::Plain("preview: cache over its limits"));
  return {};
}

}  // namespace vorn::art
