#include <algorithm>
#include <set>

#include "vorn/art/internal.hpp"

namespace vorn::art {

namespace errs = vorn::core::errs;

Color blendPixel(Color dst, Color src, uint8_t opacity, std::string_view blend) {
  const uint32_t sa = uint32_t(src.A) * opacity / 255;
  if (sa == 0) return dst.A != 0 ? dst : Color{};
  const uint32_t da = dst.A;
  if (da == 0) return Color{src.R, src.G, src.B, uint8_t(sa)};
  if (sa == 255 && (blend == "normal" || (blend != "multiply" && blend != "screen" && blend != "add")))
    return Color{src.R, src.G, src.B, 255};
  const uint32_t outA = sa + ((255 - sa) * da + 127) / 255;
  auto mix = [&](uint32_t d, uint32_t s) -> uint8_t {
    uint32_t m = s;
    if (blend == "multiply")
      m = (d * s + 127) / 255;
    else if (blend == "screen")
      m = 255 - ((255 - s) * (255 - d) + 127) / 255;
    else if (blend == "add")
      m = std::min<uint32_t>(d + s, 255);
    const uint32_t v = (s * sa * (255 - da) + m * sa * da + d * da * (255 - sa) + 127 * outA) / (255 * outA);
    return uint8_t(std::min<uint32_t>(255, v));
  };
  return Color{mix(dst.R, src.R), mix(dst.G, src.G), mix(dst.B, src.B), uint8_t(outA)};
}

namespace {

struct artCompositor {
  const state& s;
  const RenderOptions& opt;
  std::map<std::string_view, const Cel*> cels;
  std::set<std::string_view> isolated;
  bool isolating = false;

  static Color get(const Image& img, int64_t x, int64_t y) {
    const uint8_t* p = img.At(x, y);
    return Color{p[0], p[1], p[2], p[3]};
  }
  static void put(Image& img, int64_t x, int64_t y, Color c) {
    uint8_t* p = img.At(x, y);
    p[0] = c.R, p[1] = c.G, p[2] = c.B, p[3] = c.A;
  }

  void step(Image& target, int64_t x, int64_t y, Color src, const Layer& l, bool group, uint8_t celOpacity) const {
    if (src.A != 0) {
      put(target, x, y, blendPixel(get(target, x, y), src, l.Opacity, l.Blend));
      return;
    }
    if (opt.Channel == "albedo") return;
    if ((group || celOpacity != 0) && (src.R | src.G | src.B) != 0 && target.At(x, y)[3] == 0)
      put(target, x, y, Color{src.R, src.G, src.B, 0});
  }

