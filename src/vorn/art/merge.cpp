// Merge down: a layer folded into the one beneath it in its group, frame by frame and
// channel by channel, through the compositor of the two layers alone. The merged cels
// cover the canvas at (0,0), so cel content that lay outside the canvas is dropped.
#include "vorn/art/internal.hpp"

namespace vorn::art {

namespace errs = vorn::core::errs;

namespace {
// What one layer puts into a slot: an image, its position and its opacity. The default value, with
// an empty image, stands for a layer that has no cel there.
struct mergeSource {
  ID image;
  int64_t x = 0, y = 0;
  uint8_t opacity = 0;
  // Spelled out: a defaulted three-way comparison over a string needs the string's own,
  // which libc++ 14 lacks.
  friend bool operator==(const mergeSource&, const mergeSource&) = default;
  friend bool operator<(const mergeSource& a, const mergeSource& b) {
    if (a.image != b.image) return a.image < b.image;
    if (a.x != b.x) return a.x < b.x;
    if (a.y != b.y) return a.y < b.y;
    return a.opacity < b.opacity;
  }
};
// The key for reusing a merged image: frames whose two sources match in image, position and
// opacity composite to the same pixels and share one result. Layer opacity is left out because it
// does not vary by frame.
struct mergeIdentity {
  mergeSource lower, upper;
  std::string channel;
  friend bool operator<(const mergeIdentity& a, const mergeIdentity& b) {
    if (a.lower != b.lower) return a.lower < b.lower;
    if (a.upper != b.upper) return a.upper < b.upper;
    return a.channel < b.channel;
  }
};
mergeSource mergeSourceOf(const state& s, const ID& layer, const ID& frame, std::string_view channel) {
  for (const Cel& c : s.Cels)
    if (c.Layer == layer && c.Frame == frame && c.Channel == channel)
      return mergeSource{.image = c.Image, .x = c.X, .y = c.Y, .opacity = c.Opacity};
  return {};
}
}  // namespace

errs::Result<ID> Edit::MergeDown(const Context& ctx, const ID& layer) {
  VORN_ART_OPEN();
  state& s = *p_->work;
  const int64_t ui = layerIndex(s, layer);
  if (ui < 0) return std::unexpected(artError("art: missing layer"));
  // The nearest earlier layer with the same parent is the partner. For layers A, G (a group), B
  // (inside G) and C, merging C skips B and stops at G, which the kind check then refuses.
  int64_t li = -1;
  for (int64_t i = ui - 1; i >= 0; --i)
    if (s.Layers[size_t(i)].Parent == s.Layers[size_t(ui)].Parent) {
      li = i;
      break;
    }
  if (li < 0) return std::unexpected(artError("art: no layer below in the same group"));
  // Copied by value, because the layer list changes below and lower.Id is still needed after
  // DeleteLayer.
  const Layer upper = s.Layers[size_t(ui)], lower = s.Layers[size_t(li)];
  if (upper.Kind == "group" || upper.Kind != lower.Kind)
    return std::unexpected(artError("art: merge requires two raster or two reference layers"));
  if (p_->locked(upper.Id) || p_->locked(lower.Id)) return std::unexpected(ErrLocked());
  if (!upper.Visible || !lower.Visible) return std::unexpected(artError("art: show both layers before merging"));
  if (upper.Blend != "normal" || lower.Blend != "normal")
    return std::unexpected(artError("art: merge requires Normal blend to preserve the existing backdrop"));
  // Sources are read from this frozen copy, so cels rewritten for one slot cannot affect the
  // lookups for a later one.
  const std::shared_ptr<const state> source = cloneState(s);
  auto two = cloneState(s);
  // Bottom layer first. The parents are cleared because their group is not part of this two-layer
  // state.
  two->Layers = {lower, upper};
  for (Layer& l : two->Layers) l.Parent.clear();
  std::map<uint32_t, uint32_t> colorIndex;
  // Walked from the end so that the lowest index wins for a repeated color: with the same color at
  // 2 and 5, entry 5 is written first and then replaced by 2.
  for (size_t i = source->Palette.size(); i-- > 0;) colorIndex[packColor(source->Palette[i].Color)] = uint32_t(i);
  const ColorMode docMode = modeOf(s.Canvas.Mode);
  const int64_t W = s.Canvas.Width, H = s.Canvas.Height;
  std::map<mergeIdentity, ID> merged;
  Image scratch = Image::Make(W, H);
  for (const Frame& f : source->Frames)
    for (std::string_view channel : {"albedo", "normal", "height", "emission"}) {
      if (auto err = ctx.Err()) return std::unexpected(err);
      mergeIdentity id{.lower = mergeSourceOf(*source, lower.Id, f.Id, channel),
                       .upper = mergeSourceOf(*source, upper.Id, f.Id, channel),
                       .channel = std::string(channel)};
      // Neither layer has a cel here, so the slot stays without one.
      if (id.lower.image.empty() && id.upper.image.empty()) continue;
      auto seen = merged.find(id);
      ID image;
      if (seen != merged.end()) {
        image = seen->second;
      } else {
        const RenderOptions opt{.Channel = std::string(channel), .References = true, .Isolate = {}};
        if (auto ok = renderRegion(*two, f.Id, scratch, Rect{{0, 0}, {W, H}}, opt); !ok) return std::unexpected(ok.error());
        image = p_->doc->newID();
        s.Images[image] = std::make_shared<const pixels>(pixels{.Width = W, .Height = H, .Tiles = {}});
        // The bare subscript inserts an empty entry for the new image before the first store into
        // it.
        p_->owned[image];
        p_->changed();
        // Only albedo follows the document's mode; normal and emission stay RGBA even in an
        // indexed document.
        const ColorMode mode = channel == "albedo" ? docMode : channel == "height" ? ColorMode::Gray : ColorMode::RGBA;
        for (int64_t y = 0; y < H; ++y) {
          if (auto err = ctx.Err()) return std::unexpected(err);
          for (int64_t x = 0; x < W; ++x) {
            const uint8_t* p = scratch.At(x, y);
            const Color c{p[0], p[1], p[2], p[3]};
            uint32_t v = 0;
            if (mode == ColorMode::Indexed) {
              // Fully transparent pixels keep value 0. Any other color needs an exact palette
              // match, so a blend of two entries that gives a new color ends the merge with an
              // error instead of being rounded.
              if (c.A != 0) {
                auto it = colorIndex.find(packColor(c));
                if (it == colorIndex.end())
                  return std::unexpected(
                      artError("art: merged color is outside the indexed palette; convert to RGBA explicitly"));
                v = it->second;
              }
            } else {
              v = encodeValue(c, mode, source->Palette);
            }
            if (v == 0) continue;
            if (auto ok = p_->store(p_->viewOfImage(image), x, y, v); !ok) return std::unexpected(ok.error());
          }
        }
        merged.emplace(std::move(id), image);
      }
      auto cel = EnsureCel(lower.Id, f.Id, channel);
      if (!cel) return std::unexpected(cel.error());
      Cel& c = s.Cels[p_->celIndex(*cel)];
      // Position and opacity are already in the merged pixels, so the cel goes back to the origin
      // at full opacity.
      c.Image = image;
      c.X = 0;
      c.Y = 0;
      c.Opacity = 255;
      p_->changed();
    }
  // The layer's opacity is in the pixels too; leaving 128 here would apply it twice and show about
  // a quarter instead of a half.
  s.Layers[size_t(layerIndex(s, lower.Id))].Opacity = 255;
  p_->touch(Rect{{0, 0}, {W, H}});
  if (auto ok = DeleteLayer(upper.Id); !ok) return std::unexpected(ok.error());
  return lower.Id;
}

}  // namespace vorn::art
