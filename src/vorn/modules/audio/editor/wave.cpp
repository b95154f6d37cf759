// The clip editor's waveform: the bound sound and its stale-capture guard, the peaks from
// the preview service, the peak bars with the loop region, its handles, the selection and
// the playhead, and on the document page the navigation row, the navigator strip and the
// selection label.
#include <algorithm>
#include <cmath>

#include "vorn/editor/core/context/editor.hpp"
#include "vorn/editor/core/preview/service.hpp"
#include "vorn/i18n/i18n.hpp"
#include "vorn/modules/audio/editor/parts.hpp"
#include "vorn/ui/core/core.hpp"

namespace vorn::modules::audio::editor {

namespace wd = vorn::ui::widgets;
using ui::widgets::Rect;

// ---- the bound sound ----------------------------------------------------------------------

void clipEdit::bindWaveSource(DocManager* docs, const std::shared_ptr<const Clip>& c) {
  // Takes a snapshot of what the waveform is showing and compares it with the previous one. A
  // difference means the frame numbers kept here belong to another sound, so the drag, loop edit,
  // view window and selection are all dropped. A null clip yields a snapshot with present unset,
  // which counts as a change too.
  audioWaveSource r;
  r.docs = docs;
  if (c) {
    r.id = c->ID;
    r.held = c;
    r.first = c->Data.empty() ? nullptr : c->Data.data();
    r.length = int64_t(c->Data.size());
    r.format = c->Format;
    r.rate = c->Rate;
    r.channels = c->Channels;
    r.frames = c->Frames;
    r.present = true;
  }
  // The first binding has nothing to compare with and so resets nothing.
  if (waveBound && !(r == waveSource)) {
    // This has to be read before the gesture fields are cleared below. It stays set across further
    // changes until cancelStaleWaveCapture sees the button released.
    waveBlocked = waveBlocked || drag >= 0 || selecting || navigating;
    drag = -1;
    loopSettings.reset();
    start = end = orig = 0;
    acc = 0;
    waveStart = waveEnd = navGrab = selectAnchor = selectEnd = 0;
    selecting = navigating = false;
  }
  waveSource = std::move(r);
  waveBound = true;
}

namespace {
// The wave widgets' identities under the clip's pushed identifier.
ui::core::ID waveSelectID(ui::core::Context& c) { return c.ID("wave-select"); }
ui::core::ID waveNavID(ui::core::Context& c) { return c.ID("wave-nav"); }
ui::core::ID waveLoopID(ui::core::Context& c, int k) {
  // The extra scope keeps the two handle numbers apart from other integer identifiers under the
  // same clip.
  c.PushID("loop");
  const ui::core::ID id = c.IDInt(k);
  c.PopID();
  return id;
}
}  // namespace

// Ends a gesture that began on the previous sound. While waveBlocked is set, drawWave and
// waveNavigator start no drags, so a button still held down cannot edit the new sound.
void clipEdit::cancelStaleWaveCapture(ui::core::Context& c) {
  if (!waveBlocked) return;
  const ui::core::ID a = c.Active();
  // The capture is released just when one of the four wave widgets holds it; another widget's drag
  // is left alone.
  if (a != 0 && (a == waveSelectID(c) || a == waveNavID(c) || a == waveLoopID(c, 0) || a == waveLoopID(c, 1)))
    c.ReleaseMouse();
  if (!c.MouseDown(0)) waveBlocked = false;
}

// Puts anchor and end in order, since the user may drag leftwards, and limits both to the clip.
// Anchor 900 and end 300 in a clip of 800 frames give {300, 800}; equal values mean no selection.
std::pair<int64_t, int64_t> clipEdit::selection(int64_t frames) const {
  const int64_t s = std::clamp(std::min(selectAnchor, selectEnd), int64_t(0), std::max(frames, int64_t(0)));
  const int64_t e = std::clamp(std::max(selectAnchor, selectEnd), int64_t(0), std::max(frames, int64_t(0)));
  return {s, e};
}

// ---- geometry -----------------------------------------------------------------------------

std::pair<int64_t, int64_t> normalizeWindow(int64_t start, int64_t end, int64_t frames) {
  if (frames <= 0) return {0, 0};
  // An unset window of {0, 0} fails start < end and so stands for the whole clip, as does one left
  // over that no longer fits.
  if (start < 0 || start >= end || end > frames) return {0, frames};
  return {start, end};
}

std::pair<int64_t, int64_t> adjustAudioWave(int64_t start, int64_t end, int64_t frames, int action) {
  if (frames < 1) return {0, 0};
  std::tie(start, end) = normalizeWindow(start, end, frames);
  // At least one frame, so that panning still moves a window one frame wide.
  const int64_t width = end - start, half = std::max(width / 2, int64_t(1));
  auto centred = [&](int64_t w) {
    // Keeps the middle of the window in place until an edge of the clip stops it. The clamp needs
    // w <= frames, which both zoom cases ensure.
    const int64_t s = std::clamp(start + width / 2 - w / 2, int64_t(0), frames - w);
    return std::pair{s, s + w};
  };
  switch (action) {
    case waveZoomIn:
      // Halves the window but stops at 512 frames, or at the clip length if shorter: 800 becomes
      // 512. The outer min keeps a window already narrower than that from growing.
      return centred(std::min(width, std::max(width / 2, std::min(frames, int64_t(512)))));
    case waveZoomOut:
      // Compares by subtraction so that doubling the width cannot overflow; when twice the width
      // would exceed the clip, the whole clip is shown.
      return centred(frames - width < width ? frames : 2 * width);
    case wavePanLeft: {
      // Moves by half a window or by what is left before the clip's start, keeping the width:
      // {100, 1100} becomes {0, 1000}.
      const int64_t s = start - std::min(half, start);
      return {s, s + width};
    }
    case wavePanRight: {
      const int64_t s = start + std::min(half, frames - end);
      return {s, s + width};
    }
    default:
      return {start, end};
  }
}

// Maps a pixel to a frame boundary in a..b, both ends included, so a drag to the right edge can
// select up to the end. With a window of 1000 to 2000 drawn 200 wide from x = 0, pixel 50 gives
// 1250. The kMaxExactFrame bound keeps the conversion to double exact.
std::pair<int64_t, bool> audioWaveFrame(int64_t a, int64_t b, float px, float x0, float w) {
  if (!(a >= 0 && a < b && b <= kMaxExactFrame) || !(w > 0) || !std::isfinite(px) || !std::isfinite(x0) ||
      !std::isfinite(w) || !std::isfinite(x0 + w))
    return {0, false};
  // A pointer outside the box sticks to the nearer edge, which lets a drag run past the waveform.
  if (px <= x0) return {a, true};
  if (px >= x0 + w) return {b, true};
  const double f = double(a) + std::round(double(px - x0) / double(w) * double(b - a));
  return {std::min(int64_t(f), b), true};
}

std::pair<bool, Rect> audioWaveSelectionRect(int64_t a, int64_t b, int64_t s, int64_t e, float x0, float y0, float w,
                                             float h) {
  if (!(a >= 0 && a < b && s >= 0 && s < e && w > 0 && h > 0) || !std::isfinite(x0) || !std::isfinite(y0) ||
      !std::isfinite(w) || !std::isfinite(h))
    return {false, {}};
  // Only the part of the selection inside the visible window is drawn; a selection wholly outside
  // it gives false.
  const int64_t s2 = std::max(s, a), e2 = std::min(e, b);
  if (s2 >= e2) return {false, {}};
  const double p = double(w) / double(b - a);
  const double left = std::clamp(double(x0) + double(s2 - a) * p, double(x0), double(x0 + w));
  // Using left as the lower bound keeps the width from going negative through rounding.
  const double right = std::clamp(double(x0) + double(e2 - a) * p, left, double(x0 + w));
  if (!(left < right)) return {false, {}};
  return {true, {float(left), y0, float(right - left), h}};
}

// Lays out bar j of n in the upper half for channel 0 and the lower half for channel 1. With h =
// 80 the centre lines lie 20 and 60 below y0, and a full peak reaches 17 either way, leaving a 3
// pixel margin.
std::pair<bool, Rect> stereoWaveRect(int64_t n, int64_t j, int channel, float x0, float y0, float w, float h,
                                     float peak) {
  if (!(w > 0 && h > 0) || n <= 0 || j < 0 || j >= n || (channel != 0 && channel != 1) || !std::isfinite(peak))
    return {false, {}};
  const float left = x0 + float(j) * w / float(n);
  // Bars are at least a pixel wide so that dense peaks leave no gaps, but the last ones are cut at
  // the right edge.
  const float bw = std::max(0.0f, std::min(std::max(w / float(n), 1.0f), x0 + w - left));
  const float q = h / 4;
  // Silence still draws a line one pixel high, unless the box is too low for it.
  const float half = std::min(std::max(std::max(q - 3, 0.0f) * std::clamp(peak, 0.0f, 1.0f), 0.5f), q);
  const float mid = y0 + (float(channel) + 0.5f) * h / 2;
  return {true, {left, mid - half, bw, 2 * half}};
}

// Divides by v.rate, so the caller has to make sure it is positive, as waveSelectionLabel does.
std::string formatWaveSelection(int64_t start, int64_t end, const clipView& v) {
  return i18n::Tr("i18n.audio.wave_selection", "Selected {frames} frames: {start} - {end} s",
                  {i18n::Int("frames", end - start), i18n::Real("start", double(start) / double(v.rate), 3),
                   i18n::Real("end", double(end) / double(v.rate), 3)});
}

// ---- peaks --------------------------------------------------------------------------------

namespace {
// The preview service as the four peak sources.
struct servicePeaks final : peakSource, stereoPeakSource, monoWindowPeakSource, stereoWindowPeakSource {
  // Not owned; editorPeaks sets it before handing the adapter out.
  vorn::editor::core::preview::Service* s = nullptr;
  peakAnswer Peaks(const AssetID& id, int64_t cols) override { return s->Peaks(id, cols); }
  peakAnswer StereoPeaks(const AssetID& id, int64_t cols) override { return s->StereoPeaks(id, cols); }
  peakAnswer MonoPeaksWindow(const AssetID& id, int64_t a, int64_t b, int64_t cols) override {
    return s->MonoPeaksWindow(id, a, b, cols);
  }
  peakAnswer StereoPeaksWindow(const AssetID& id, int64_t a, int64_t b, int64_t cols) override {
    return s->StereoPeaksWindow(id, a, b, cols);
  }
};

peakSources editorPeaks(EditorCtx& e) {
  peakSources ps;
  auto* t = e.Thumbs.get();
  if (t == nullptr) return ps;
  if (auto* svc = dynamic_cast<vorn::editor::core::preview::Service*>(t)) {
    // The returned pointers refer to this adapter, so it must outlive the call. Later calls on the
    // same thread point it at their own service, so the sources are meant for immediate use, not
    // for keeping.
    thread_local servicePeaks adapter;
    adapter.s = svc;
    return {&adapter, &adapter, &adapter, &adapter};
  }
  // Another thumbnail source may offer just some of the interfaces; those it lacks stay null and
  // clipPeaks picks a path without them.
  ps.mono = dynamic_cast<peakSource*>(t);
  ps.stereo = dynamic_cast<stereoPeakSource*>(t);
  ps.monoWindow = dynamic_cast<monoWindowPeakSource*>(t);
  ps.stereoWindow = dynamic_cast<stereoWindowPeakSource*>(t);
  return ps;
}
}  // namespace

peakAnswer plugin::peaks(EditorCtx& e, const AssetID& id) {
  const peakSources ps = peaksOf ? peaksOf(e) : editorPeaks(e);
  // Without a source the answer is empty but final, so that nothing goes on waiting for it.
  if (ps.mono == nullptr) return {{}, true};
  return ps.mono->Peaks(id, kWaveColumns);
}

// Fills the view with the most detailed peaks available. The document page tries a window matching
// the channel count, then stereo peaks of the whole clip, then mono ones; elsewhere the whole clip
// is used directly. What the view ends up showing decides whether drawWave allows selection and
// whether the navigation row appears.
void plugin::clipPeaks(EditorCtx& e, clipView& v, bool document) {
  const peakSources ps = peaksOf ? peaksOf(e) : editorPeaks(e);
  v.wholeSelect = v.windowed = false;
  v.peaks.clear();
  v.stereoPeaks.clear();
  v.windowStart = v.windowEnd = 0;
  auto whole = [&] {
    const auto [p, done] = ps.mono != nullptr ? ps.mono->Peaks(v.id, kWaveColumns) : peakAnswer{{}, true};
    v.peaks.assign(p.begin(), p.end());
    v.peaksDone = done;
  };
  // A window's answer: its peaks become the shown window; a final empty one falls back.
  auto windowed = [&](std::vector<float>& into, auto ask) {
    // The requested window comes from the editor's state, while the view's window is set only once
    // peaks for it arrive. An empty answer that is not final leaves the view without peaks, and
    // drawWave shows the reading text.
    const auto [a, b] = normalizeWindow(clip.waveStart, clip.waveEnd, v.frames);
    const auto [p, done] = ask(a, b);
    into.assign(p.begin(), p.end());
    v.peaksDone = done;
    if (!p.empty()) {
      v.windowStart = a;
      v.windowEnd = b;
      v.windowed = true;
    } else if (done) {
      whole();
    }
  };
  if (!document) {
    whole();
  } else if (v.channels == 1 && ps.monoWindow != nullptr) {
    windowed(v.peaks, [&](int64_t a, int64_t b) { return ps.monoWindow->MonoPeaksWindow(v.id, a, b, kWaveColumns); });
  } else if (v.channels == 2 && ps.stereoWindow != nullptr) {
    windowed(v.stereoPeaks,
             [&](int64_t a, int64_t b) { return ps.stereoWindow->StereoPeaksWindow(v.id, a, b, kWaveColumns); });
  } else if (v.channels == 2 && ps.stereo != nullptr) {
    const auto [p, done] = ps.stereo->StereoPeaks(v.id, kWaveColumns);
    v.stereoPeaks.assign(p.begin(), p.end());
    v.peaksDone = done;
    if (p.empty() && done) whole();
  } else {
    whole();
  }
  // Whole-clip peaks in v.peaks can carry a selection as well, because the normalized window then
  // spans all frames. Stereo peaks of the whole clip leave v.peaks empty and do not set this.
  if (document && !v.windowed && !v.peaks.empty() && v.frames > 0) v.wholeSelect = true;
}

// ---- the waveform -------------------------------------------------------------------------

void plugin::drawWave(EditorCtx& e, float height, clipView& v) {
  ui::core::Context& c = *e.UI;
  ui::core::Cursor& k = c.Cursor();
  const auto& th = c.Theme;
  const float x0 = k.X, y0 = k.Y, w = k.W, h = height > 0 ? height : k.RowH;
  // The cursor moves on before any drawing, so the early return further down leaves the layout
  // unchanged.
  k.Y += h + k.Space;
  const Rect box{x0, y0, w, h};
  v.box = box;
  c.Box(box, th.Radius.Button, th.Background, th.Border);
  const auto [a, b] = normalizeWindow(v.windowStart, v.windowEnd, v.frames);
  // Pixels per frame. The lower limit of one avoids dividing by zero for a clip without frames.
  const double p = double(w) / double(std::max(b - a, int64_t(1)));
  // A drag is recorded but its handle no longer holds the mouse, so the gesture has ended and the
  // loop is committed before its edges are read below.
  if (clip.drag == 0 || clip.drag == 1)
    if (c.Active() != waveLoopID(c, clip.drag)) commitLoop(e, v);
  // During a drag the pending edges are shown in place of those taken from the view.
  auto [ls, le] = clip.drag >= 0 ? std::pair{clip.start, clip.end} : loopOf(v);
  auto alpha = [](ui::theme::Color col, float al) {
    col.A = al;
    return col;
  };
  if (v.frames > 0 && std::max(ls, a) < std::min(le, b)) {
    const int64_t l = std::max(ls, a), r = std::min(le, b);
    c.Rect({x0 + float(double(l - a) * p), y0, float(double(r - l) * p), h}, alpha(th.Accent, 0.16f));
  }
  const bool selectable = v.windowed || v.wholeSelect;
  const auto [ss, se] = clip.selection(v.frames);
  auto [hasSel, selR] = selectable && ss < se ? audioWaveSelectionRect(a, b, ss, se, x0, y0, w, h)
                                               : std::pair<bool, Rect>{false, {}};
  // The fill goes under the peak bars; the selection's top and bottom lines are drawn after them
  // so they stay visible.
  if (hasSel) c.Rect(selR, alpha(th.Selection, 0.22f));

  // Peaks alternate left and right, so column j of channel ch is at 2 * j + ch. An odd count
  // cannot be paired and is not drawn as stereo.
  if (!v.stereoPeaks.empty() && v.stereoPeaks.size() % 2 == 0) {
    const int64_t n = int64_t(v.stereoPeaks.size() / 2);
    for (int ch = 0; ch < 2; ++ch) {
      for (int64_t j = 0; j < n; ++j)
        if (auto [ok, r] = stereoWaveRect(n, j, ch, x0, y0, w, h, v.stereoPeaks[size_t(2 * j + ch)]); ok)
          c.Rect(r, th.Accent);
      const float tw = std::min(w - 3, 14.0f);
      if (tw > 0) {
        const float th2 = std::min(th.RowHeight, h / 2);
        const Rect tag{x0 + 3, y0 + (float(ch) + 0.5f) * h / 2 - th2 / 2, tw, th2};
        c.Rect(tag, th.Background);
        c.TextIn(ch == 0 ? "L" : "R", ui::core::AlignLeft, tag, th.Text);
      }
    }
  } else if (!v.peaks.empty()) {
    const float n = float(v.peaks.size()), mid = y0 + h / 2;
    for (size_t i = 0; i < v.peaks.size(); ++i) {
      const float half = std::max(std::min(v.peaks[i], 1.0f) * (h / 2 - 3), 0.5f);
      c.Rect({x0 + float(i) * w / n, mid - half, std::max(w / n, 1.0f), 2 * half}, th.AccentDim);
    }
  } else {
    c.TextIn(v.peaksDone ? tr("i18n.audio.no_waveform", "No waveform")
                         : tr("i18n.audio.reading_the_waveform", "Reading the waveform"),
             ui::core::AlignCenter, box, th.TextDim);
  }
  if (hasSel && selR.W > 0) {
    c.Rect({selR.X, selR.Y, selR.W, 1}, th.Selection);
    c.Rect({selR.X, selR.Y + selR.H - 1, selR.W, 1}, th.Selection);
  }
  if (v.frames < 1 || !(w > 0)) return;

  for (int hk = 0; hk < 2; ++hk) {
    const ui::core::ID hid = waveLoopID(c, hk);
    int64_t frame = hk == 0 ? ls : le;
    // A handle outside the window is skipped unless it is being held; it must still reach Drag
    // then, or moving it past the edge would end its gesture.
    if (!(frame >= a && frame <= b) && c.Active() != hid) continue;
    const float hx = x0 + float(double(frame - a) * p);
    if (!clip.waveBlocked) {
      const auto [dragged, delta] = c.Drag(hid, {hx - 5, y0, 10, h});
      if (dragged) {
        // The first movement records both edges, the grabbed edge's origin and a copy of the
        // settings, so the rest of the drag works from the state at its start.
        if (clip.drag != hk) {
          clip.drag = hk;
          clip.start = ls;
          clip.end = le;
          clip.acc = 0;
          clip.loopSettings = v.settings.Clone();
          clip.orig = hk == 0 ? ls : le;
        }
        clip.acc += delta.X;
        // The frame is worked out from the total movement, not step by step, so fractions are not
        // lost. At half a pixel per frame, three moves of 0.4 pixels add up to 1.2 and give 2
        // frames; truncating each would give none.
        const int64_t nf = clip.orig + int64_t(std::trunc(double(clip.acc) / p));
        // Each edge stops one frame short of the other, so the loop cannot become empty or turn
        // round.
        if (hk == 0)
          clip.start = std::clamp(nf, int64_t(0), clip.end - 1);
        else
          clip.end = std::clamp(nf, clip.start + 1, v.frames);
        // The second pass reads these, so the end handle is placed from the updated values.
        ls = clip.start;
        le = clip.end;
        frame = hk == 0 ? ls : le;
      }
    }
    if (frame >= a && frame <= b) {
      const float fx = x0 + float(double(frame - a) * p);
      const ui::theme::Color col = c.Active() == hid || c.Hot() == hid ? th.Accent : th.AccentDim;
      c.Rect({fx - 1, y0, 2, h}, col);
      c.Rect({fx - 5, y0, 10, 6}, col);
    }
  }

  if (selectable) {
    const ui::core::ID sid = waveSelectID(c);
    if (!clip.waveBlocked) {
      const auto [dragged, delta] = c.Drag(sid, box);
      (void)delta;
      if (dragged)
        if (auto [f, ok] = audioWaveFrame(a, b, c.Mouse().X, x0, w); ok) {
          // The anchor is set on the first dragged frame alone. This relies on selecting being
          // updated after the drag is handled, as is done below.
          if (!clip.selecting) clip.selectAnchor = f;
          clip.selectEnd = f;
        }
    }
    clip.selecting = c.Active() == sid;
  } else {
    clip.selecting = false;
  }

  if (v.playing && v.rate >= 1) {
    // The position is in seconds; the playhead is drawn only while it lies inside the visible
    // window.
    const double f = double(v.position) * double(v.rate);
    if (f >= double(a) && f <= double(b)) c.Rect({x0 + float((f - double(a)) * p), y0, 1, h}, th.Text);
  }
}

// ---- navigation ---------------------------------------------------------------------------

void plugin::waveNavigation(EditorCtx& e, clipView& v) {
  if (!v.windowed) return;
  ui::core::Context& c = *e.UI;
  ui::core::Cursor& k = c.Cursor();
  const Rect row = k.Next(k.RowH);
  // Four buttons with three gaps of 4 pixels share the row: a row 60 wide gives buttons of 12, and
  // wide rows stop at 28.
  const float bw = std::max(0.0f, std::min(28.0f, 0.25f * (row.W - 12)));
  struct navButton {
    std::string_view label, key, en;
  };
  // The index of a button is passed to adjustAudioWave as its action, so the order here must
  // follow the action values.
  static constexpr std::array<navButton, 4> buttons = {{
      {"<", "i18n.audio.wave_pan_left", "Pan waveform left"},
      {"-", "i18n.audio.wave_zoom_out", "Zoom waveform out"},
      {"+", "i18n.audio.wave_zoom_in", "Zoom waveform in"},
      {">", "i18n.audio.wave_pan_right", "Pan waveform right"},
  }};
  c.PushID("wave-buttons");
  for (size_t i = 0; i < buttons.size(); ++i) {
    const ui::core::ID id = c.IDInt(int64_t(i));
    // A click changes the requested window in clip; the view keeps its present peaks until
    // clipPeaks asks again.
    if (wd::ButtonRect(c, id, buttons[i].label, {row.X + float(i) * (bw + 4), row.Y, bw, row.H}))
      std::tie(clip.waveStart, clip.waveEnd) = adjustAudioWave(v.windowStart, v.windowEnd, v.frames, int(i));
    wd::TooltipAfter(c, id, tr(buttons[i].key, buttons[i].en), 0.5);
  }
  c.PopID();
  waveNavigator(c, v);
  if (v.rate >= 1)
    wd::LabelWrapped(c,
                     i18n::Tr("i18n.audio.wave_visible", "Visible: {start} - {end} s",
                              {i18n::Real("start", double(v.windowStart) / double(v.rate), 1),
                               i18n::Real("end", double(v.windowEnd) / double(v.rate), 1)}),
                     true);
}

// Draws the visible window as a thumb on a strip standing for the whole clip, and moves that
// window when dragged without changing its width.
void plugin::waveNavigator(ui::core::Context& c, clipView& v) {
  ui::core::Cursor& k = c.Cursor();
  const float x = k.X, W = k.W;
  if (v.frames < 1 || v.frames > kMaxExactFrame || !(W > 0) || !std::isfinite(W) || !std::isfinite(x)) {
    clip.navigating = false;
    return;
  }
  const auto& th = c.Theme;
  const Rect strip = k.Next(16);
  c.Box(strip, th.Radius.Button, th.Widget, th.Border);
  const auto [l, r] = normalizeWindow(v.windowStart, v.windowEnd, v.frames);
  const double trueL = double(x) + double(l) / double(v.frames) * double(W);
  const double trueW = double(r - l) / double(v.frames) * double(W);
  // The thumb is at least 3 pixels wide and centred on its true place. A window of 1000 frames out
  // of 1000000 on a 500 pixel strip would otherwise be half a pixel.
  const double drawnW = std::min(std::max(trueW, 3.0), double(W));
  const double left = std::clamp(trueL + trueW / 2 - drawnW / 2, double(x), double(x) + double(W) - drawnW);
  c.Box({float(left), strip.Y, float(drawnW), strip.H}, th.Radius.Button, th.AccentDim, th.Accent);
  const ui::core::ID nid = waveNavID(c);
  bool dragged = false;
  if (!clip.waveBlocked) dragged = c.Drag(nid, strip).first;
  if (dragged) {
    const float mx = c.Mouse().X;
    if (auto [f, ok] = audioWaveFrame(0, v.frames, mx, x, W); ok) {
      const int64_t span = r - l;
      if (!clip.navigating) {
        // A press beside the thumb centres the window on the pointer. A press on it keeps the
        // grabbed point under the pointer, so the window does not jump; the offset is limited to
        // the span because the drawn thumb may be wider than the real one.
        clip.navGrab = span / 2;
        if (double(mx) >= left && double(mx) <= left + drawnW) clip.navGrab = std::min(span, std::max(f - l, int64_t(0)));
      }
      // The start is limited so that the full span still fits in the clip.
      const int64_t s = std::min(std::max(f - clip.navGrab, int64_t(0)), v.frames - span);
      clip.waveStart = s;
      clip.waveEnd = s + span;
      clip.navigating = c.Active() == nid;
    } else if (c.Active() != nid) {
      clip.navigating = false;
    }
  } else {
    clip.navigating = false;
  }
  wd::TooltipAfter(c, nid, tr("i18n.audio.wave_navigator", "Drag to navigate the waveform; playback position is unchanged"),
                   0.5);
}

void plugin::waveSelectionLabel(ui::core::Context& c, const clipView& v) {
  const auto [s, e] = clip.selection(v.frames);
  // An empty selection has no label, and the rate test protects the divisions in
  // formatWaveSelection.
  if (v.frames < 1 || s >= e || v.rate <= 0) return;
  wd::LabelWrapped(c, formatWaveSelection(s, e, v), true);
}

}  // namespace vorn::modules::audio::editor
