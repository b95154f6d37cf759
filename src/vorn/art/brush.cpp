// The brush engine: brush validation and the gesture that stamps a stroke's points.
#include <cstring>

#include "vorn/art/internal.hpp"

namespace vorn::art {

namespace errs = vorn::core::errs;

namespace {
// Turns a series of canvas points into pixel writes on one cel. Edit::Stroke checks the brush,
// resolves its two paints and builds the footprint once; Gesture::Point then joins each new point
// to the last with a line and hands the new steps to add, which picks smudge or stamp. Stamp keeps
// hit counts, painted flags and original values in 16 by 16 blocks that live as long as the
// gesture, so a plain brush paints a point once however often the path crosses it. The path itself
// is carried from call to call in last and pathLen.
constexpr uint8_t kBrushBayer[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};

// Blends by alpha weight, so a transparent pixel adds no colour of its own. With k = 128, opaque
// blue dragged over opaque red gives weights 128 and 127, D = 65025 and the colour (127, 0, 128,
// 255); a clear pixel dragged over red gives D = 32385, which keeps red and lowers alpha to 127.
Color brushMixSmudge(Color d, Color s, uint32_t k) {
  const uint32_t wd = 255 - k, ws = k;
  const uint32_t D = uint32_t(d.A) * wd + uint32_t(s.A) * ws;
  if (D == 0) return d;
  auto ch = [&](uint32_t dc, uint32_t sc) {
    return uint8_t((dc * d.A * wd + sc * s.A * ws + D / 2) / D);
  };
  return Color{ch(d.R, s.R), ch(d.G, s.G), ch(d.B, s.B), uint8_t((D + 127) / 255)};
}
}  // namespace

// The mask of 3 repeats the table every four pixels in canvas coordinates, so neighbouring stamps
// line up. Levels run from 0 to 15.
uint8_t ditherLevel(int64_t x, int64_t y) { return kBrushBayer[y & 3][x & 3]; }

errs::Status validateBrush(const Brush& b) {
  const bool solid = b.Source.empty() || b.Source == "solid";
  if (b.Smudge && (!b.Erase || b.Pattern || b.Stamp || b.PixelPerfect || b.Dither != 0 || !solid))
    return std::unexpected(artError("art: smudge requires an eraser with a solid brush"));
  if (!solid && b.Source != "pattern" && b.Source != "stamp") return std::unexpected(artError("art: invalid brush source"));
  if ((b.Source == "stamp" || b.Source == "pattern") && !b.Pattern)
    return std::unexpected(artError("art: capture a brush from a selection first"));
  if (b.Size < 1 || b.Size > 128 || b.Dither < 0 || b.Dither > 16) return std::unexpected(artError("art: invalid brush"));
  // The sides are tested before the product, since a negative one would turn into a huge unsigned
  // number.
  if (b.Pattern && (b.Pattern->Width <= 0 || b.Pattern->Height <= 0 ||
                    b.Pattern->Pixels.size() != uint64_t(b.Pattern->Width) * uint64_t(b.Pattern->Height)))
    return std::unexpected(artError("art: invalid brush pattern"));
  return {};
}

errs::Status line(Point a, Point b, const std::function<errs::Status(Point)>& visit) {
  return lineEach(a, b, visit);
}

Gesture::Gesture(std::unique_ptr<impl> p) : p_(std::move(p)) {}
Gesture::~Gesture() = default;
Edit& Gesture::GetEdit() const { return *p_->edit; }
errs::Status Gesture::Point(art::Point p) { return p_->point(p); }

// Every check runs before the gesture is built. The gesture keeps sel and this edit as plain
// pointers, so both must outlive it.
errs::Result<std::unique_ptr<Gesture>> Edit::Stroke(const ID& cel, const Selection* sel, const Brush& brush) {
  auto ci = p_->celForWrite(cel);
  if (!ci) return std::unexpected(ci.error());
  if (auto ok = validateBrush(brush); !ok) return std::unexpected(ok.error());
  const state& s = *p_->work;
  if (sel && (sel->Width != s.Canvas.Width || sel->Height != s.Canvas.Height))
    return std::unexpected(artError("art: selection dimensions mismatch"));
  const ColorMode mode = channelModeOf(s, s.Cels[*ci].Channel);
  auto fg = paintValue(mode, s.Palette, brush.Paint);
  if (!fg) return std::unexpected(fg.error());
  auto bg = paintValue(mode, s.Palette, brush.Background);
  if (!bg) return std::unexpected(bg.error());
  auto g = std::make_unique<Gesture::impl>();
  g->edit = this;
  g->e = p_.get();
  g->celID = cel;
  g->cel = *ci;
  g->brush = brush;
  g->sel = sel;
  g->fg = *fg;
  g->bg = *bg;
  g->W = s.Canvas.Width;
  g->H = s.Canvas.Height;
  // Rounding up covers a partial last block: a canvas 20 wide needs (20 + 15) / 16 = 2 block
  // columns.
  g->bcols = (g->W + 15) / 16;
  g->blocks.resize(size_t(g->bcols * ((g->H + 15) / 16)));
  const int64_t S = brush.Size;
  int64_t cells = 0;
  for (int64_t i = 0; i < S; ++i) {
    // A round tip's row is one run of columns: the disc is convex.
    int64_t from = S, to = 0;
    for (int64_t j = 0; j < S; ++j) {
      // Distances from the tip's centre are doubled to stay whole for even sizes. At size 4 a
      // corner gives 9 + 9 = 18 > 16 and is dropped, leaving 12 cells; at size 3 it gives 8 <= 9
      // and stays.
      if (brush.Round && (2 * j - S + 1) * (2 * j - S + 1) + (2 * i - S + 1) * (2 * i - S + 1) > S * S) continue;
      from = std::min(from, j), to = j + 1;
    }
    if (from < to) g->foot.push_back(Gesture::impl::span{int32_t(i), int32_t(from), int32_t(to)}), cells += to - from;
  }
  g->pending.reserve(size_t(cells) * 4);
  return std::make_unique<Gesture>(std::move(g));
}

errs::Status Edit::Line(const ID& cel, Point a, Point b, const Selection* sel, const Brush& brush) {
  auto g = Stroke(cel, sel, brush);
  if (!g) return std::unexpected(g.error());
  if (auto ok = (*g)->Point(a); !ok) return ok;
  return (*g)->Point(b);
}

// The block starts zeroed, and nextVisit does not hand out 0, so a new block reads as unpainted
// and unvisited.
Gesture::impl::block& Gesture::impl::makeBlock(std::unique_ptr<block>& slot) {
  slot = std::make_unique<block>(block{});
  return *slot;
}

// A new number for each stamp makes the older marks stale without clearing them.
uint32_t Gesture::impl::nextVisit() {
  if (++visitGen == 0) {  // wrapped: forget every mark
    for (auto& b : blocks)
      if (b) std::fill(std::begin(b->visit), std::end(b->visit), 0u);
    visitGen = 1;
  }
  return visitGen;
}

// The cel is found again by its ID, because its index in the list may have changed since the last
// point.
errs::Status Gesture::impl::refresh() {
  cel = e->celIndex(celID);
  if (cel == SIZE_MAX) return std::unexpected(artError("art: missing cel"));
  return {};
}

uint32_t Gesture::impl::valueAt(int64_t x, int64_t y) {
  imageView& vw = e->viewOfCel(cel);
  const Cel& c = e->work->Cels[cel];
  const int64_t lx = x - c.X, ly = y - c.Y;
  if (lx < 0 || ly < 0 || lx >= vw.rec->Width || ly >= vw.rec->Height) return 0;
  return vw.get(lx, ly);
}

errs::Status Gesture::impl::point(art::Point p) {
  if (auto ok = e->open(); !ok) return ok;
  if (!coordOK(p)) return std::unexpected(ErrLimit());
  if (pathLen == 0) return add(p);
  if (p == last[1]) return {};
  bool first = true;
  // The line starts at the point already added, so its first step is dropped; adding it again
  // would put a duplicate into the path that the corner test looks at.
  return lineEach(last[1], p, [&](art::Point q) -> errs::Status {
    if (first) {
      first = false;
      return {};
    }
    return add(q);
  });
}

errs::Status Gesture::impl::add(art::Point p) {
  if (brush.Erase && brush.Smudge) {
    const art::Point prev = last[1];
    last[0] = last[1], last[1] = p, ++pathLen;
    if (pathLen == 1) return {};
    return smudge(prev, p);
  }
  if (brush.PixelPerfect && brush.Size == 1 && pathLen >= 2) {
    const art::Point A = last[0], B = last[1];
    // B is a corner when A and P touch diagonally and B is a direct neighbour of both. For (0, 0),
    // (1, 0), (1, 1) the middle point is taken back and the path becomes (0, 0), (1, 1).
    if (std::abs(A.X - p.X) == 1 && std::abs(A.Y - p.Y) == 1 && std::abs(A.X - B.X) + std::abs(A.Y - B.Y) == 1 &&
        std::abs(B.X - p.X) + std::abs(B.Y - p.Y) == 1) {
      if (auto ok = stamp(B, -1); !ok) return ok;
      // B leaves the path: A is last again, and P follows it.
      last[1] = A;
      --pathLen;
    }
  }
  last[0] = last[1], last[1] = p, ++pathLen;
  return stamp(p, +1);
}

errs::Status Gesture::impl::stamp(art::Point q0, int dir) {
  const int64_t S = brush.Size, half = S / 2;
  art::Point centres[4] = {q0};
  int nc = 1;
  // Mirroring maps x to W - 1 - x. At 10 by 10, point (2, 3) also gives (7, 3), and the vertical
  // pass then reflects both to (2, 6) and (7, 6).
  if (brush.MirrorX) centres[nc++] = art::Point{W - 1 - q0.X, q0.Y};
  if (brush.MirrorY)
    for (int i = 0, n = nc; i < n; ++i) centres[nc++] = art::Point{centres[i].X, H - 1 - centres[i].Y};
  if (auto ok = refresh(); !ok) return ok;
  const uint32_t gen = nextVisit();
  const Clipboard* pat = brush.Pattern.get();
  const bool stampPattern = brush.Stamp && pat;
  // Strengths 0 and 255 take the full erase path; the values between fade alpha.
  const bool partial = brush.Erase && brush.EraseStrength >= 1 && brush.EraseStrength <= 254;
  const std::vector<Swatch>& palette = e->work->Palette;
  // One footprint cell at canvas point (qx, qy) in block b, after the visit test.
  auto paint = [&](int64_t qx, int64_t qy, block& b, size_t k, size_t patIndex) -> errs::Status {
    if (dir < 0) {
      if (--b.hits[k] == 0) {
        b.painted[k] = 0;
        const Cel& cel_ = e->work->Cels[cel];
        return e->raw(cel_.Image, qx - cel_.X, qy - cel_.Y, b.originals[k]);
      }
      return {};
    }
    const int32_t hits = ++b.hits[k];
    b.painted[k] = 1;
    if (hits >= 2 && !brush.Stamp) return {};
    imageView& vw = e->viewOfCel(cel);
    const Cel& where = e->work->Cels[cel];
    const int64_t lx = qx - where.X, ly = qy - where.Y;
    const bool inside = lx >= 0 && ly >= 0 && lx < vw.rec->Width && ly < vw.rec->Height;
    // The original is saved on the first hit alone, so a partial erase works from the value the
    // pixel had before this gesture.
    if (hits == 1) b.originals[k] = inside ? vw.get(lx, ly) : 0;
    uint32_t v = fg;
    // A cell takes the foreground when its level is below Dither: 1 gives one cell in sixteen, 16
    // gives all of them. 0 turns dithering off.
    if (brush.Dither > 0 && ditherLevel(qx, qy) >= brush.Dither) v = bg;
    if (pat) {
      if (!stampPattern) patIndex = size_t((qy % pat->Height) * pat->Width + (qx % pat->Width));
      v = encodeValue(pat->Pixels[patIndex], vw.mode, palette);
    }
    if (partial) {
      if (vw.alphaLock) return {};
      const Color o = decodeValue(b.originals[k], vw.mode, palette);
      const Color faded{o.R, o.G, o.B, uint8_t((uint32_t(o.A) * (255u - brush.EraseStrength) + 127) / 255)};
      v = encodeValue(faded, vw.mode, palette);
      // Keep the raw value when the colour did not change; in an indexed cel two indices can share
      // one colour, and the encoder may pick the other.
      if (decodeValue(v, vw.mode, palette) == o) v = b.originals[k];
      return e->write(cel, qx, qy, v, sel, false);
    }
    // Inside the image and without an alpha lock the write rule is the store itself (the
    // point is on the canvas and in the selection already).
    if (inside && !vw.alphaLock) return e->store(vw, lx, ly, brush.Erase ? 0 : v);
    return e->write(cel, qx, qy, v, sel, brush.Erase);
  };
  // Cells of one footprint are distinct: the visit marks matter only where mirrored
  // footprints overlap. Hit counts past 1 matter only to the pixel-perfect rule, which
  // takes back one-pixel corners.
  const bool repaint = brush.Stamp;
  const bool counts = brush.PixelPerfect && brush.Size == 1;
  // A cell that one footprint painted is skipped by the next as painted, so only a stamp
  // (which repaints) and the pixel-perfect take-back (which counts down) need the marks.
  const bool marks = nc > 1 && (repaint || dir < 0);
  const bool skipRuns = dir > 0 && !repaint && !counts;
  for (int ci = 0; ci < nc; ++ci) {
    const art::Point c = centres[ci];
    for (const span& sp : foot) {
      const int64_t qy = c.Y + sp.row - half;
      if (qy < 0 || qy >= H) continue;
      int64_t x0 = c.X + sp.from - half, x1 = c.X + sp.to - half;
      if (!stampPattern) x0 = std::max<int64_t>(x0, 0), x1 = std::min(x1, W);
      block* b = nullptr;
      int64_t bx = -1;
      const size_t rowBase = size_t((qy & 15) * 16);
      for (int64_t qx = x0; qx < x1; ++qx) {
        size_t patIndex = 0;
        if (stampPattern) {
          // The pattern is centred on c: at width 2 and c.X = 5, columns 4 and 5 read pattern
          // columns 0 and 1. The footprint still limits what is drawn.
          const int64_t px = qx - c.X + pat->Width / 2, py = qy - c.Y + pat->Height / 2;
          if (px < 0 || py < 0 || px >= pat->Width || py >= pat->Height) continue;
          patIndex = size_t(py * pat->Width + px);
          if (pat->Pixels[patIndex].A == 0) continue;
          if (qx < 0 || qx >= W) continue;
        }
        if ((qx >> 4) != bx) {
          b = &blockAt(qx, qy), bx = qx >> 4;
          // A run of cells of this block's row that earlier stamps painted is passed over
          // whole: most of a moving stroke's footprint.
          if (skipRuns) {
            const int64_t end = std::min(x1, (bx + 1) * 16);
            const uint8_t* run = b->painted + rowBase + size_t(qx & 15);
            bool all = true;
            if (end - qx == 16) {  // a whole block row: two words of ones
              uint64_t lo, hi;
              std::memcpy(&lo, run, 8);
              std::memcpy(&hi, run + 8, 8);
              // Painted flags are 0 or 1, so both words hold 1 in each byte only when all sixteen
              // cells are painted.
              all = (lo & hi) == 0x0101010101010101ull;
            } else {
              for (int64_t i = 0; i < end - qx && all; ++i) all = run[i] != 0;
            }
            if (all) {
              qx = end - 1;
              continue;
            }
            // Else pass over the painted cells before the first unpainted one.
            int64_t i = 0;
            while (run[i]) ++i;
            // The scan stops inside the block, since the test above found an unpainted cell before
            // end, so b stays valid.
            qx += i;
          }
        }
        if (sel && !sel->Contains(qx, qy)) continue;
        const size_t k = rowBase + size_t(qx & 15);
        if (marks) {
          if (b->visit[k] == gen) continue;
          b->visit[k] = gen;
        }
        // The common case of a moving stroke: an earlier stamp painted the point.
        if (dir > 0 && !repaint && b->painted[k]) {
          if (counts) ++b->hits[k];
          continue;
        }
        if (auto ok = paint(qx, qy, *b, k, patIndex); !ok) return ok;
      }
    }
  }
  return {};
}

// Drags the pixels under the tip at F to the same cells of the tip at T. New values are collected
// in pending before any is written, because the two footprints can overlap and a cell written
// early would be read again as a source.
errs::Status Gesture::impl::smudge(art::Point F, art::Point T) {
  if (auto ok = refresh(); !ok) return ok;
  std::pair<art::Point, art::Point> moves[4] = {{F, T}};
  int nm = 1;
  if (brush.MirrorX) moves[nm++] = {art::Point{W - 1 - F.X, F.Y}, art::Point{W - 1 - T.X, T.Y}};
  if (brush.MirrorY)
    for (int i = 0, n = nm; i < n; ++i)
      moves[nm++] = {art::Point{moves[i].first.X, H - 1 - moves[i].first.Y},
                     art::Point{moves[i].second.X, H - 1 - moves[i].second.Y}};
  const uint32_t k = brush.EraseStrength == 0 ? 255 : brush.EraseStrength;
  const int64_t half = brush.Size / 2;
  const uint32_t gen = nextVisit();
  const std::vector<Swatch>& palette = e->work->Palette;
  const ColorMode mode = e->viewOfCel(cel).mode;
  pending.clear();
  for (int m = 0; m < nm; ++m) {
    const auto [from, to] = moves[m];
    for (const span& sp : foot)
      for (int64_t j = sp.from; j < sp.to; ++j) {
        const int64_t qx = to.X + j - half, qy = to.Y + sp.row - half;
        const int64_t rx = from.X + j - half, ry = from.Y + sp.row - half;
        // A cell is skipped unless both its source and its target lie on the canvas; the selection
        // is applied the same way.
        if (qx < 0 || qy < 0 || qx >= W || qy >= H || rx < 0 || ry < 0 || rx >= W || ry >= H) continue;
        if (sel && (!sel->Contains(rx, ry) || !sel->Contains(qx, qy))) continue;
        block& b = blockAt(qx, qy);
        const size_t kk = size_t((qy & 15) * 16 + (qx & 15));
        if (b.visit[kk] == gen) continue;
        b.visit[kk] = gen;
        const uint32_t u = valueAt(qx, qy);
        uint32_t v = valueAt(rx, ry);
        if (k < 255) {
          const Color cu = decodeValue(u, mode, palette);
          v = encodeValue(brushMixSmudge(cu, decodeValue(v, mode, palette), k), mode, palette);
          if (decodeValue(v, mode, palette) == cu) v = u;
        }
        pending.emplace_back(art::Point{qx, qy}, v);
      }
  }
  for (const auto& [q, v] : pending)
    if (auto ok = e->write(cel, q.X, q.Y, v, sel, false); !ok) return ok;
  return {};
}

}  // namespace vorn::art