  errs::Status walk(std::string_view parent, Image& target, size_t depth) const {
    if (depth > s.Layers.size()) return std::unexpected(artError("art: cyclic groups"));
    const std::string_view mode = channelMode(s, opt.Channel);
    for (const Layer& l : s.Layers) {
      if ((isolating && !isolated.contains(l.Id)) || l.Parent != parent || !l.Visible || l.Opacity == 0 ||
          (l.Kind == "reference" && !opt.References))
        continue;
      if (l.Kind == "group") {
        Image g{.Width = target.Width, .Height = target.Height, .Pix = std::vector<uint8_t>(target.Pix.size())};
        if (auto ok = walk(l.Id, g, depth + 1); !ok) return ok;
        for (int64_t y = 0; y < g.Height; ++y)
          for (int64_t x = 0; x < g.Width; ++x) step(target, x, y, get(g, x, y), l, true, 0);
        continue;
      }
      auto c = cels.find(l.Id);
      if (c == cels.end()) continue;
      const Cel& cel = *c->second;
      auto img = s.Images.find(cel.Image);
      if (img == s.Images.end()) continue;
      for (const auto& [k, tile] : img->second->Tiles)
        for (int64_t i = 0; i < 256; ++i) {
          const int64_t ix = k.X * 16 + i % 16, iy = k.Y * 16 + i / 16;
          if (ix >= img->second->Width || iy >= img->second->Height) continue;
          const int64_t x = ix + cel.X, y = iy + cel.Y;
          if (x < 0 || y < 0 || x >= target.Width || y >= target.Height) continue;
          Color src = decodeValue((*tile)[size_t(i)], mode, s.Palette);
          src.A = uint8_t((uint32_t(src.A) * cel.Opacity + 127) / 255);
          step(target, x, y, src, l, false, cel.Opacity);
        }
    }
    return {};
  }
};

}  // namespace

errs::Status renderInto(const state& s, const ID& frame, Image& dst, RenderOptions opt) {
  if (opt.Channel.empty()) opt.Channel = "albedo";
  if (std::none_of(s.Frames.begin(), s.Frames.end(), [&](const Frame& f) { return f.Id == frame; }))
    return std::unexpected(artError("art: missing frame"));
  if (!validChannel(opt.Channel)) return std::unexpected(artError("art: invalid channel"));
  if (dst.Width != s.Canvas.Width || dst.Height != s.Canvas.Height ||
      int64_t(dst.Pix.size()) != 4 * dst.Width * dst.Height)
    return std::unexpected(artError("art: composite dimensions mismatch"));
  std::fill(dst.Pix.begin(), dst.Pix.end(), uint8_t(0));
  artCompositor c{.s = s, .opt = opt, .cels = {}, .isolated = {}, .isolating = !opt.Isolate.empty()};
  for (const Cel& cel : s.Cels)
    if (cel.Frame == frame && cel.Channel == opt.Channel) c.cels.emplace(cel.Layer, &cel);
  if (c.isolating) {
    auto find = [&](std::string_view id) -> const Layer* {
      for (const Layer& l : s.Layers)
        if (l.Id == id) return &l;
      return nullptr;
    };
    const Layer* l = find(opt.Isolate);
    if (!l) return std::unexpected(artError("art: missing isolated layer"));
    c.isolated.insert(l->Id);
    for (bool grew = true; grew;) {
      grew = false;
      for (const Layer& x : s.Layers)
        if (!x.Parent.empty() && c.isolated.contains(x.Parent) && c.isolated.insert(x.Id).second) grew = true;
    }
    for (const Layer* cur = l; !cur->Parent.empty();) {
      if (c.isolated.contains(cur->Parent)) return std::unexpected(artError("art: cyclic isolated groups"));
      c.isolated.insert(cur->Parent);
      cur = find(cur->Parent);
      if (!cur) return std::unexpected(artError("art: missing isolated group"));
    }
  }
  return c.walk("", dst, 0);
}

errs::Result<Image> Document::Render(const ID& frame, const RenderOptions& opt) const {
  auto sh = take();
  if (!sh) return std::unexpected(sh.error());
  const Canvas& cv = sh->current->Canvas;
  Image img{.Width = cv.Width, .Height = cv.Height, .Pix = std::vector<uint8_t>(size_t(4 * cv.Width * cv.Height))};
  if (auto ok = renderInto(*sh->current, frame, img, opt); !ok) return std::unexpected(ok.error());
  return img;
}

errs::Result<std::vector<Frame>> frameOrder(const state& s, const ID& tag) {
  if (tag.empty()) return s.Frames;
  auto t = std::find_if(s.Tags.begin(), s.Tags.end(), [&](const Tag& x) { return x.Id == tag; });
  if (t == s.Tags.end()) return std::unexpected(artError("art: missing animation tag"));
  auto index = [&](std::string_view id) {
    return std::find_if(s.Frames.begin(), s.Frames.end(), [&](const Frame& f) { return f.Id == id; });
  };
  auto from = index(t->From), to = index(t->To);
  if (from == s.Frames.end() || to == s.Frames.end() || to < from) return std::vector<Frame>{};
  std::vector<Frame> out(from, to + 1);
  if (t->Direction == "reverse") {
    std::reverse(out.begin(), out.end());
  } else if (t->Direction == "ping-pong" && out.size() > 2) {
    const size_t m = out.size();
    for (size_t i = m - 2; i >= 1; --i) {
      const Frame f = out[i];
      out.push_back(f);
    }
  }
  return out;
}

errs::Result<Sheet> Document::ExportSheet(int64_t columns, std::string_view channel) const {
  auto sh = take();
  if (!sh) return std::unexpected(sh.error());
  const state& s = *sh->current;
  const int64_t n = int64_t(s.Frames.size());
  if (columns <= 0 || columns > n) columns = n;
  const int64_t rows = (n + columns - 1) / columns;
  const int64_t w = columns * s.Canvas.Width, h = rows * s.Canvas.Height;
  if (w > kMaxSheetSide || h > kMaxSheetSide || 4 * w * h > sh->limits.MaxPixelBytes)
    return std::unexpected(ErrLimit());
  Sheet out;
  out.Width = w;
  out.Height = h;
  out.Tags = s.Tags;
  out.Slices = s.Slices;
  Image sheet{.Width = w, .Height = h, .Pix = std::vector<uint8_t>(size_t(4 * w * h))};
  Image cell{.Width = s.Canvas.Width,
             .Height = s.Canvas.Height,
             .Pix = std::vector<uint8_t>(size_t(4 * s.Canvas.Width * s.Canvas.Height))};
  const RenderOptions opt{.Channel = std::string(channel), .References = false, .Isolate = {}};
  for (int64_t i = 0; i < n; ++i) {
    if (auto ok = renderInto(s, s.Frames[size_t(i)].Id, cell, opt); !ok) return std::unexpected(ok.error());
    const int64_t x0 = (i % columns) * s.Canvas.Width, y0 = (i / columns) * s.Canvas.Height;
    for (int64_t y = 0; y < cell.Height; ++y)
      std::copy_n(cell.At(0, y), 4 * cell.Width, sheet.At(x0, y0 + y));
    out.Frames.push_back(SheetFrame{.Id = s.Frames[size_t(i)].Id,
                                    .Cell = Rect{{x0, y0}, {x0 + s.Canvas.Width, y0 + s.Canvas.Height}},
                                    .DurationMS = s.Frames[size_t(i)].DurationMS});
  }
  auto png = EncodePNG(sheet);
  if (!png) return std::unexpected(png.error());
  out.PNG = std::move(*png);
  return out;
}

}  // namespace vorn::art
