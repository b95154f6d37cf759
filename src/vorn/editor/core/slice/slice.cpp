/*
 * Turns a sprite sheet into named frames in separate steps that share no state: decode the pixels,
 * cut rectangles by grid or by opaque islands, then plan a frame for each rectangle. Island
 * rectangles go through the row sort before they are returned, while grid cells are already
 * produced row by row. The order matters to planning, because a rectangle's index decides the name
 * it expects.
 */
#include "vorn/editor/core/slice/slice.hpp"

#include <algorithm>
#include <deque>
#include <fstream>
#include <iterator>
#include <map>
#include <set>

#include "vorn/core/ids/ids.hpp"
#include "vorn/render/texture/texture.hpp"
#include "vorn/vfs/file.hpp"

namespace vorn::editor::core::slice {

namespace errs = vorn::core::errs;

vorn::core::errs::Result<Sheet> Pixels(const std::string& path) {
  auto text = vfs::ReadRegular(path);
  if (!text) return std::unexpected(errs::Wrap("vfs.io", "cannot read the sheet", text.error()));
  const std::vector<uint8_t> bytes(text->begin(), text->end());
  auto img = render::texture::DecodePNG(bytes, gpu::FormatRGBA8);
  if (!img) return std::unexpected(errs::Wrap("asset.import_failed", "cannot decode the sheet", img.error()));
  return Sheet{std::move(img->Pixels), img->Width, img->Height};
}

std::vector<Rect> Grid(int64_t width, int64_t height, int64_t limit, int64_t cellW, int64_t cellH, int64_t offX,
                       int64_t offY, int64_t spaceX, int64_t spaceY) {
  std::vector<Rect> out;
  const int64_t stepX = cellW + spaceX, stepY = cellH + spaceY;
  // Both steps must be positive or the loops below would never advance: a cell of 16 with spacing
  // -16 gives step 0. Smaller negative spacing is allowed and makes cells overlap, as 16 with -8
  // steps by 8.
  if (cellW <= 0 || cellH <= 0 || stepX <= 0 || stepY <= 0) return out;
  // Only whole cells are cut. With width 64, cell 20, offset 2 and spacing 4, x takes 2 and 26;
  // the next, 50, would end at 70.
  for (int64_t y = offY; y + cellH <= height; y += stepY)
    for (int64_t x = offX; x + cellW <= width; x += stepX) {
      if (limit > 0 && int64_t(out.size()) >= limit) return out;
      out.push_back(Rect{x, y, cellW, cellH});
    }
  return out;
}

std::vector<Rect> Alpha(std::span<const uint8_t> pixels, int64_t width, int64_t height, uint8_t threshold) {
  std::vector<Rect> out;
  if (width <= 0 || height <= 0 || pixels.size() < size_t(width * height * 4)) return out;
  // The comparison is strict, so alpha equal to the threshold counts as transparent.
  auto solid = [&](int64_t i) { return pixels[size_t(i) * 4 + 3] > threshold; };
  std::vector<bool> seen(size_t(width * height), false);
  std::vector<int64_t> stack;
  for (int64_t start = 0; start < width * height; ++start) {
    if (seen[size_t(start)] || !solid(start)) continue;
    // The bounds start inverted, so the island's first pixel sets all four.
    int64_t minX = width, minY = height, maxX = -1, maxY = -1;
    seen[size_t(start)] = true;
    stack.push_back(start);
    while (!stack.empty()) {
      const int64_t i = stack.back();
      stack.pop_back();
      const int64_t x = i % width, y = i / width;
      minX = std::min(minX, x), maxX = std::max(maxX, x), minY = std::min(minY, y), maxY = std::max(maxY, y);
      for (int64_t dy = -1; dy <= 1; ++dy)
        for (int64_t dx = -1; dx <= 1; ++dx) {
          const int64_t nx = x + dx, ny = y + dy;
          if ((dx == 0 && dy == 0) || nx < 0 || ny < 0 || nx >= width || ny >= height) continue;
          const int64_t n = ny * width + nx;
          if (seen[size_t(n)] || !solid(n)) continue;
          // Marked when pushed, not when popped, so a pixel reached from several neighbours enters
          // the stack once.
          seen[size_t(n)] = true;
          stack.push_back(n);
        }
    }
    // Both ends are inclusive, hence the 1: columns 0 to 2 give width 3.
    out.push_back(Rect{minX, minY, maxX - minX + 1, maxY - minY + 1});
  }
  return detail::rows(std::move(out));
}

std::vector<Rect> detail::rows(std::vector<Rect> rects) {
  // Puts the topmost rectangle in front; the split below keeps this order in rest, so each later
  // anchor is the topmost one left.
  std::sort(rects.begin(), rects.end(), [](const Rect& a, const Rect& b) { return a.Y != b.Y ? a.Y < b.Y : a.X < b.X; });
  std::vector<Rect> out;
  out.reserve(rects.size());
  std::vector<Rect> rest;
  while (!rects.empty()) {
    const Rect anchor = rects.front();
    const size_t first = out.size();
    rest.clear();
    // An anchor at Y 0 with H 20 takes a top of 10 and leaves one of 25. Heights must be above
    // zero: the anchor then lies in its own band, and every pass shortens the list.
    for (const Rect& r : rects) (r.Y < anchor.Y + anchor.H ? out : rest).push_back(r);
    std::sort(out.begin() + std::ptrdiff_t(first), out.end(), [](const Rect& a, const Rect& b) { return a.X < b.X; });
    rects.swap(rest);
  }
  return out;
}

std::string Name(std::string_view base, int64_t index) {
  std::string n = std::to_string(index);
  // Negative indices stay unpadded, since the zeros would land before the minus sign.
  if (n.size() < 3 && index >= 0) n.insert(0, 3 - n.size(), '0');
  return std::string(base) + "_" + n;
}

std::vector<asset::SourceFrame> Plan(std::string_view base, std::span<const asset::SourceFrame> existing,
                                     std::span<const Rect> rects) {
  using Key = std::array<int64_t, 4>;
  // A queue per rectangle, so that identical rectangles each take a different existing frame. The
  // pointers refer into existing.
  std::map<Key, std::deque<const asset::SourceFrame*>> byRect;
  std::map<std::string, const asset::SourceFrame*, std::less<>> byName;
  for (const auto& f : existing) {
    byRect[f.Rect].push_back(&f);
    byName[f.Name] = &f;
  }
  std::set<std::string, std::less<>> used;
  std::vector<asset::SourceFrame> out(rects.size());
  std::vector<bool> filled(rects.size(), false);
  auto keyOf = [](const Rect& r) { return Key{r.X, r.Y, r.W, r.H}; };
  // Exact rectangles claim their frames before any name is considered, so a frame that stayed in
  // place keeps its identity even if its index shifted.
  for (size_t i = 0; i < rects.size(); ++i) {
    auto q = byRect.find(keyOf(rects[i]));
    if (q == byRect.end() || q->second.empty()) continue;
    out[i] = *q->second.front();
    q->second.pop_front();
    filled[i] = true;
    used.insert(out[i].Name);
  }
  for (size_t i = 0; i < rects.size(); ++i) {
    if (filled[i]) continue;
    const std::string name = Name(base, int64_t(i));
    auto f = byName.find(name);
    if (f == byName.end() || used.contains(name)) continue;
    out[i] = *f->second;
    // The copy brings the ID, pivot and other settings along; only the rectangle is replaced.
    out[i].Rect = keyOf(rects[i]);
    filled[i] = true;
    used.insert(name);
  }
  for (size_t i = 0; i < rects.size(); ++i) {
    if (filled[i]) continue;
    std::string name;
    // Counts up from the rectangle's own index to a name not yet used in this plan. If base_001 is
    // taken, index 1 gets base_002 and index 2 then moves on to base_003.
    for (int64_t k = int64_t(i);; ++k) {
      name = Name(base, k);
      if (!used.contains(name)) break;
    }
    out[i] = asset::SourceFrame{.Name = name, .ID = vorn::core::ids::NewAssetID(), .Rect = keyOf(rects[i])};
    used.insert(name);
  }
  return out;
}

}  // namespace vorn::editor::core::slice
