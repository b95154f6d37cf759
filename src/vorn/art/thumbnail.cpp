// Layer thumbnails: one sample of the layer's subtree per thumbnail pixel.
#include <unordered_map>

#include "vorn/art/internal.hpp"

namespace vorn::art {

namespace errs = vorn::core::errs;

// Draws one layer, with everything below it if it is a group, into a transparent square of the
// given size. It takes the document's current state, indexes layers, cels and children once, then
// evaluates a recursive colour function at one canvas point per thumbnail pixel. The canvas keeps
// its proportions and is centred, leaving empty bars on the shorter side. An empty channel means
// albedo.
errs::Result<Image> Document::Thumbnail(const ID& layer, const ID& frame, int64_t size, const RenderOptions& opt) const {
  if (size < 1 || size > 256) return std::unexpected(ErrLimit());
  auto sh = take();
  if (!sh) return std::unexpected(sh.error());
  const state& s = *sh->current;
  const std::string channel = opt.Channel.empty() ? "albedo" : opt.Channel;
  if (frameIndex(s, frame) < 0 || !validChannel(channel))
    return std::unexpected(artError("art: invalid thumbnail frame or channel"));
  const int64_t target = layerIndex(s, layer);
  if (target < 0) return std::unexpected(artError("art: missing thumbnail layer"));
  const size_t L = s.Layers.size();
  // The keys are views into s.Layers, so s must outlive the map.
  std::unordered_map<std::string_view, size_t> byID;
  for (size_t i = 0; i < L; ++i) byID.emplace(s.Layers[i].Id, i);
  std::vector<const Cel*> cel(L, nullptr);
  for (const Cel& c : s.Cels) {
    if (c.Frame != frame || c.Channel != channel) continue;
    auto it = byID.find(c.Layer);
    // The first matching cel in the list wins if a layer has several.
    if (it != byID.end() && !cel[it->second]) cel[it->second] = &c;
  }
  std::vector<std::vector<size_t>> children(L);
  for (size_t i = 0; i < L; ++i)
    if (auto p = byID.find(s.Layers[i].Parent); !s.Layers[i].Parent.empty() && p != byID.end())
      children[p->second].push_back(i);
  const ColorMode mode = channelModeOf(s, channel);
  const paletteTable pal(s.Palette);
  // The layer colour at a canvas point; groups blend their children, depth-bounded.
  std::function<Color(size_t, int64_t, int64_t, size_t)> colour = [&](size_t idx, int64_t x, int64_t y,
                                                                      size_t depth) -> Color {
    // Without a ring among the parents the depth stays below L, so this stops endless recursion.
    if (depth > L) return Color{};
    const Layer& l = s.Layers[idx];
    // The requested layer is drawn even when hidden; hidden layers beneath it are left out.
    if (int64_t(idx) != target && !l.Visible) return Color{};
    if (l.Kind == "reference" && !opt.References) return Color{};
    if (l.Kind == "group") {
      Color out{};
      // Later children blend over earlier ones. A child's opacity and blend are applied here, the
      // target's own in the pixel loop.
      for (size_t ch : children[idx])
        out = blendFast(out, colour(ch, x, y, depth + 1), s.Layers[ch].Opacity, blendOf(s.Layers[ch].Blend));
      return out;
    }
    const Cel* c = cel[idx];
    if (!c) return Color{};
    auto img = s.Images.find(c->Image);
    const uint32_t v = img == s.Images.end() ? 0 : img->second->at(x - c->X, y - c->Y);
    Color col = pal.decode(v, mode);
    // Multiplies the two alphas with rounding: 200 at opacity 128 gives (25600 + 127) / 255 = 100.
    col.A = uint8_t((uint32_t(col.A) * c->Opacity + 127) / 255);
    return col;
  };
  const int64_t W = s.Canvas.Width, H = s.Canvas.Height;
  // A 64 by 32 canvas at size 32 gives 32 columns and 16 rows, so oy is 8. The minimum of 1 keeps
  // a very thin canvas visible.
  int64_t cols = size, rows = size;
  if (H < W)
    rows = std::max<int64_t>(1, size * H / W);
  else
    cols = std::max<int64_t>(1, size * W / H);
  const int64_t ox = (size - cols) / 2, oy = (size - rows) / 2;
  Image out = Image::Make(size, size);
  const Layer& self = s.Layers[size_t(target)];
  const BlendKind blend = blendOf(self.Blend);
  for (int64_t r = 0; r < rows; ++r)
    for (int64_t c = 0; c < cols; ++c) {
      // Samples the middle of the area a pixel covers: with W 64 and 32 columns, column 0 reads x
      // = 1 and column 31 reads x = 63.
      const int64_t x = std::min(W * (2 * c + 1) / (2 * cols), W - 1);
      const int64_t y = std::min(H * (2 * r + 1) / (2 * rows), H - 1);
      const Color px = blendFast(Color{}, colour(size_t(target), x, y, 0), self.Opacity, blend);
      uint8_t* p = out.At(ox + c, oy + r);
      p[0] = px.R, p[1] = px.G, p[2] = px.B, p[3] = px.A;
    }
  return out;
}

}  // namespace vorn::art
