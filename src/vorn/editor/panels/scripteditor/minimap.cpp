// A code panel's minimap: painting the strips of the shown lines, the picture as a texture
// or as rectangles, the problem marks, the caret line, the view box and scrolling by it.
#include "vorn/editor/panels/scripteditor/minimap.hpp"

#include <algorithm>
#include <functional>
#include <string_view>

#include "vorn/editor/panels/scripteditor/analysis.hpp"
#include "vorn/render/texture/texture.hpp"
#include "vorn/ui/core/core.hpp"
#include "vorn/ui/draw/draw.hpp"
#include "vorn/ui/theme/theme.hpp"

namespace vorn::editor::panels::scripteditor {

namespace uic = vorn::ui::core;
using vorn::core::mathx::Color;

Minimap::~Minimap() {
  if (!mini_.tex.IsZero() && p_.host != nullptr && p_.host->d.Destroy) p_.host->d.Destroy(mini_.tex);
}

void Minimap::Reset() {
  mini_.ready = false;
  mini_.runKey = mini_.texKey = mark{};
}

gpu::Texture Minimap::ReleaseTexture() {
  const gpu::Texture t = mini_.tex;
  mini_.tex = {};
  return t;
}

code::minimap::Palette mapPalette(const ui::theme::Theme& th) {
  code::minimap::Palette pal{};
  const auto cols = codePalette(th.Code);
  auto byte = [](float linear) {
    const float v = std::clamp(vorn::core::mathx::LinearToSRGB(std::clamp(linear, 0.0f, 1.0f)) * 0.9f, 0.0f, 1.0f);
    return uint8_t(v * 255 + 0.5f);
  };
  for (size_t k = 0; k < pal.size(); ++k) pal[k] = {byte(cols[k].R), byte(cols[k].G), byte(cols[k].B), 230};
  return pal;
}

bool Minimap::paint(const ui::theme::Theme& th, int64_t from, int64_t n) {
  code::Doc* d = p_.Code();
  const int64_t lines = d->Lines();
  if (!mini_.ready) {
    mini_.lineHash.clear();
    mini_.rev = UINT64_MAX;
    mini_.ready = true;
  }
  // The palette is made again only when the theme turns dark or light; then every line
  // is painted again.
  if (mini_.palOK && mini_.dark != th.Dark) {
    mini_.palOK = false;
    mini_.lineHash.assign(mini_.lineHash.size(), 0);
    mini_.rev = UINT64_MAX;
  }
  if (!mini_.palOK) {
    mini_.pal = mapPalette(th);
    mini_.dark = th.Dark;
    mini_.palOK = true;
  }
  if (mini_.lineHash.size() != size_t(lines)) {
    mini_.lineHash.resize(size_t(lines), 0);
    mini_.px.resize(size_t(lines) * code::minimap::kStripBytes);
    mini_.rev = UINT64_MAX;
  }
  if (mini_.rev == d->Rev() && mini_.first == from && mini_.shown == n) return false;
  bool any = false;
  // Only the shown lines are painted, each again only when its bytes or start state
  // changed (checked once per text revision and view).
  for (int64_t i = from; i < from + n; ++i) {
    line_.clear();
    d->LineBytes(i, line_);
    // The library's string hash reads eight bytes at a time (this runs for every shown
    // line after each edit).
    const uint64_t h = std::hash<std::string_view>{}(line_) ^ ((d->LineState(i).V + 1ull) * 0x9E3779B97F4A7C15ull);
    const uint32_t key = uint32_t(h ^ (h >> 32)) | 1u;
    if (mini_.lineHash[size_t(i)] == key) continue;
    mini_.lineHash[size_t(i)] = key;
    mini_.painted.push_back(i);
    any = true;
    d->Highlight(line_, d->LineState(i), mini_.scratch);
    const size_t strip = code::minimap::kStripBytes;
    code::minimap::Paint(std::span(mini_.px).subspan(size_t(i) * strip, strip), line_, mini_.scratch, mini_.pal);
  }
  mini_.rev = d->Rev();
  mini_.first = from;
  mini_.shown = n;
  return any;
}

// The straight-alpha colour that a premultiplied sRGB pixel of the strip shows.
static Color scriptEditorMapColour(const uint8_t* q) {
  const float a = float(q[3]) / 255;
  auto ch = [a](uint8_t v) { return vorn::core::mathx::SRGBToLinear(float(v) / 255) / a; };
  return {ch(q[0]), ch(q[1]), ch(q[2]), a};
}

void Minimap::Draw(ui::core::Context& c, Rect r, int64_t firstVisible) {
  code::Doc* d = p_.Code();
  const int64_t n = d->Lines();
  const auto& th = c.Theme;
  const auto& ct = th.Code;
  const float h = r.H;
  // Two pixels a line. A picture taller than the strip scrolls along with the text, so
  // that its top and bottom meet the text's.
  const float maxScroll = std::max(0.0f, float(n + 1) * p_.lineH - h);
  const float u = 2 * float(n) > h && maxScroll > 0
                      ? (2 * float(n) - h) * std::clamp(p_.scrollY / maxScroll, 0.0f, 1.0f)
                      : 0.0f;
  // A press on the strip takes the mouse; while held, the line under it comes to the
  // middle of the text.
  const uint64_t id = uic::IDSeq(p_.fid, 700);
  if (c.Pressed(id, r)) c.CaptureMouse(id);
  if (c.Active() == id) {
    if (c.MouseDown(0))
      p_.scrollY = (c.Mouse().Y - r.Y + u) / 2 * p_.lineH - h / 2;
    else
      c.ReleaseMouse();
  }
  const bool hot = c.Hot() == id || c.Active() == id;
  if (hot) c.SetCursorShape(uic::CursorHand);
  c.Rect(r, ct.GutterBg);
  c.PushClip(r);
  // The lines the strip shows, painted and placed from the first of them.
  const int64_t from = std::clamp<int64_t>(int64_t(u / 2), 0, std::max<int64_t>(n - 1, 0));
  const int64_t shown = std::clamp<int64_t>(int64_t(h / 2) + 2, 0, n - from);
  const bool fresh = paint(th, from, shown);
  const float ox = r.X + 5, oy = r.Y + 2 * float(from) - u;
  const mark key{0, from, shown, nullptr};
  const Deps& dp = p_.host->d;
  bool drawn = false;
  if (dp.Upload && dp.Destroy) {
    if (fresh || !(mini_.texKey == key) || mini_.tex.IsZero()) {
      mini_.texKey = key;
      render::texture::Data img;
      img.Width = code::minimap::kColumns;
      img.Height = std::max<int64_t>(2 * shown, 1);
      img.Format = gpu::FormatSRGBA8;
      img.Premultiplied = true;
      // The buffer of the last upload is reused: a fresh one this large is mapped and
      // faulted in by the allocator every time.
      img.Pixels.swap(mini_.texPx);
      const size_t bytes = size_t(img.Width * img.Height * 4), strip = code::minimap::kStripBytes;
      // The last picture of the same shown lines needs only the lines painted since.
      const bool partial = !mini_.tex.IsZero() && mini_.texStart == from && mini_.texShown == shown &&
                           img.Pixels.size() == bytes && mini_.painted.size() < size_t(shown);
      if (partial) {
        for (const int64_t i : mini_.painted)
          if (i >= from && i < from + shown)
            std::copy_n(mini_.px.data() + size_t(i) * strip, strip, img.Pixels.data() + size_t(i - from) * strip);
      } else {
        img.Pixels.resize(bytes);
        std::fill(img.Pixels.begin() + ptrdiff_t(size_t(shown) * strip), img.Pixels.end(), uint8_t(0));
        if (shown > 0) std::copy_n(mini_.px.data() + size_t(from) * strip, size_t(shown) * strip, img.Pixels.data());
      }
      mini_.painted.clear();
      mini_.texStart = from;
      mini_.texShown = shown;
      if (!mini_.tex.IsZero()) dp.Destroy(mini_.tex);
      mini_.tex = {};
      if (auto t = dp.Upload(img)) {
        mini_.tex = *t;
        mini_.texW = img.Width;
        mini_.texH = img.Height;
      }
      img.Pixels.swap(mini_.texPx);
    }
    if (!mini_.tex.IsZero()) {
      c.List().Texture(render::texture::Whole(mini_.tex, mini_.texW, mini_.texH),
                       {ox, oy, float(code::minimap::kColumns), float(mini_.texH)}, Color{1, 1, 1, 1});
      drawn = true;
    }
  }
  if (!drawn) {
    mini_.painted.clear();
    // Each run of equal pixels a rectangle, its lower row in the darker half.
    if (fresh || !(mini_.runKey == key)) {
      mini_.runKey = key;
      mini_.runs.clear();
      for (int64_t i = from; i < from + shown; ++i) {
        const uint8_t* px = mini_.px.data() + size_t(i) * code::minimap::kStripBytes;
        const float y = 2 * float(i - from);
        for (int row = 0; row < 2; ++row) {
          const uint8_t* rp = px + row * code::minimap::kColumns * 4;
          int k = 0;
          while (k < code::minimap::kColumns) {
            const uint8_t* q = rp + 4 * k;
            if (q[3] == 0) {
              ++k;
              continue;
            }
            int e = k + 1;
            while (e < code::minimap::kColumns && std::equal(q, q + 4, rp + 4 * e)) ++e;
            mini_.runs.push_back({Rect{float(k), y + float(row), float(e - k), 1}, scriptEditorMapColour(q)});
            k = e;
          }
        }
      }
    }
    for (const auto& [rr, col] : mini_.runs) c.Rect({ox + rr.X, oy + rr.Y, rr.W, rr.H}, col);
  }
  // The problem lines: a band across the strip and a tick at its right edge.
  for (const auto& [ln, sev] : p_.analysis().Marks()) {
    const float y = r.Y + 2 * float(ln) - u;
    if (y + 3 < r.Y || y - 1 > r.Y + h) continue;
    const Color col = sev == 1 ? th.Warn : th.Error;
    c.Rect({r.X, y, r.W, 2}, {col.R, col.G, col.B, 0.35f});
    c.Rect({r.X + r.W - 3, y - 1, 3, 4}, col);
  }
  const int64_t caretLine = d->Line(std::clamp<int64_t>(p_.CaretOffset(), 0, d->Len()));
  c.Rect({r.X, r.Y + 2 * float(caretLine) - u, r.W, 1}, th.Accent);
  // The part of the text in view.
  const Rect view{r.X, r.Y + 2 * float(firstVisible) - u, r.W, 2 * float(p_.viewLines + 1)};
  Color vc = ct.MinimapView;
  if (hot) vc.A = 0.11f;
  c.Rect(view, vc);
  c.Outline(view, th.Border);
  c.PopClip();
}

}  // namespace vorn::editor::panels::scripteditor
