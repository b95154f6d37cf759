/*
 * Turns the alpha bytes of one frame into rectangles in a single top-to-bottom scan. Each row is
 * cut into opaque runs, and a run either lengthens a rectangle that the row directly above was
 * feeding or opens a new one. Only the previous row's spans are remembered, so one row without a
 * matching span ends a rectangle for good.
 */
#include "vorn/asset/silhouette/silhouette.hpp"

namespace vorn::asset::silhouette {

namespace errs = vorn::core::errs;

errs::Result<Shape> Trace(std::span<const uint8_t> pixels, int64_t pageW, int64_t pageH, Rect f, int64_t canvasW,
                          int64_t canvasH, int64_t trimX, int64_t trimY) {
  // Dividing the byte count keeps pageW * pageH * 4 from overflowing, and the sign tests come
  // first so that the divisor is never zero.
  const bool pageOK = pageW > 0 && pageH > 0 && uint64_t(pixels.size()) / 4 / uint64_t(pageW) >= uint64_t(pageH);
  const bool frameOK = f.W >= 1 && f.W <= MaxFrameSide && f.H >= 1 && f.H <= MaxFrameSide && f.X >= 0 && f.Y >= 0 &&
                       f.X <= pageW - f.W && f.Y <= pageH - f.H;
  // Compared by subtraction: offsets from outside must not overflow.
  const bool trimOK = trimX >= 0 && trimY >= 0 && trimX <= canvasW - f.W && trimY <= canvasH - f.H;
  if (!pageOK || !frameOK || !trimOK)
    return std::unexpected(errs::Plain("invalid or oversize sprite shadow frame (maximum 512x512 stored pixels)"));
  struct span {
    int64_t start, end;
    size_t rect;
  };
  Shape s{canvasW, canvasH, {}};
  std::vector<span> prev, cur;
  for (int64_t row = 0; row < f.H; ++row) {
    cur.clear();
    const uint8_t* line = pixels.data() + ((f.Y + row) * pageW + f.X) * 4;
    for (int64_t x = 0; x < f.W;) {
      if (line[x * 4 + 3] < 128) {
        ++x;
        continue;
      }
      const int64_t start = x;
      while (x < f.W && line[x * 4 + 3] >= 128) ++x;
      // The size of Parts serves as the mark for "no match". Spans within a row are disjoint, so
      // at most one span of the row above can replace it.
      size_t rect = s.Parts.size();
      for (const span& p : prev)
        if (p.start == start && p.end == x) rect = p.rect;
      if (rect == s.Parts.size()) {
        if (s.Parts.size() == MaxParts)
          return std::unexpected(errs::Plain("sprite silhouette exceeds shadow geometry budget"));
        s.Parts.push_back(Rect{trimX + start, trimY + row, x - start, 1});
      } else {
        ++s.Parts[rect].H;
      }
      cur.push_back(span{start, x, rect});
    }
    std::swap(prev, cur);
  }
  return s;
}

}  // namespace vorn::asset::silhouette
