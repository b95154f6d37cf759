// The waveform's time ruler, the click that seeks the playing preview, the seek request
// and the translation of the module's stale-source error.
#include <algorithm>
#include <cmath>

#include "vorn/editor/core/context/editor.hpp"
#include "vorn/i18n/i18n.hpp"
#include "vorn/modules/audio/editor/parts.hpp"
#include "vorn/ui/core/core.hpp"

namespace vorn::modules::audio::editor {

namespace wd = vorn::ui::widgets;
using ui::widgets::Rect;

// Picks a step of 1, 2, 5 or 10 times a power of ten seconds that puts ticks at least 72 pixels
// apart, and returns the tick count with it. Ten seconds at 48000 Hz over 600 pixels give m = 1.2,
// so the step is 2 and six ticks run from x = 0 to x = 600, 120 apart. Bad input gives a count of
// zero.
std::pair<int, double> audioRulerTicks(int64_t a, int64_t b, int64_t rate, double width,
                                       std::array<rulerTick, kMaxRulerTicks>& ticks) {
  if (!(a >= 0 && a < b && b <= kMaxExactFrame) || rate < 1 || !(width > 0) || !std::isfinite(width)) return {0, 0};
  const double span = double(b - a), r = double(rate);
  const double d = span / r;
  const double spacing = std::max(72.0, width / 30);
  // The 1 / r floor keeps the step from getting shorter than one frame at deep zoom.
  const double m = std::max(d * spacing / width, 1 / r);
  const double p = std::pow(10.0, std::floor(std::log10(m)));
  double step = 10 * p;
  for (double k : {1.0, 2.0, 5.0, 10.0})
    if (k * p >= m) {
      step = k * p;
      break;
    }
  // Index of the first multiple of step inside the window. Without the small allowance, a start
  // lying on a multiple could round up past it and lose its tick.
  const double t = std::ceil(double(a) / r / step - 1e-10);
  int n = 0;
  for (int j = 0; j < kMaxRulerTicks; ++j) {
    // Multiplying the index afresh keeps rounding errors from adding up along the ruler.
    const double u = (t + j) * step;
    const double v = r * u - double(a);
    if (v > span + 1e-4) break;
    if (v < -1e-4) continue;
    ticks[size_t(n++)] = {std::clamp(v / span, 0.0, 1.0) * width, u};
  }
  return {n, step};
}

std::string audioRulerLabel(double time, double step) {
  int dec = 0;
  // A step of 0.05 gives ceil(1.30) = 2 decimals, enough to tell neighbouring labels apart; steps
  // of a second or more get none.
  if (step < 1) dec = std::clamp(int(std::ceil(-std::log10(step) - 1e-10)), 0, 9);
  return i18n::Tr("i18n.audio.wave_time", "{time} s", {i18n::Real("time", time, dec)});
}

Rect drawAudioRuler(ui::core::Context& c, const clipView& v) {
  ui::core::Cursor& k = c.Cursor();
  const auto& th = c.Theme;
  const float rowH = th.RowHeight > 0 ? th.RowHeight : k.RowH;
  const float x = k.X, y = k.Y, W = k.W;
  k.Y += rowH + k.Space;
  const auto [a, b] = normalizeWindow(v.windowStart, v.windowEnd, v.frames);
  std::array<rulerTick, kMaxRulerTicks> ticks{};
  const auto [n, step] = audioRulerTicks(a, b, v.rate, double(W), ticks);
  if (n > 0 && rowH > 0) {
    c.Rect({x, y + rowH - 1, W, 1}, th.Separator);
    const float labelTop = y, labelH = std::max(rowH - 5, 0.0f);
    float lastRight = -1e30f;
    for (int i = 0; i < n; ++i) {
      const float mx = std::min(x + float(ticks[size_t(i)].x), x + W - 1);
      c.Rect({mx, y + rowH - 5, 1, 5}, th.TextDim);
      const std::string label = audioRulerLabel(ticks[size_t(i)].time, step);
      const float lw = c.TextSize(label).X;
      if (!(lw > 0) || lw > W) continue;
      const float lx = std::clamp(mx - lw / 2, x, x + W - lw);
      // Labels keep 4 pixels from the last one drawn. A skipped label leaves lastRight alone, so
      // it does not block its successor, and its tick mark stays.
      if (i > 0 && lastRight > -1e29f && lx < lastRight + 4) continue;
      c.Text(label, lx, labelTop + (labelH - c.LineHeight()) / 2, th.TextDim);
      lastRight = lx + lw;
    }
  }
  return {x, y, W, rowH};
}

void plugin::seekRuler(ui::core::Context& c, Module* m, Rect r, const clipView& v) {
  if (!v.playing || m == nullptr || v.frames <= 0) return;
  const ui::core::ID id = c.ID("ruler");
  if (c.Clicked(id, r)) {
    const auto [a, b] = normalizeWindow(v.windowStart, v.windowEnd, v.frames);
    // The right edge maps to b, which can equal v.frames, one past the last frame; the min below
    // turns that into a frame seekAudioPreview accepts.
    if (auto [f, ok] = audioWaveFrame(a, b, c.Mouse().X, r.X, r.W); ok)
      if (auto st = seekAudioPreview(m, std::min(v.frames - 1, f), v); !st) notify(st.error());
  }
  wd::TooltipAfter(c, id, tr("i18n.audio.seek_tooltip", "Click to seek the playing preview"), 0.5);
}

namespace {
errs::Error seekStale() {
  return errs::Plain(tr("i18n.audio.seek_stale", "The preview source is different or cannot be verified."));
}
errs::Error seekRange() {
  return errs::Plain(tr("i18n.audio.seek_range", "The requested preview position is outside the playable range."));
}
}  // namespace

errs::Status plugin::seekAudioPreview(Module* m, int64_t frame, const clipView& v) {
  if (m == nullptr || !v.playing || !v.clip) return std::unexpected(seekStale());
  if (frame < 0 || frame >= v.frames || v.rate <= 0) return std::unexpected(seekRange());
  errs::Status st;
  if (auto [limit, rate, memory] = m->PreviewMemorySeekRange(); memory) {
    // The memory preview has its own rate and limit, so the clip frame is converted first; the
    // stream request takes the clip frame as it is.
    const auto [g, ok] = audioResampledFrame(frame, v.rate, rate);
    if (!ok || g >= std::min(limit, kMaxExactFrame + 1)) return std::unexpected(seekRange());
    st = m->RequestPreviewMemorySeek(v.clip, g);
  } else {
    st = m->RequestPreviewStreamSeek(v.clip, frame);
  }
  if (!st) return std::unexpected(localizeAudioSeekError(st.error()));
  return {};
}

// Converts a frame between rates, rounding to the nearest with halves upwards: frame 100 from
// 44100 to 48000 is 108.84, handed back as 109.
std::pair<int64_t, bool> audioResampledFrame(int64_t f, int64_t from, int64_t to) {
  if (f < 0 || f > kMaxExactFrame || from <= 0 || to <= 0) return {0, false};
  // f × to reaches 2^53 × 2^63: beyond 64 bits, so the product and the quotient are taken
  // in 128 bits and only a result that fits is handed back.
  const __int128 num = __int128(f) * __int128(to);
  __int128 q = num / from;
  const __int128 rem = num % from;
  if (q > kMaxExactFrame) return {0, false};
  if (rem * 2 >= __int128(from)) ++q;
  if (q > kMaxExactFrame) return {0, false};
  return {int64_t(q), true};
}

errs::Error localizeAudioSeekError(const errs::Error& err) {
  // Looks through the whole wrap chain, because the stale-source error may arrive wrapped in
  // others; an error without that text goes back unchanged.
  for (errs::Error e = err; e; e = e.Unwrap())
    if (e.Text() == kStalePreviewSource) return seekStale();
  return err;
}

}  // namespace vorn::modules::audio::editor
