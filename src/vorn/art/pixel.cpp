// Pixel values, the blend, reads and the single write rule's public entry.
#include "vorn/art/internal.hpp"

namespace vorn::art {

namespace errs = vorn::core::errs;

// Colours are straight, not premultiplied. The source alpha is scaled by opacity first and the
// output alpha is the usual "over" sum: source and destination alpha both 128 at full opacity give
// 128 + (127 * 128 + 127) / 255 = 192.
Color blendFast(Color dst, Color src, uint32_t opacity, BlendKind blend) {
  const uint32_t sa = uint32_t(src.A) * opacity / 255;
  // A transparent destination comes back as all zeros here, so a colour hidden under alpha 0 is
  // dropped. Past this line sa is at least 1, which keeps outA, the divisor in mix, above zero.
  if (sa == 0) return dst.A != 0 ? dst : Color{};
  const uint32_t da = dst.A;
  // With nothing underneath there is nothing to multiply, screen or add, so each blend kind gives
  // the plain source colour.
  if (da == 0) return Color{src.R, src.G, src.B, uint8_t(sa)};
  if (sa == 255 && blend == BlendKind::Normal) return Color{src.R, src.G, src.B, 255};
  const uint32_t outA = sa + ((255 - sa) * da + 127) / 255;
  auto mix = [&](uint32_t d, uint32_t s) -> uint8_t {
    uint32_t m = s;
    switch (blend) {
      case BlendKind::Multiply: m = (d * s + 127) / 255; break;
      case BlendKind::Screen: m = 255 - ((255 - s) * (255 - d) + 127) / 255; break;
      case BlendKind::Add: m = std::min<uint32_t>(d + s, 255); break;
      case BlendKind::Normal: break;
    }
    // The three weights are source alone, both overlapping, and destination alone; together they
    // come to about 255 * outA. Because outA is rounded, the quotient can pass 255: white over
    // white with sa 2 and da 64 gives 257, which would wrap to 1 without the clamp.
    const uint32_t v = (s * sa * (255 - da) + m * sa * da + d * da * (255 - sa) + 127 * outA) / (255 * outA);
    return uint8_t(std::min<uint32_t>(255, v));
  };
  return Color{mix(dst.R, src.R), mix(dst.G, src.G), mix(dst.B, src.B), uint8_t(outA)};
}

Color blendPixel(Color dst, Color src, uint8_t opacity, std::string_view blend) {
  return blendFast(dst, src, opacity, blendOf(blend));
}

namespace {
// The value of a cel at a canvas point, decoded in its channel's mode.
Color pixelOfCel(const state& s, const Cel& c, int64_t x, int64_t y) {
  auto img = s.Images.find(c.Image);
  // Images are addressed from the cel's own corner, hence the subtraction. A cel whose image is
  // not in the state reads as 0.
  const uint32_t v = img == s.Images.end() ? 0 : img->second->at(x - c.X, y - c.Y);
  return decodeValue(v, channelModeOf(s, c.Channel), s.Palette);
}
const Cel* pixelFindCel(const state& s, const ID& id) {
  for (const Cel& c : s.Cels)
    if (c.Id == id) return &c;
  return nullptr;
}
}  // namespace

// Reads the working state, so it sees what this edit has already written.
errs::Result<Color> Edit::Pixel(const ID& cel, int64_t x, int64_t y) const {
  VORN_ART_OPEN();
  const size_t i = p_->celIndex(cel);
  if (i == SIZE_MAX) return std::unexpected(artError("art: missing cel"));
  return pixelOfCel(*p_->work, p_->work->Cels[i], x, y);
}

errs::Result<Color> Document::Pixel(const ID& cel, int64_t x, int64_t y) const {
  auto sh = take();
  if (!sh) return std::unexpected(sh.error());
  const Cel* c = pixelFindCel(*sh->current, cel);
  if (!c) return std::unexpected(artError("art: missing cel"));
  return pixelOfCel(*sh->current, *c, x, y);
}

// An empty cel ID is allowed and samples the value 0 in the channel's mode, which is what a spot
// without a cel holds.
errs::Result<Paint> Document::SamplePaint(const ID& cel, std::string_view channel, int64_t x, int64_t y) const {
  auto sh = take();
  if (!sh) return std::unexpected(sh.error());
  const state& s = *sh->current;
  if (!validChannel(channel) || x < 0 || y < 0 || x >= s.Canvas.Width || y >= s.Canvas.Height)
    return std::unexpected(artError("art: sample is outside the canvas or channel"));
  const ColorMode mode = channelModeOf(s, channel);
  uint32_t v = 0;
  if (!cel.empty()) {
    const Cel* c = pixelFindCel(s, cel);
    if (!c || c->Channel != channel) return std::unexpected(artError("art: missing cel in the selected channel"));
    auto img = s.Images.find(c->Image);
    v = img == s.Images.end() ? 0 : img->second->at(x - c->X, y - c->Y);
  }
  const Color col = decodeValue(v, mode, s.Palette);
  // The stored index is returned with the colour, because two swatches may share a colour and the
  // colour alone could not tell them apart.
  if (mode == ColorMode::Indexed) return Paint{.Color = col, .Index = int64_t(v), .UseIndex = true};
  return Paint{.Color = col, .Index = 0, .UseIndex = false};
}

// Resolves the cel for writing, checks the selection size, turns the paint into a stored value for
// the cel's channel, and leaves the change itself to write(). An error on the way returns before
// write() is reached.
errs::Status Edit::SetPixel(const ID& cel, int64_t x, int64_t y, const Selection* sel, bool erase, const Paint& p) {
  auto ci = p_->celForWrite(cel);
  if (!ci) return std::unexpected(ci.error());
  const state& s = *p_->work;
  if (sel && (sel->Width != s.Canvas.Width || sel->Height != s.Canvas.Height))
    return std::unexpected(artError("art: selection dimensions mismatch"));
  auto v = paintValue(channelModeOf(s, s.Cels[*ci].Channel), s.Palette, p);
  if (!v) return std::unexpected(v.error());
  return p_->write(*ci, x, y, *v, sel, erase);
}

}  // namespace vorn::art
