// The pixel clipboard: copy, clear, paste, transforms and layer duplication.
#include "vorn/core/strs/strs.hpp"
#include "vorn/art/internal.hpp"

namespace vorn::art {

namespace errs = vorn::core::errs;

// Moves rectangles of pixels between cels as colours plus a coverage mask, with raw palette
// indices kept alongside for indexed cels. copyPixels fills a Clipboard, Clipboard::Transform
// reshapes it and Edit::Paste writes it back; Edit::Transform chains these, with Clear before the
// paste, to move or reshape in place. valid is the gate for Clipboard::Transform and Paste: the
// pixel count must equal width times height, an empty Mask means that every cell counts, and empty
// Indices mean that there are colours alone.
bool Clipboard::valid() const {
  if (Width <= 0 || Height <= 0) return false;
  const uint64_t n = uint64_t(Width) * uint64_t(Height);
  return Pixels.size() == n && (Mask.empty() || Mask.size() == n) && (Indices.empty() || Indices.size() == n);
}

errs::Result<Clipboard> copyPixels(const state& s, const ID& cel, const Selection* sel) {
  const Cel* c = nullptr;
  for (const Cel& k : s.Cels)
    if (k.Id == cel) c = &k;
  if (!c) return std::unexpected(artError("art: missing cel"));
  Rect region{{0, 0}, {s.Canvas.Width, s.Canvas.Height}};
  if (sel) {
    if (sel->Width != s.Canvas.Width || sel->Height != s.Canvas.Height)
      return std::unexpected(artError("art: selection dimensions mismatch"));
    region = sel->Bounds();
  }
  if (region.Empty()) return std::unexpected(artError("art: selection is empty"));
  const ColorMode mode = channelModeOf(s, c->Channel);
  auto img = s.Images.find(c->Image);
  const pixels* p = img == s.Images.end() ? nullptr : img->second.get();
  Clipboard out;
  out.Width = region.Dx();
  out.Height = region.Dy();
  out.Origin = region.Min;
  const size_t n = size_t(out.Width * out.Height);
  out.Pixels.assign(n, Color{});
  out.Mask.assign(n, false);
  if (mode == ColorMode::Indexed) {
    out.Indices.assign(n, 0);
    // The palette is saved with the indices, so Paste can tell whether they still mean the same
    // colours.
    out.IndexPalette = std::make_shared<const std::vector<Swatch>>(s.Palette);
  }
  const paletteTable pal(s.Palette);
  for (int64_t y = region.Min.Y; y < region.Max.Y; ++y)
    for (int64_t x = region.Min.X; x < region.Max.X; ++x) {
      const size_t i = size_t((y - region.Min.Y) * out.Width + (x - region.Min.X));
      // Cells inside the bounds but outside the selection keep Mask false, and Paste leaves the
      // target alone there.
      if (!Contains(sel, x, y)) continue;
      out.Mask[i] = true;
      const uint32_t v = p ? p->at(x - c->X, y - c->Y) : 0;
      out.Pixels[i] = pal.decode(v, mode);
      if (!out.Indices.empty()) out.Indices[i] = v;
    }
  return out;
}

errs::Result<Clipboard> Document::Copy(const ID& cel, const Selection* sel) const {
  auto sh = take();
  if (!sh) return std::unexpected(sh.error());
  return copyPixels(*sh->current, cel, sel);
}

// Width and height matter for "scale" alone; flips keep the size and rotations swap it.
errs::Result<Clipboard> Clipboard::Transform(std::string_view kind, int64_t width, int64_t height) const {
  if (!valid()) return std::unexpected(artError("art: invalid clipboard"));
  const int64_t W = Width, H = Height;
  int64_t w2 = 0, h2 = 0;
  if (kind == "scale")
    w2 = width, h2 = height;
  else if (kind == "flip-x" || kind == "flip-y")
    w2 = W, h2 = H;
  else if (kind == "rotate-cw" || kind == "rotate-ccw")
    w2 = H, h2 = W;
  else
    return std::unexpected(artError("art: unsupported transform " + core::strs::Quote(kind)));
  // The side limits run first, so the product stays small. 4096 by 1024 is exactly 4194304 and
  // passes; 4096 by 1025 does not.
  if (w2 < 1 || h2 < 1 || w2 > 4096 || h2 > 4096 || w2 * h2 > 4194304) return std::unexpected(ErrLimit());
  Clipboard out;
  out.Width = w2;
  out.Height = h2;
  out.Origin = Origin;
  const size_t n = size_t(w2 * h2);
  out.Pixels.resize(n);
  out.Mask.assign(n, true);
  if (!Indices.empty()) {
    out.Indices.resize(n);
    out.IndexPalette = IndexPalette;
  }
  for (int64_t i = 0; i < h2; ++i)
    for (int64_t j = 0; j < w2; ++j) {
      // (r, c) is the source cell for each target cell, so the result has no gaps. Turning a 3 by
      // 2 clip clockwise, target (0, 0) takes row 1, column 0, the old bottom left. Scaling from 2
      // columns to 4 reads columns 0, 0, 1, 1.
      int64_t r = i, c = j;
      if (kind == "flip-x")
        c = W - 1 - j;
      else if (kind == "flip-y")
        r = H - 1 - i;
      else if (kind == "rotate-cw")
        r = H - 1 - j, c = i;
      else if (kind == "rotate-ccw")
        r = j, c = W - 1 - i;
      else
        r = i * H / h2, c = j * W / w2;
      const size_t from = size_t(r * W + c), to = size_t(i * w2 + j);
      out.Pixels[to] = Pixels[from];
      out.Mask[to] = Mask.empty() || Mask[from];
      if (!Indices.empty()) out.Indices[to] = Indices[from];
    }
  return out;
}

errs::Status Edit::Clear(const ID& cel, const Selection* sel) {
  auto ci = p_->celForWrite(cel);
  if (!ci) return std::unexpected(ci.error());
  const state& s = *p_->work;
  // Only points inside the cel's image and the selection can change: an erase writes
  // nothing elsewhere.
  const Cel& c = s.Cels[*ci];
  const pixels& img = *s.Images.at(c.Image);
  Rect r = Rect{{0, 0}, {s.Canvas.Width, s.Canvas.Height}}.Intersect(
      Rect{{c.X, c.Y}, {c.X + img.Width, c.Y + img.Height}});
  // The bounds just shorten the walk; a selection need not fill them, so write still gets sel for
  // each point.
  if (sel) r = r.Intersect(sel->Bounds());
  for (int64_t y = r.Min.Y; y < r.Max.Y; ++y)
    for (int64_t x = r.Min.X; x < r.Max.X; ++x)
      if (auto ok = p_->write(*ci, x, y, 0, sel, true); !ok) return ok;
  return {};
}

errs::Status Edit::Paste(const ID& cel, const Clipboard& clip, Point at, const Selection* sel) {
  auto ci = p_->celForWrite(cel);
  if (!ci) return std::unexpected(ci.error());
  if (!clip.valid() || clip.Width > p_->limits.MaxDimension || clip.Height > p_->limits.MaxDimension)
    return std::unexpected(artError("art: invalid clipboard"));
  if (!coordOK(at)) return std::unexpected(ErrLimit());
  const state& s = *p_->work;
  const ColorMode mode = channelModeOf(s, s.Cels[*ci].Channel);
  // Indices copied from a cel of this very palette are kept as they are, so duplicate
  // swatches and second transparent entries survive.
  const bool keepIndices = mode == ColorMode::Indexed && !clip.Indices.empty() && clip.IndexPalette &&
                           *clip.IndexPalette == s.Palette;
  for (int64_t y = 0; y < clip.Height; ++y)
    for (int64_t x = 0; x < clip.Width; ++x) {
      const size_t i = size_t(y * clip.Width + x);
      if (!clip.Mask.empty() && !clip.Mask[i]) continue;
      const uint32_t v = keepIndices ? clip.Indices[i] : encodeValue(clip.Pixels[i], mode, p_->work->Palette);
      if (auto ok = p_->write(*ci, at.X + x, at.Y + y, v, sel, false); !ok) return ok;
    }
  return {};
}

// Copy and reshape come before Clear, so a bad kind or size returns while the cel still holds its
// pixels.
errs::Status Edit::Transform(const ID& cel, const Selection* sel, std::string_view kind, int64_t width,
                             int64_t height, int64_t dx, int64_t dy) {
  auto ci = p_->celForWrite(cel);
  if (!ci) return std::unexpected(ci.error());
  auto clip = copyPixels(*p_->work, cel, sel);
  if (!clip) return std::unexpected(clip.error());
  if (kind != "move") {
    auto t = clip->Transform(kind, width, height);
    if (!t) return std::unexpected(t.error());
    clip = std::move(t);
  }
  if (auto ok = Clear(cel, sel); !ok) return ok;
  // Paste gets no selection, so moved pixels may land outside the old one. An origin of (3, 2)
  // with dx = 4 and dy = -1 pastes at (7, 1).
  const int64_t ox = clip->Origin.X + dx, oy = clip->Origin.Y + dy;
  return Paste(cel, *clip, Point{ox, oy}, nullptr);
}

errs::Result<ID> Edit::DuplicateLayer(const ID& layer) {
  VORN_ART_OPEN();
  const Layer* src = findLayer(*p_->work, layer);
  if (!src) return std::unexpected(artError("art: missing layer"));
  if (src->Kind == "group") return std::unexpected(artError("art: duplicate a raster layer, not a group"));
  // A copy by value, because AddLayer adds to the layer list and can leave src pointing at freed
  // memory.
  const Layer source = *src;
  auto added = AddLayer(source.Name + " copy", source.Kind, source.Parent);
  if (!added) return std::unexpected(added.error());
  state& s = *p_->work;
  // Relies on AddLayer having put the new layer last.
  Layer& copy = s.Layers.back();
  // The whole source is assigned, then the fields that must differ are set again; the new layer
  // starts unlocked.
  copy = source;
  copy.Id = *added;
  copy.Name = source.Name + " copy";
  copy.Locked = false;
  // Gathered first, as the loop below appends to s.Cels and must not walk it at the same time.
  std::vector<Cel> cels;
  for (const Cel& c : s.Cels)
    if (c.Layer == layer) cels.push_back(c);
  std::map<ID, ID> images;
  for (const Cel& c : cels) {
    if (int64_t(s.Cels.size()) >= p_->limits.MaxCels) return std::unexpected(ErrLimit());
    // Cels that share an image share one in the copy too: three cels on images A, A and B get two
    // new images.
    auto [it, fresh] = images.emplace(c.Image, ID());
    if (fresh) {
      it->second = p_->doc->newID();
      p_->shareIndependent(c.Image, it->second);
    }
    Cel n = c;
    n.Id = p_->doc->newID();
    n.Layer = *added;
    n.Image = it->second;
    s.Cels.push_back(std::move(n));
  }
  p_->structuralChange();
  return *added;
}

}  // namespace vorn::art
