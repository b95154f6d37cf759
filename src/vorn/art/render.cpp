// Compositing, animation timing and onion skins.
//
// The compositor works in horizontal strips of at most 16 canvas rows: a group is drawn
// into a strip-sized buffer of its own level and blended as one image, so the memory a
// render needs is bounded by the nesting depth times one strip, whatever the canvas.
#include <unordered_map>

#include "vorn/art/internal.hpp"

namespace vorn::art {

namespace errs = vorn::core::errs;

namespace {

// A writable view of RGBA pixels covering a canvas rectangle.
struct renderTarget {
  uint8_t* base = nullptr;
  int64_t stride = 0;  // pixels a row
  Point origin;        // the canvas point of base
  // With origin (0, 16) and a stride of 32, point (2, 17) is 4 * (1 * 32 + 2) = 136 bytes past
  // base. There is no bounds check, so callers clip first.
  uint8_t* at(int64_t x, int64_t y) const { return base + 4 * ((y - origin.Y) * stride + (x - origin.X)); }
};

// Draws the layer tree for one frame and channel. The constructor sets just what follows from the
// options; renderRegion fills the tables by layer index before it calls walk(). The tables point
// into the state, which has to outlive this object.
struct renderWalk {
  const state& s;
  bool albedo = true;
  bool references = false;
  ColorMode mode = ColorMode::RGBA;
  paletteTable pal;
  std::vector<const Cel*> celOf;         // by layer index
  std::vector<const pixels*> imageOf;    // by layer index
  std::vector<std::vector<size_t>> children;  // by layer index: its children in order
  std::vector<size_t> roots;
  std::vector<uint8_t> isolated;  // by layer index
  bool isolating = false;
  std::vector<std::vector<uint8_t>> buffers;  // a strip buffer per group depth

  renderWalk(const state& st, const RenderOptions& opt) : s(st), pal(st.Palette) {
    albedo = opt.Channel == "albedo";
    references = opt.References;
    mode = channelModeOf(st, opt.Channel);
  }

  static void put(uint8_t* p, Color c) { p[0] = c.R, p[1] = c.G, p[2] = c.B, p[3] = c.A; }
  static Color get(const uint8_t* p) { return Color{p[0], p[1], p[2], p[3]}; }

  // The pixel step of a source colour of the current layer.
  void step(uint8_t* p, Color src, uint32_t opacity, BlendKind blend, bool fromGroup, uint8_t celOpacity) const {
    if (src.A != 0) {
      // An opaque source at full opacity replaces the pixel, so the blend arithmetic can be
      // skipped.
      if (src.A == 255 && opacity == 255 && blend == BlendKind::Normal) {
        p[0] = src.R, p[1] = src.G, p[2] = src.B, p[3] = 255;
        return;
      }
      put(p, blendFast(get(p), src, opacity, blend));
      return;
    }
    // In albedo a transparent source leaves no trace. In the other channels its colour may still
    // matter, so it is kept as follows.
    if (albedo) return;
    // The colour is copied only where the target is still transparent, and the alpha stays 0. A
    // group pixel passes 0 as celOpacity, which is why fromGroup has to be tested separately.
    if ((fromGroup || celOpacity != 0) && (src.R | src.G | src.B) != 0 && p[3] == 0) p[0] = src.R, p[1] = src.G, p[2] = src.B;
  }

  // Skipping a group also skips all that is inside it, because walk() does not go down into it.
  bool skip(const Layer& l, size_t idx) const {
    return (isolating && !isolated[idx]) || !l.Visible || l.Opacity == 0 || (l.Kind == "reference" && !references);
  }

