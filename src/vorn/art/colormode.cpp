// Colour modes and the palette edits that move indexed pixels with them. Only albedo
// images follow the canvas mode; the other surface channels are never touched here.
#include "vorn/art/internal.hpp"

namespace vorn::art {

namespace errs = vorn::core::errs;

errs::Status Edit::SetPaletteEntry(int64_t index, Color c, std::string name) {
  VORN_ART_OPEN();
  state& s = *p_->work;
  if (index < 0 || index >= int64_t(s.Palette.size())) return std::unexpected(artError("art: invalid palette index"));
  // Index zero is what blank indexed pixels hold, including those in tiles that were never stored,
  // so an opaque entry zero would fill every empty area.
  if (s.Canvas.Mode == "indexed" && index == 0 && c.A != 0)
    return std::unexpected(artError("art: entry zero must stay transparent"));
  s.Palette[size_t(index)] = Swatch{.Color = c, .Name = std::move(name)};
  p_->structuralChange();
  return {};
}

errs::Status Edit::ReorderPalette(std::span<const int64_t> order) {
  VORN_ART_OPEN();
  state& s = *p_->work;
  const size_t n = s.Palette.size();
  if (order.size() != n) return std::unexpected(artError("art: invalid palette permutation"));
  std::vector<uint32_t> newIndex(n, 0);
  std::vector<uint8_t> seen(n, 0);
  // Equal length, range and the seen check together prove a permutation. order[k] names the old
  // entry that lands in slot k, so newIndex is its inverse: order {0, 2, 3, 1} gives newIndex {0,
  // 3, 1, 2}, and a pixel of value 2 becomes 1.
  for (size_t k = 0; k < n; ++k) {
    const int64_t i = order[k];
    if (i < 0 || i >= int64_t(n) || seen[size_t(i)]) return std::unexpected(artError("art: invalid palette permutation"));
    seen[size_t(i)] = 1;
    newIndex[size_t(i)] = uint32_t(k);
  }
  std::vector<Swatch> next;
  for (int64_t i : order) next.push_back(s.Palette[size_t(i)]);
  // Outside indexed mode pixels don't refer to entries by number, so only the swatches move and
  // entry zero may move too.
  if (s.Canvas.Mode == "indexed") {
    if (order[0] != 0) return std::unexpected(artError("art: keep transparent entry at index zero"));
    if (auto ok = p_->mapPixels([&](uint32_t v) { return v < n ? newIndex[v] : v; }); !ok) return ok;
  }
  s.Palette = std::move(next);
  p_->structuralChange();
  return {};
}

// Unlike a reorder, the table may send several indices to one: {0, 1, 1} turns every 2 into 1. The
// palette itself keeps all its entries, and pixel values past its end stay as they are.
errs::Status Edit::RemapPalette(std::span<const int64_t> table) {
  VORN_ART_OPEN();
  state& s = *p_->work;
  if (s.Canvas.Mode != "indexed") return std::unexpected(artError("art: remap requires indexed mode"));
  const size_t n = s.Palette.size();
  if (table.size() != n || table[0] != 0) return std::unexpected(artError("art: invalid remap table"));
  for (int64_t t : table)
    if (t < 0 || t >= int64_t(n)) return std::unexpected(artError("art: invalid remap index"));
  if (auto ok = p_->mapPixels([&](uint32_t v) { return v < n ? uint32_t(table[v]) : v; }); !ok) return ok;
  p_->structuralChange();
  return {};
}

errs::Status Edit::ConvertMode(std::string_view mode) {
  VORN_ART_OPEN();
  if (mode != "rgba" && mode != "grayscale" && mode != "indexed") return std::unexpected(artError("art: invalid mode"));
  state& s = *p_->work;
  if (s.Canvas.Mode == mode) return {};
  if (mode == "indexed" && s.Palette[0].Color.A != 0)
    return std::unexpected(artError("art: indexed mode needs transparent entry zero"));
  const ColorMode from = modeOf(s.Canvas.Mode), to = modeOf(mode);
  // Pixels are decoded under the old mode and encoded under the new one, both captured before
  // Canvas.Mode changes. The palette is not altered by a conversion.
  const paletteTable pal(s.Palette);
  if (auto ok = p_->mapPixels([&](uint32_t v) { return encodeValue(pal.decode(v, from), to, s.Palette); }); !ok) return ok;
  s.Canvas.Mode = std::string(mode);
  p_->structuralChange();
  return {};
}

}  // namespace vorn::art
