// The Profiler's top block: the tracer's frames as a strip of bars coloured by how long
// each frame was busy, the chosen frame's line, its zones as a flame view by depth, and
// the export of all held frames as a Chrome trace file.
#include <algorithm>
#include <cstdio>
#include <sstream>

#include "vorn/core/trace/trace.hpp"
#include "vorn/editor/core/context/types.hpp"
#include "vorn/editor/core/state/userfiles.hpp"
#include "vorn/editor/panels/profiler/profiler.hpp"
#include "vorn/i18n/i18n.hpp"
#include "vorn/ui/core/core.hpp"
#include "vorn/ui/widgets/widgets.hpp"

namespace vorn::editor::panels::profiler {

namespace widgets = vorn::ui::widgets;
namespace trace = vorn::core::trace;
using ui::core::Context;

namespace timeline_detail {

// Two decimals are kept, so 16666667 ns reads "16.67 ms".
std::string millis(int64_t ns) {
  char buf[48];
  std::snprintf(buf, sizeof buf, "%.2f ms", double(ns) / 1e6);
  return buf;
}

}  // namespace timeline_detail

namespace tld = timeline_detail;

// The drawing order matters: the Pause button and the strip can change back_, and the frame line
// and flame view below read it, so a click shows its frame in the same pass. back_ counts back
// from the newest frame and is non-zero only while paused_, since the button resets it and a click
// on the strip pauses.
void Timeline::Draw(Context& c, Rect r, const Deps& d) {
  const auto& th = c.Theme;
  trace::Tracer* t = d.Tracer;
  const std::string_view label =
      paused_ ? i18n::Lookup("editor.profiler.resume", "Resume") : i18n::Lookup("editor.profiler.pause", "Pause");
  // The buttons are as wide as their texts need in any language, never narrower than the
  // toolbar's grid.
  const float pauseW = std::max(80.0f, c.TextSize(label).X + 16);
  if (widgets::ButtonRect(c, c.ID("tl.pause"), label, {r.X, r.Y, pauseW, th.RowHeight})) {
    // The old pause state is the new tracing state: resuming (was true) switches the tracer on,
    // pausing (was false) switches it off.
    const bool was = paused_;
    paused_ = !paused_;
    back_ = 0;
    trace::SetEnabled(t, was);
  }
  const std::string_view exportText = i18n::Lookup("editor.profiler.export_trace", "Export Trace");
  if (widgets::ButtonRect(c, c.ID("tl.export"), exportText,
                          {r.X + pauseW + 6, r.Y, std::max(120.0f, c.TextSize(exportText).X + 16), th.RowHeight}))
    Export(d);
  const float sy = r.Y + th.RowHeight + th.Spacing;
  strip(c, t, {r.X, sy, r.W, 48}, d.Nav);
  const float f = sy + 48 + th.Spacing;
  const Rect area{r.X, f + th.RowHeight, r.W, std::max(0.0f, r.Y + r.H - (f + th.RowHeight))};
  // back_ needs this check although strip clamps it: with no frames, or less than 3 pixels of
  // width, strip returns before its clamp.
  const trace::Frame* shown = t != nullptr && back_ >= 0 && back_ < t->Frames() ? t->Frame(back_) : nullptr;
  if (shown == nullptr) {
    c.TextIn(i18n::Tr("editor.profiler.no_frames_yet", "No frames recorded yet"), ui::core::AlignCenter, area,
             th.TextDim);
    return;
  }
  std::string info = i18n::Tr("editor.profiler.frame_formatuint_dur", "Frame {formatuint}   {dur}",
                              {i18n::Str("formatuint", std::to_string(shown->Index)),
                               i18n::Str("dur", tld::millis(shown->Dur))});
  // One wait is named at most, and the idle wait wins when both are set.
  if (shown->IdleWaitNS > 0)
    info += i18n::Tr("editor.profiler.idle_wait_duration", "   idle wait {duration}",
                     {i18n::Str("duration", tld::millis(shown->IdleWaitNS))});
  else if (shown->PaceWaitNS > 0)
    info += i18n::Tr("editor.profiler.frame_wait_duration", "   frame limit wait {duration}",
                     {i18n::Str("duration", tld::millis(shown->PaceWaitNS))});
  if (shown->GC > 0) info += "   GC " + std::to_string(shown->GC);
  if (shown->Dropped > 0)
    info += i18n::Tr("editor.profiler.dropped_dropped", "   dropped {dropped}",
                     {i18n::Str("dropped", std::to_string(shown->Dropped))});
  if (shown->LastTick != 0)
    info += i18n::Tr("editor.profiler.ticks_formatuint_formatuint2", "   ticks {formatuint}\u2013{formatuint2}",
                     {i18n::Str("formatuint", std::to_string(shown->FirstTick)),
                      i18n::Str("formatuint2", std::to_string(shown->LastTick))});
  if (shown->FrameID != 0)
    info += i18n::Tr("editor.profiler.world_frame_formatuint", "   world frame {formatuint}",
                     {i18n::Str("formatuint", std::to_string(shown->FrameID))});
  c.TextIn(info, ui::core::AlignLeft, {r.X, f, r.W, th.RowHeight}, th.TextDim);
  flame(c, t, *shown, area);
}

void Timeline::strip(Context& c, trace::Tracer* t, Rect r, services::Navigation* nav) {
  const auto& th = c.Theme;
  c.Rect(r, th.PanelAlt);
  // A bar gets at least 3 pixels, so a width of 300 holds 100 frames. A null tracer counts as zero
  // frames, so t is not null past the return below.
  const int64_t cnt = std::min<int64_t>(int64_t(r.W / 3), t == nullptr ? 0 : t->Frames());
  if (cnt <= 0) return;
  // A narrower panel holds fewer bars, so a frame picked further back gives way to the oldest one
  // in view.
  back_ = std::min(back_, cnt - 1);
  const float pitch = r.W / float(cnt);
  const float bw = std::max(pitch - 1, 1.0f);
  for (int64_t i = 0; i < cnt; ++i) {
    const trace::Frame* fr = t->Frame(cnt - 1 - i);
    if (fr == nullptr) continue;
    // The height is the whole duration, waits included, and tops out at 33.3 ms: a 16.67 ms frame
    // fills 24 of 48 pixels.
    const float bh = float(std::min(double(fr->Dur) / 33333334.0, 1.0)) * r.H;
    // The colour judges work, not the frame limit wait: 20 ms with 5 ms of such wait is 15 ms busy
    // and stays Ok. Idle wait is not taken off; a frame that has one gets a limit four times as
    // long instead, Warn above 66.7 ms and Error above twice that.
    const int64_t busy = std::max<int64_t>(0, fr->Dur - std::max<int64_t>(0, fr->PaceWaitNS));
    const int64_t limit = fr->IdleWaitNS > 0 ? 66666668 : 16666667;
    Color col = busy > 2 * limit ? th.Error : busy > limit ? th.Warn : fr->IdleWaitNS > 0 ? th.TextDim : th.Ok;
    if (paused_ && cnt - 1 - i == back_) col = th.Accent;
    c.Rect({r.X + float(i) * pitch, r.Y + r.H - bh, bw, bh}, col);
  }
  c.Rect({r.X, r.Y + r.H - 16666667.0f * r.H / 33333334.0f, r.W, 1}, th.TextDim);
  if (c.MousePressed(0) && c.Hit(r)) {
    // Turns a slot counted from the left into a distance from the newest frame: with 100 bars of 3
    // pixels, a click 271.5 pixels in is slot 90 and gives back_ 9. The clamp keeps a click at the
    // right edge on the last bar.
    const int64_t slot = int64_t((c.Mouse().X - r.X) / pitch);
    back_ = cnt - std::min(cnt - 1, std::max<int64_t>(0, slot)) - 1;
    // Recording has to stop here, or new frames would shift what back_ points at.
    if (!paused_) {
      paused_ = true;
      t->SetEnabled(false);
    }
    const trace::Frame* picked = t->Frame(back_);
    if (picked != nullptr && picked->FrameID != 0 && nav != nullptr)
      nav->Open(core::context::Location{.Offset = -1, .Target = core::context::TargetEvents, .Frame = picked->FrameID});
  }
}

// Places an event by its share of the frame: Start gives the left edge, Dur the width and Depth
// the row, with rows 18 pixels apart and bars 17 high.
void Timeline::flame(Context& c, trace::Tracer* t, const trace::Frame& fr, Rect r) {
  const auto& th = c.Theme;
  const double D = double(fr.Dur);
  if (!(D > 0)) return;
  const uint64_t id = c.ID("tl.flame");
  (void)c.MouseOver(id, r);
  c.PushClip(r);
  // Holds the last pixel drawn per depth. An event of a pixel or less that begins inside that bar
  // is skipped: after a one-pixel bar at 10, one at 10.4 is dropped and one at 11.2 is drawn.
  std::array<float, trace::Tracer::kMaxDepth> edge;
  edge.fill(-1);
  const trace::Event* hovered = nullptr;
  const ui::core::Vec2 m = c.Mouse();
  for (const trace::Event& e : fr.Events) {
    const float top = r.Y + float(e.Depth) * 18;
    if (top > r.Y + r.H) continue;
    const float left = r.X + float(double(e.Start) / D) * r.W;
    const float width = std::max(float(double(e.Dur) / D) * r.W, 1.0f);
    float& last = edge[size_t(std::min<int>(e.Depth, trace::Tracer::kMaxDepth - 1))];
    if (width <= 1 && left < last + 1) continue;
    last = left + width - 1;
    c.Rect({left, top, width, 17}, th.Series[size_t(e.Zone % 8)]);
    if (width > 40) {
      c.PushClip({left, top, width, 17});
      c.Text(t->Name(e.Zone), left + 3, top + (17 - c.LineHeight()) / 2, th.Text);
      c.PopClip();
    }
    if (m.X >= left && m.X < left + width && m.Y >= top && m.Y < top + 17) hovered = &e;
  }
  c.PopClip();
  // A bar in the lowest row can reach past r, where it was clipped, so the mouse must be inside r
  // as well.
  if (hovered != nullptr && c.Hit(r)) {
    char pct[32];
    std::snprintf(pct, sizeof pct, "%.1f", double(hovered->Dur) / D * 100);
    widgets::TooltipAfter(c, id,
                          i18n::Tr("editor.profiler.zone_dur_pct_of_the", "{zone}\n{dur}   {pct}% of the frame",
                                   {i18n::Str("zone", t->Name(hovered->Zone)),
                                    i18n::Str("dur", tld::millis(hovered->Dur)), i18n::Str("pct", pct)}),
                          0.5);
  }
}

// Exports the whole held history, not just the picked frame, whether paused or running. Without a
// project folder or a place to report to it does nothing.
void Timeline::Export(const Deps& d) {
  if (d.Root.empty() || d.Notices == nullptr) return;
  const std::vector<trace::Frame> frames =
      d.Tracer == nullptr ? std::vector<trace::Frame>{} : d.Tracer->Snapshot(d.Tracer->Frames());
  // The trace is built in memory first, so a failure to serialise it leaves no file; the two error
  // texts tell that case from a failed save.
  std::ostringstream out;
  if (auto ok = trace::WriteChrome(out, d.Tracer, frames); !ok) {
    d.Notices->Notify(core::context::LevelError,
                      i18n::Note("editor.profiler.cannot_write_the_trace_error", "cannot write the trace: {error}",
                                 std::vector<i18n::Arg>{i18n::Str("error", ok.error().Text())}));
    return;
  }
  auto [path, saved] = core::state::WriteTrace(d.Root, out.str());
  if (!saved) {
    d.Notices->Notify(core::context::LevelError,
                      i18n::Note("editor.profiler.cannot_save_the_trace_error", "cannot save the trace: {error}",
                                 std::vector<i18n::Arg>{i18n::Str("error", saved.error().Text())}));
    return;
  }
  d.Notices->Notify(core::context::LevelInfo,
                    i18n::Note("editor.profiler.trace_saved_to_path_open",
                               "Trace saved to {path}, open it in https://ui.perfetto.dev",
                               std::vector<i18n::Arg>{i18n::Str("path", path)}));
}

}  // namespace vorn::editor::panels::profiler