  errs::Status walk(const std::vector<size_t>& level, const renderTarget& t, const Rect& strip, size_t depth) {
    // Nesting cannot be deeper than the number of layers: three groups inside one another end with
    // an empty level at depth 3. Anything deeper means that the groups form a loop.
    if (depth > s.Layers.size()) return std::unexpected(artError("art: cyclic groups"));
    for (size_t idx : level) {
      const Layer& l = s.Layers[idx];
      if (skip(l, idx)) continue;
      const BlendKind blend = blendOf(l.Blend);
      if (l.Kind == "group") {
        if (buffers.size() <= depth) buffers.resize(depth + 1);
        // Groups at the same depth share this buffer one after the other, while nested groups use
        // the next one. The reference must survive the recursive call, which the reserve in
        // renderRegion makes sure of.
        std::vector<uint8_t>& buf = buffers[depth];
        const size_t n = size_t(4 * strip.Dx() * strip.Dy());
        // Clears what an earlier group or strip left in the buffer.
        buf.assign(n, 0);
        const renderTarget g{buf.data(), strip.Dx(), strip.Min};
        if (auto ok = walk(children[idx], g, strip, depth + 1); !ok) return ok;
        // The finished group is blended as a single image, so its opacity and blend kind apply
        // once and not to each child.
        for (int64_t y = strip.Min.Y; y < strip.Max.Y; ++y)
          for (int64_t x = strip.Min.X; x < strip.Max.X; ++x) step(t.at(x, y), get(g.at(x, y)), l.Opacity, blend, true, 0);
        continue;
      }
      const Cel* c = celOf[idx];
      const pixels* img = imageOf[idx];
      if (!c || !img) continue;
      // The strip in image coordinates, within the image.
      const Rect local = Rect{{strip.Min.X - c->X, strip.Min.Y - c->Y}, {strip.Max.X - c->X, strip.Max.Y - c->Y}}.Intersect(
          Rect{{0, 0}, {img->Width, img->Height}});
      if (local.Empty()) continue;
      const uint32_t celOpacity = c->Opacity;
      // Tiles are 16 pixels wide and tx1 is inclusive, hence the minus one: columns 5 to 32 give
      // tiles 0 to 2.
      const int64_t tx0 = local.Min.X >> 4, tx1 = (local.Max.X - 1) >> 4;
      for (int64_t ty = local.Min.Y >> 4; ty <= (local.Max.Y - 1) >> 4; ++ty) {
        // Relies on the tiles being sorted by row and then by column. The search finds the first
        // tile of the row at or after tx0, the break ends the row, and missing tiles cost nothing.
        for (size_t i = img->lower(TileKey{tx0, ty}); i < img->Tiles.size(); ++i) {
          const TileSlot& ts = img->Tiles[i];
          if (ts.Key.Y != ty || ts.Key.X > tx1) break;
          const Tile& tile = *ts.T;
          // Clips the tile to the visible part of the image, as the strip may begin or end inside
          // it.
          const int64_t ix0 = std::max(local.Min.X, ts.Key.X * 16), ix1 = std::min(local.Max.X, ts.Key.X * 16 + 16);
          const int64_t iy0 = std::max(local.Min.Y, ty * 16), iy1 = std::min(local.Max.Y, ty * 16 + 16);
          for (int64_t iy = iy0; iy < iy1; ++iy) {
            const uint32_t* row = tile.data() + (iy & 15) * 16;
            // Adding the cel's offset turns image coordinates back into canvas coordinates.
            uint8_t* out = t.at(ix0 + c->X, iy + c->Y);
            for (int64_t ix = ix0; ix < ix1; ++ix, out += 4) {
              const uint32_t v = row[ix & 15];
              // The value 0 draws nothing in any mode, so palette entry 0 is not looked up here.
              if (v == 0) continue;
              Color src = pal.decode(v, mode);
              // The cel's opacity goes into the source alpha with rounding, and the layer's is
              // applied in step(). Alpha 200 at cel opacity 128 becomes (25,600 + 127) / 255 =
              // 100.
              if (celOpacity != 255) src.A = uint8_t((uint32_t(src.A) * celOpacity + 127) / 255);
              step(out, src, l.Opacity, blend, false, uint8_t(celOpacity));
            }
          }
        }
      }
    }
    return {};
  }
};

}  // namespace

// Redraws one rectangle of a canvas-sized picture and leaves the rest alone. The channel must be
// named, as an empty one is invalid here. An error found after the clearing leaves the region
// empty or partly drawn, so a caller should not go on using it.
errs::Status renderRegion(const state& s, const ID& frame, Image& dst, Rect region, const RenderOptions& opt) {
  if (frameIndex(s, frame) < 0) return std::unexpected(artError("art: missing frame"));
  if (!validChannel(opt.Channel)) return std::unexpected(artError("art: invalid channel"));
  if (dst.Width != s.Canvas.Width || dst.Height != s.Canvas.Height ||
      int64_t(dst.Pix.size()) != 4 * dst.Width * dst.Height)
    return std::unexpected(artError("art: composite dimensions mismatch"));
  const Rect r = region.Intersect(Rect{{0, 0}, {s.Canvas.Width, s.Canvas.Height}});
  if (r.Empty()) return {};
  // Layers blend onto what is there, so old pixels in the region have to go first.
  for (int64_t y = r.Min.Y; y < r.Max.Y; ++y) std::fill_n(dst.At(r.Min.X, y), 4 * r.Dx(), uint8_t(0));
  renderWalk w(s, opt);
  const size_t L = s.Layers.size();
  std::unordered_map<std::string_view, size_t> byID;
  for (size_t i = 0; i < L; ++i) byID.emplace(s.Layers[i].Id, i);
  w.celOf.assign(L, nullptr);
  w.imageOf.assign(L, nullptr);
  for (const Cel& c : s.Cels) {
    if (c.Frame != frame || c.Channel != opt.Channel) continue;
    auto it = byID.find(c.Layer);
    // The first cel found for a layer counts and later ones are ignored, as are cels whose layer
    // does not exist.
    if (it == byID.end() || w.celOf[it->second]) continue;
    w.celOf[it->second] = &c;
    auto img = s.Images.find(c.Image);
    if (img != s.Images.end()) w.imageOf[it->second] = img->second.get();
  }
  w.children.assign(L, {});
  w.buffers.reserve(L + 1);  // no reallocation while a level's buffer is in use
  // Keeps the order of s.Layers within each group. Earlier layers are drawn first and so end up
  // below later ones. A layer whose named parent is missing gets into no list and is not drawn.
  for (size_t i = 0; i < L; ++i) {
    const std::string& parent = s.Layers[i].Parent;
    if (parent.empty()) {
      w.roots.push_back(i);
      continue;
    }
    auto it = byID.find(parent);
    if (it != byID.end()) w.children[it->second].push_back(i);
  }
  if (!opt.Isolate.empty()) {
    auto it = byID.find(opt.Isolate);
    if (it == byID.end()) return std::unexpected(artError("art: missing isolated layer"));
    w.isolating = true;
    w.isolated.assign(L, 0);
    w.isolated[it->second] = 1;
    // Marks all descendants of the isolated layer. The pass is repeated until nothing is added,
    // because a child may be listed before its parent.
    for (bool grew = true; grew;) {
      grew = false;
      for (size_t i = 0; i < L; ++i) {
        if (w.isolated[i] || s.Layers[i].Parent.empty()) continue;
        auto p = byID.find(s.Layers[i].Parent);
        if (p != byID.end() && w.isolated[p->second]) w.isolated[i] = 1, grew = true;
      }
    }
    // The groups above must be marked too, since walk() starts at the roots and would never reach
    // the layer otherwise. This has to come after the descendants: marked earlier, these groups
    // would have pulled in all their other children. A parent that is already marked therefore
    // means a loop.
    for (size_t cur = it->second;;) {
      const std::string& parent = s.Layers[cur].Parent;
      if (parent.empty()) break;
      auto p = byID.find(parent);
      if (p != byID.end() && w.isolated[p->second]) return std::unexpected(artError("art: cyclic isolated groups"));
      if (p == byID.end()) return std::unexpected(artError("art: missing isolated group"));
      w.isolated[p->second] = 1;
      cur = p->second;
    }
  }
  const renderTarget root{dst.Pix.data(), dst.Width, Point{0, 0}};
  // Strips end at multiples of 16, in line with the canvas and not with the region: rows 5 to 39
  // are drawn as 5 to 15, 16 to 31 and 32 to 39.
  for (int64_t y = r.Min.Y; y < r.Max.Y;) {
    const int64_t next = std::min(r.Max.Y, (y / 16 + 1) * 16);
    const Rect strip{{r.Min.X, y}, {r.Max.X, next}};
    if (auto ok = w.walk(w.roots, root, strip, 0); !ok) return ok;
    y = next;
  }
  return {};
}

// The options are taken by value so that the default channel can be filled in without touching the
// caller's.
errs::Result<Image> renderFull(const state& s, const ID& frame, RenderOptions opt) {
  if (opt.Channel.empty()) opt.Channel = "albedo";
  Image img = Image::Make(s.Canvas.Width, s.Canvas.Height);
  if (auto ok = renderRegion(s, frame, img, Rect{{0, 0}, {s.Canvas.Width, s.Canvas.Height}}, opt); !ok)
    return std::unexpected(ok.error());
  return img;
}

errs::Result<Image> Document::Render(const ID& frame, const RenderOptions& opt) const {
  auto sh = take();
  if (!sh) return std::unexpected(sh.error());
  return renderFull(*sh->current, frame, opt);
}

errs::Status Document::RenderRegion(const ID& frame, Image& dst, Rect region, const RenderOptions& opt) const {
  auto sh = take();
  if (!sh) return std::unexpected(sh.error());
  RenderOptions o = opt;
  if (o.Channel.empty()) o.Channel = "albedo";
  return renderRegion(*sh->current, frame, dst, region, o);
}

errs::Result<Image> Edit::Render(const ID& frame, const RenderOptions& opt) const {
  VORN_ART_OPEN();
  return renderFull(*p_->work, frame, opt);
}

// Draws from the edit's working state, where the Document version uses the current one. The
// default channel is set on a copy because renderRegion insists on a name.
errs::Status Edit::RenderRegion(const ID& frame, Image& dst, Rect region, const RenderOptions& opt) const {
  VORN_ART_OPEN();
  RenderOptions o = opt;
  if (o.Channel.empty()) o.Channel = "albedo";
  return renderRegion(*p_->work, frame, dst, region, o);
}

// Lists the frames in playing order for one round. Without a tag this is all frames as stored.
errs::Result<std::vector<Frame>> frameOrder(const state& s, const ID& tag) {
  if (tag.empty()) return s.Frames;
  auto t = std::find_if(s.Tags.begin(), s.Tags.end(), [&](const Tag& x) { return x.Id == tag; });
  if (t == s.Tags.end()) return std::unexpected(artError("art: missing animation tag"));
  const int64_t from = frameIndex(s, t->From), to = frameIndex(s, t->To);
  // A tag whose end frames are missing or in the wrong order gives an empty sequence and no error;
  // frameAt then reports an empty animation.
  if (from < 0 || to < 0 || to < from) return std::vector<Frame>{};
  std::vector<Frame> out(s.Frames.begin() + from, s.Frames.begin() + to + 1);
  if (t->Direction == "reverse") {
    std::reverse(out.begin(), out.end());
  } else if (t->Direction == "ping-pong" && out.size() > 2) {
    // Adds the inner frames backwards, so A B C D becomes A B C D C B. Both ends are left out,
    // since they would otherwise show twice in a row when the sequence repeats. Two frames have
    // nothing in between to add.
    for (size_t i = out.size() - 2; i >= 1; --i) {
      const Frame f = out[i];
      out.push_back(f);
    }
  }
  return out;
}

// Finds the frame shown at a time in an endlessly repeating sequence. With durations 100, 50 and
// 200, time 400 wraps to 50 and falls in the first frame.
errs::Result<ID> frameAt(const state& s, const ID& tag, int64_t ms) {
  auto seq = frameOrder(s, tag);
  if (!seq) return std::unexpected(seq.error());
  int64_t sum = 0;
  for (const Frame& f : *seq) sum += f.DurationMS;
  // This also keeps the remainder below from dividing by zero.
  if (sum == 0) return std::unexpected(artError("art: empty animation"));
  int64_t t = ms % sum;
  // The remainder keeps the sign of ms, so a time before the start is shifted up: -10 in a round
  // of 350 becomes 340, in the last frame.
  if (t < 0) t += sum;
  for (const Frame& f : *seq) {
    // The comparison is strict, so at exactly 100 the first frame of 100 ms is over and the second
    // one shows.
    if (f.DurationMS > t) return f.Id;
    t -= f.DurationMS;
  }
  return seq->front().Id;
}

errs::Result<ID> Document::FrameAt(const ID& tag, int64_t ms) const {
  // This method reads current_ directly instead of through take(), so the guard has to stay in
  // scope until frameAt has returned.
  guard g(*this);
  if (g.reentered()) return std::unexpected(errPublishReentry());
  if (closed_) return std::unexpected(ErrClosed());
  return frameAt(*current_, tag, ms);
}

// Draws the neighbouring frames as tinted ghosts, with up to 8 on either side. The given frame
// itself is not in the picture.
errs::Result<Image> Document::Onion(const ID& frame, int64_t before, int64_t after, const RenderOptions& opt) const {
  auto sh = take();
  if (!sh) return std::unexpected(sh.error());
  const state& s = *sh->current;
  const int64_t idx = frameIndex(s, frame);
  if (idx < 0) return std::unexpected(artError("art: missing frame"));
  if (before < 0 || before > 8 || after < 0 || after > 8) return std::unexpected(ErrLimit());
  RenderOptions o = opt;
  if (o.Channel.empty()) o.Channel = "albedo";
  const int64_t W = s.Canvas.Width, H = s.Canvas.Height;
  Image out = Image::Make(W, H), ghost = Image::Make(W, H);
  auto add = [&](int64_t at, int64_t d, Color tint) -> errs::Status {
    // Neighbours past either end are skipped, and the sequence does not wrap around.
    if (at < 0 || at >= int64_t(s.Frames.size())) return {};
    if (auto ok = renderRegion(s, s.Frames[size_t(at)].Id, ghost, Rect{{0, 0}, {W, H}}, o); !ok) return ok;
    for (int64_t i = 0; i < W * H; ++i) {
      const uint8_t a = ghost.Pix[size_t(4 * i + 3)];
      if (a == 0) continue;
      uint8_t* p = out.Pix.data() + 4 * i;
      // Only the alpha of the rendered frame is used; its colours are replaced by the tint.
      // Distance weakens it: an opaque pixel gets 255 / 3 = 85 one frame away and 255 / 4 = 63 two
      // frames away.
      const Color c = blendFast(Color{p[0], p[1], p[2], p[3]}, Color{tint.R, tint.G, tint.B, uint8_t(a / (d + 2))},
                                255, BlendKind::Normal);
      p[0] = c.R, p[1] = c.G, p[2] = c.B, p[3] = c.A;
    }
    return {};
  };
  // The farthest ghosts go first so that nearer ones lie on top. The later frames follow in the
  // same way and cover the earlier ones where they overlap.
  for (int64_t d = before; d >= 1; --d)
    if (auto ok = add(idx - d, d, Color{255, 100, 100, 0}); !ok) return std::unexpected(ok.error());
  for (int64_t d = after; d >= 1; --d)
    if (auto ok = add(idx + d, d, Color{100, 180, 255, 0}); !ok) return std::unexpected(ok.error());
  return out;
}

}  // namespace vorn::art
