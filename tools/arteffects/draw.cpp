/*
 * Draws an effect template as an eight-frame animation of 32×32 pixels and returns the encoded
 * document. Build creates the document, opens one edit on it and gives each frame a cel on two
 * layers, plus an emission cel for effects that glow. effectFrame then chooses the drawing by the
 * template's id and paints through pens that share that edit. The first step to fail ends the work
 * and its error is returned. The finished edit becomes a change, which is applied before the
 * document is encoded.
 */
#include "tools/arteffects/draw.hpp"

#include <cmath>
#include <string>

#include <fmt/format.h>

#include "vorn/art/internal.hpp"
#include "vorn/core/digest/sha256.hpp"

namespace vorn::tools::arteffects {

namespace errs = vorn::core::errs;
using art::Point;

namespace {

// The values index effectPalette, so both lists must keep the same order and length.
enum effectInk : int { kTransparent, kShadow, kSmoke, kDust, kFlame, kAmber, kGlow, kWhite, kViolet, kBlue, kCyan };

std::vector<art::Swatch> effectPalette() {
  return {{{0, 0, 0, 0}, "Transparent"},     {{77, 49, 77, 255}, "Shadow"},  {{145, 106, 120, 255}, "Smoke"},
          {{221, 165, 115, 255}, "Dust"},   {{247, 93, 54, 255}, "Flame"},  {{255, 171, 66, 255}, "Amber"},
          {{255, 238, 151, 255}, "Glow"},   {{248, 255, 239, 255}, "White"}, {{91, 71, 173, 255}, "Violet"},
          {{68, 173, 212, 255}, "Blue"},    {{136, 246, 221, 255}, "Cyan"}};
}

// A false result means effectFrame gets a null glow pen, so the branch for that id must not use
// glow. The dust and smoke branches don't.
bool effectHasEmission(std::string_view id) { return id != "dust" && id != "smoke"; }
// The first three effects stand on the ground, so their pivot sits near the foot of the picture.
// The others are drawn around the centre.
Point effectPivot(std::string_view id) {
  return id == "dust" || id == "smoke" || id == "fire" ? Point{16, 27} : Point{16, 16};
}

// Drawing on one cel with the palette's inks.
struct effectPen {
  // The pen only borrows the edit, which must outlive it.
  art::Edit& e;
  art::ID cel;
  std::vector<art::Swatch> palette;
  art::Brush brush(int ink, int64_t size) const {
    art::Brush b;
    b.Paint.Color = palette[size_t(ink)].Color;
    b.Size = size;
    b.Round = true;
    return b;
  }
  // A radius below 0.5 becomes a single pixel. Otherwise the ellipse fills a box with rounded
  // corners, and halves round away from zero: centre 16 with radius 1.5 gives 15 to 18, not a box
  // centred on 16.
  errs::Status disc(double cx, double cy, double r, int ink) {
    if (r < 0.5) return e.SetPixel(cel, int64_t(std::lround(cx)), int64_t(std::lround(cy)), nullptr, false, brush(ink, 1).Paint);
    const Point a{int64_t(std::lround(cx - r)), int64_t(std::lround(cy - r))};
    const Point b{int64_t(std::lround(cx + r)), int64_t(std::lround(cy + r))};
    return e.Shape(cel, "ellipse", a, b, brush(ink, 1), nullptr, true);
  }
  errs::Status ring(double cx, double cy, double r, int ink, int64_t width) {
    const Point a{int64_t(std::lround(cx - r)), int64_t(std::lround(cy - r))};
    const Point b{int64_t(std::lround(cx + r)), int64_t(std::lround(cy + r))};
    return e.Shape(cel, "ellipse", a, b, brush(ink, width), nullptr, false);
  }
  errs::Status line(double x0, double y0, double x1, double y1, int ink, int64_t width) {
    return e.Shape(cel, "line", Point{int64_t(std::lround(x0)), int64_t(std::lround(y0))},
                   Point{int64_t(std::lround(x1)), int64_t(std::lround(y1))}, brush(ink, width), nullptr, false);
  }
  errs::Status polygon(const std::vector<Point>& pts, int ink) { return e.Polygon(cel, pts, nullptr, true, brush(ink, 1)); }
};

// Leaves the enclosing function on the first failed step, so it fits only in functions that can
// return the status.
#define VORN_EFFECT_TRY(expr)                 \
  do {                                        \
    if (auto ok_ = (expr); !ok_) return ok_; \
  } while (0)

// One frame of a template: the silhouette, the highlights and (when it has them) the
// glowing parts for the emission channel. t runs from 0 to 1 over the eight frames.
errs::Status effectFrame(std::string_view id, int i, effectPen& sil, effectPen& hi, effectPen* glow) {
  // i runs from 0 to 7. The divisor is a double because integer division would give 0 until the
  // last frame.
  const double t = i / 7.0;
  // Rises from 0 to about 0.97 in frames 3 and 4 and falls back to about 0, so shapes sized by it
  // swell and shrink.
  const double pulse = std::sin(t * 3.14159265358979);
  if (id == "dust") {
    for (int k = 0; k < 3; ++k) {
      // The outer puffs drift from 3 to 9 pixels off centre while all three rise by 4. The middle
      // one sits 2 higher.
      const double x = 16 + (k - 1) * (3 + 6 * t), y = 27 - 4 * t - (k == 1 ? 2 : 0), r = 1.5 + 3 * pulse;
      // The shadow lies one row lower and is drawn first, so the dust covers all but its lower
      // rim.
      VORN_EFFECT_TRY(sil.disc(x, y + 1, r, kShadow));
      VORN_EFFECT_TRY(sil.disc(x, y, r * 0.9, kDust));
      VORN_EFFECT_TRY(hi.disc(x - r * 0.3, y - r * 0.3, r * 0.35, kSmoke));
    }
    return {};
  }
  if (id == "smoke") {
    const double y = 27 - 14 * t, r = 3 + 7 * t;
    VORN_EFFECT_TRY(sil.disc(16, y + 1, r, kShadow));
    // The frame number is used directly as an angle in radians, which sways the puff by up to 2
    // pixels.
    VORN_EFFECT_TRY(sil.disc(16 + 2 * std::sin(i), y, r * 0.85, kSmoke));
    VORN_EFFECT_TRY(hi.disc(14, y - r * 0.4, r * 0.3 * (1 - t) + 0.5, kDust));
    return {};
  }
  if (id == "spark") {
    const double len = 2 + 12 * pulse;
    for (int k = 0; k < 8; ++k) {
      // The eight rays are 45 degrees apart, and adding t turns the star by one radian over the
      // animation.
      const double a = k * 3.14159265358979 / 4 + t;
      const double l = k % 2 ? len * 0.6 : len;
      VORN_EFFECT_TRY(sil.line(16, 16, 16 + l * std::cos(a), 16 + l * std::sin(a), kAmber, 2));
      VORN_EFFECT_TRY(hi.line(16, 16, 16 + l * 0.6 * std::cos(a), 16 + l * 0.6 * std::sin(a), kGlow, 1));
      VORN_EFFECT_TRY(glow->line(16, 16, 16 + l * 0.5 * std::cos(a), 16 + l * 0.5 * std::sin(a), kWhite, 1));
    }
    VORN_EFFECT_TRY(hi.disc(16, 16, 1 + pulse, kWhite));
    return {};
  }
  if (id == "explosion") {
    // The radius grows 2, 4.2, 6.4 and so on. The cap takes effect at frame 6, where 15.2 becomes
    // 14, and keeps the blast inside the canvas.
    const double r = std::min(14.0, 2 + 2.2 * i);
    // The fireball fills frames 0 to 5, the smoke ring joins at 3 and the inner shadow ring at 5.
    // Frames 6 and 7 show rings alone and leave the emission cel undrawn.
    if (i < 6) {
      VORN_EFFECT_TRY(sil.disc(16, 16, r, kFlame));
      VORN_EFFECT_TRY(sil.disc(16, 16, r * 0.65, kAmber));
      VORN_EFFECT_TRY(hi.disc(16, 16, r * 0.35 * (1 - t) + 0.5, kGlow));
      VORN_EFFECT_TRY(glow->disc(16, 16, r * 0.3 * (1 - t) + 0.5, kWhite));
    }
    if (i >= 3) VORN_EFFECT_TRY(sil.ring(16, 16, r, kSmoke, 2));
    if (i >= 5) VORN_EFFECT_TRY(hi.ring(16, 16, r - 2, kShadow, 1));
    return {};
  }
  if (id == "fire") {
    // Gives 1, 2, -1, -2 and repeats, moving the flame's tip sideways while its base stays put.
    const int64_t sway = (i % 4 < 2 ? 1 : -1) * (i % 2 + 1);
    const std::vector<Point> outer{{9, 28}, {23, 28}, {21, 20}, {16 + sway, 13 - i % 3}, {11, 20}};
    const std::vector<Point> inner{{12, 28}, {20, 28}, {18, 22}, {16 + sway, 17 - i % 2}, {14, 22}};
    VORN_EFFECT_TRY(sil.polygon(outer, kFlame));
    VORN_EFFECT_TRY(sil.polygon(inner, kAmber));
    VORN_EFFECT_TRY(hi.disc(16, 25, 2 + (i % 2), kGlow));
    VORN_EFFECT_TRY(glow->disc(16, 25, 1.5 + (i % 2), kAmber));
    return {};
  }
  if (id == "hit-flash") {
    // Reaches 14.6 in the last frame, so the ring's box runs from 1 to 31 and still fits the
    // canvas.
    const double r = 2 + 1.8 * i;
    VORN_EFFECT_TRY(sil.ring(16, 16, r, kWhite, 2));
    if (i < 4)
      for (int k = 0; k < 4; ++k) {
        const double a = k * 3.14159265358979 / 2 + 0.4;
        VORN_EFFECT_TRY(hi.line(16, 16, 16 + (r + 3) * std::cos(a), 16 + (r + 3) * std::sin(a), kGlow, 1));
      }
    VORN_EFFECT_TRY(glow->ring(16, 16, r, kWhite, 1));
    return {};
  }
  if (id == "magic-projectile") {
    const double r = 4 + pulse;
    // Three shrinking echoes trail to the left, at x 12, 8 and 4 with a half, a third and a
    // quarter of the radius. Odd frames shift them one pixel further.
    for (int k = 1; k <= 3; ++k) VORN_EFFECT_TRY(sil.disc(16 - 4.0 * k - (i % 2), 16, r / (k + 1), kViolet));
    VORN_EFFECT_TRY(sil.disc(16, 16, r, kViolet));
    VORN_EFFECT_TRY(sil.disc(16, 16, r * 0.6, kBlue));
    VORN_EFFECT_TRY(hi.disc(17, 15, r * 0.3, kCyan));
    VORN_EFFECT_TRY(glow->disc(16, 16, r * 0.4, kCyan));
    return {};
  }
  // trail
  const double wave = 2 * std::sin(t * 6.28318530717959);
  // An id that matched no branch above also ends up here. The left end swings through one full
  // wave while the right end stays at (29, 16).
  VORN_EFFECT_TRY(sil.line(3, 16 + wave, 29, 16, kBlue, 3));
  VORN_EFFECT_TRY(hi.line(8 + 8 * t, 16 + wave * 0.5, 29, 16, kWhite, 1));
  VORN_EFFECT_TRY(glow->line(10 + 10 * t, 16, 29, 16, kCyan, 1));
  return {};
}

}  // namespace

errs::Result<std::vector<uint8_t>> Build(const art::EffectTemplate& tpl) {
  const std::string& id = tpl.ID;
  auto doc = art::New(32, 32, "rgba", {});
  if (!doc) return std::unexpected(doc.error());
  // A fixed document identity, so the archive is the same every time it is made.
  const core::digest::Sum256 sum = core::digest::Of("vorn effect template " + id);
  std::string docID;
  // Sixteen digest bytes make 32 hex digits. The id is part of the hashed text, so templates with
  // different ids get different identities.
  for (size_t i = 0; i < 16; ++i) docID += fmt::format("{:02x}", sum[i]);
  (*doc)->setIdentity(docID);
  auto ed = (*doc)->Begin(1, "Effect template");
  if (!ed) return std::unexpected(ed.error());
  art::Edit& e = **ed;
  // Cancels the open edit before passing the error on, so it is for failures between Begin and the
  // Cancel further down.
  auto fail = [&](errs::Error err) {
    e.Cancel();
    return std::unexpected(std::move(err));
  };
  auto info = e.GetInfo();
  // The layer the new document already has is renamed, so only the highlights need adding.
  art::Layer sil = info->Layers[0];
  sil.Name = "Silhouette";
  if (auto ok = e.SetLayer(sil); !ok) return fail(ok.error());
  auto highlights = e.AddLayer("Highlights", "raster", "");
  if (!highlights) return fail(highlights.error());
  if (auto ok = e.ReplacePalette(effectPalette(), false); !ok) return fail(ok.error());
  art::ID frame = info->Frames[0].Id;
  const art::ID first = frame;
  for (int i = 0; i < 8; ++i) {
    // The document already has its first frame, so only seven are added. frame moves on each time
    // and ends as the last one, which the tag below needs.
    if (i > 0) {
      auto f = e.AddFrame(frame, 100);
      if (!f) return fail(f.error());
      frame = *f;
    }
    auto silCel = e.EnsureCel(sil.Id, frame, "albedo");
    // If the first cel failed, its error is copied here, so the one check below covers both and
    // neither is dereferenced after a failure.
    auto hiCel = silCel ? e.EnsureCel(*highlights, frame, "albedo") : silCel;
    if (!hiCel) return fail(hiCel.error());
    effectPen s{e, *silCel, effectPalette()}, h{e, *hiCel, effectPalette()};
    std::optional<effectPen> g;
    if (effectHasEmission(id)) {
      // The glow shares the Highlights layer but goes into a separate channel.
      auto glowCel = e.EnsureCel(*highlights, frame, "emission");
      if (!glowCel) return fail(glowCel.error());
      g.emplace(effectPen{e, *glowCel, effectPalette()});
    }
    if (auto ok = effectFrame(id, i, s, h, g ? &*g : nullptr); !ok) return fail(ok.error());
  }
  if (auto ok = e.SetTag(art::Tag{.Id = {}, .Name = id, .From = first, .To = frame, .Direction = "forward"}); !ok)
    return fail(ok.error());
  if (auto ok = e.SetSlice(art::Slice{.Id = {}, .Name = "pivot", .Frame = {}, .Rect = {{0, 0}, {32, 32}},
                                      .Pivot = effectPivot(id)});
      !ok)
    return fail(ok.error());
  // Properties have no edit of their own: the generator sets its one property directly.
  e.internal().work->Properties["vorn.effectTemplate"] = id;
  // The property was written straight into the working copy, past the edit's own methods, so this
  // call is made by hand.
  e.internal().structuralChange();
  auto ch = e.Prepare();
  if (!ch) return fail(ch.error());
  // The change is already in hand, so the edit can end here. A failure from Apply is returned
  // directly, since fail would cancel the edit a second time.
  e.Cancel();
  if (auto ok = (*ch)->Apply(); !ok) return std::unexpected(ok.error());
  return (*doc)->Encode();
}

}  // namespace vorn::tools::arteffects
