// Animation copy and paste: frames with their cels, layers, tags and slices, between
// documents of one canvas size, converting colours where the destination reads them
// differently.
#include "vorn/art/internal.hpp"

namespace vorn::art {

namespace errs = vorn::core::errs;

// The clipboard holds a shared reference to the whole source state plus copies of the chosen
// frames, and PasteAnimation later takes cels, layers, tags and images from that state. Frames are
// gathered by walking the document, so they keep document order whatever order the caller selected
// them in.
errs::Result<AnimationClipboard> Document::CopyAnimation(std::span<const ID> frames) {
  auto snap = TakeSnapshot();
  if (!snap) return std::unexpected(snap.error());
  auto sh = snap->view_->take();
  if (!sh) return std::unexpected(sh.error());
  const state& s = *sh->current;
  if (frames.empty() || frames.size() > s.Frames.size())
    return std::unexpected(artError("art: select at least one animation frame"));
  std::set<std::string_view> wanted;
  for (const ID& id : frames) {
    if (!wanted.insert(id).second) return std::unexpected(artError("art: duplicate animation frame"));
    if (frameIndex(s, id) < 0) return std::unexpected(artError("art: missing animation frame"));
  }
  AnimationClipboard clip;
  clip.source_ = sh->current;
  for (const Frame& f : s.Frames)
    if (wanted.contains(f.Id)) clip.frames_.push_back(f);
  return clip;
}

errs::Result<std::vector<ID>> Edit::PasteAnimation(const Context& ctx, const AnimationClipboard& clip, const ID& after) {
  VORN_ART_OPEN();
  if (!clip.source_ || clip.frames_.empty()) return std::unexpected(artError("art: empty animation clipboard"));
  const state& src = *clip.source_;
  state& s = *p_->work;
  if (src.Canvas.Width != s.Canvas.Width || src.Canvas.Height != s.Canvas.Height)
    return std::unexpected(artError("art: animation clipboard canvas size differs"));
  // Checked before the first AddFrame, so a paste with too many layers or frames leaves the work
  // state untouched. Source layers without a copied cel count too, since they are pasted as well.
  if (int64_t(src.Layers.size() + s.Layers.size()) > p_->limits.MaxLayers ||
      int64_t(clip.frames_.size() + s.Frames.size()) > p_->limits.MaxFrames)
    return std::unexpected(ErrLimit());
  if (!after.empty() && frameIndex(s, after) < 0) return std::unexpected(artError("art: missing destination frame"));
  std::map<ID, ID> frames, layers, images;
  std::vector<ID> out;
  ID insert = after;
  for (const Frame& f : clip.frames_) {
    if (auto err = ctx.Err()) return std::unexpected(err);
    auto id = AddFrame(insert, f.DurationMS);
    if (!id) return std::unexpected(id.error());
    frames[f.Id] = *id;
    out.push_back(*id);
    insert = *id;
  }
  // All layers get their new identifiers first, so a child listed ahead of its parent still finds
  // the parent's new one below.
  for (const Layer& l : src.Layers) layers[l.Id] = p_->doc->newID();
  for (const Layer& l : src.Layers) {
    Layer n = l;
    n.Id = layers[l.Id];
    if (!l.Parent.empty()) {
      auto p = layers.find(l.Parent);
      n.Parent = p == layers.end() ? ID() : p->second;
    }
    s.Layers.push_back(std::move(n));
  }
  p_->structuralChange();
  const ColorMode srcMode = modeOf(src.Canvas.Mode), dstMode = modeOf(s.Canvas.Mode);
  // Stored values can be shared only where they mean the same colour on both sides; for indexed
  // pixels that also takes equal palettes.
  const bool sameAlbedo = srcMode == dstMode && (srcMode != ColorMode::Indexed || src.Palette == s.Palette);
  for (const Cel& c : src.Cels) {
    auto frame = frames.find(c.Frame);
    if (frame == frames.end()) continue;
    if (auto err = ctx.Err()) return std::unexpected(err);
    if (int64_t(s.Cels.size()) >= p_->limits.MaxCels) return std::unexpected(ErrLimit());
    // Cels that share an image in the source share one new image here: only the first cel to name
    // it finds it fresh and builds it.
    auto [img, fresh] = images.emplace(c.Image, ID());
    if (fresh) {
      img->second = p_->doc->newID();
      const PixelsRef& from = src.Images.at(c.Image);
      if (c.Channel != "albedo" || sameAlbedo) {
        s.Images[img->second] = from;
      } else {
        s.Images[img->second] = std::make_shared<const pixels>(pixels{.Width = from->Width, .Height = from->Height, .Tiles = {}});
        p_->owned[img->second];
        p_->changed();
        for (const TileSlot& t : from->Tiles) {
          if (auto err = ctx.Err()) return std::unexpected(err);
          for (int64_t k = 0; k < 256; ++k) {
            // Tiles are 16 by 16, stored row by row: k = 49 in tile (1, 0) is pixel (17, 3).
            // Border tiles can overhang the image, hence the skip.
            const int64_t x = t.Key.X * 16 + k % 16, y = t.Key.Y * 16 + k / 16;
            if (x >= from->Width || y >= from->Height) continue;
            const Color col = decodeValue((*t.T)[size_t(k)], srcMode, src.Palette);
            const uint32_t v = encodeValue(col, dstMode, s.Palette);
            // Decoding the value again catches a lossy conversion, such as a colour the
            // destination palette lacks.
            if (!(decodeValue(v, dstMode, s.Palette) == col))
              return std::unexpected(artError("art: animation color is not representable in destination mode/palette"));
            // The new image starts without tiles and an absent pixel reads as 0, so zeros need no
            // store.
            if (v == 0) continue;
            if (auto ok = p_->store(p_->viewOfImage(img->second), x, y, v); !ok) return std::unexpected(ok.error());
          }
        }
      }
      p_->changed();
    }
    Cel n = c;
    n.Id = p_->doc->newID();
    n.Layer = layers.at(c.Layer);
    n.Frame = frame->second;
    n.Image = img->second;
    s.Cels.push_back(std::move(n));
  }
  for (const Tag& t : src.Tags) {
    const int64_t a = frameIndex(src, t.From), b = frameIndex(src, t.To);
    ID first, last;
    // Narrows the tag to copied frames: a tag over frames 2 to 5 with 3 and 5 copied runs from the
    // copy of 3 to the copy of 5. With none copied, the tag is dropped.
    for (int64_t i = a; a >= 0 && i <= b; ++i)
      if (auto f = frames.find(src.Frames[size_t(i)].Id); f != frames.end()) {
        if (first.empty()) first = f->second;
        last = f->second;
      }
    if (first.empty()) continue;
    s.Tags.push_back(Tag{.Id = p_->doc->newID(), .Name = t.Name, .From = first, .To = last, .Direction = t.Direction});
  }
  for (const Slice& sl : src.Slices) {
    ID frame;
    // A slice without a frame is pasted whatever was copied; one tied to a frame follows only that
    // frame.
    if (!sl.Frame.empty()) {
      auto f = frames.find(sl.Frame);
      if (f == frames.end()) continue;
      frame = f->second;
    }
    Slice n = sl;
    n.Id = p_->doc->newID();
    n.Frame = frame;
    s.Slices.push_back(std::move(n));
  }
  p_->structuralChange();
  return out;
}

}  // namespace vorn::art
