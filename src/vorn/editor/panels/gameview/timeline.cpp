// The rewind timeline bar of the Game panel.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "vorn/editor/panels/gameview/gameview.hpp"
#include "vorn/i18n/i18n.hpp"
#include "vorn/ui/core/core.hpp"
#include "vorn/ui/widgets/widgets.hpp"

namespace vorn::editor::panels::gameview {

namespace widgets = vorn::ui::widgets;
using Context = vorn::ui::core::Context;
using vorn::core::mathx::Color;

// For example, 1572864 bytes give "1.5 MB".
std::string MB(int64_t bytes) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1f MB", double(bytes) / 1048576.0);
  return buf;
}

// Drops a drag without seeking. The error text and the track's measurements stay as they were.
void TimelineBar::Reset() {
  bar_ = {};
  dragging_ = false;
  pending_ = -1;
  sought_ = -1;
  release_ = false;
}

// A drag holds the mouse even outside the bar, so that the panel does not take the input capture
// halfway through it.
bool TimelineBar::Holds(float x, float y) const {
  if (dragging_) return true;
  return bar_.W > 0 && x >= bar_.X && y >= bar_.Y && x < bar_.X + bar_.W && y < bar_.Y + bar_.H;
}

// Second half of the drag: Draw records the wanted frame in pending_, and this call acts on it in
// the next frame. While the button is down the frame is scrubbed to; after the release it is
// sought once and pending_ returns to -1, meaning none.
void TimelineBar::Apply() {
  if (pending_ < 0) return;
  const int64_t frame = pending_;
  if (release_) {
    release_ = false;
    pending_ = -1;
    // If the last scrub already asked for this frame, or an error is showing, the release sends
    // nothing more.
    if (frame != sought_ && seekErr_.empty())
      if (auto st = src_->Seek(frame); !st) seekErr_ = st.error().Text();
    sought_ = -1;
    return;
  }
  // A resting mouse does not repeat the same scrub, and after an error scrubbing stops until a new
  // press clears it.
  if (frame == sought_ || !seekErr_.empty()) return;
  // When the check below puts a backward move off, sought_ keeps its old value, so the release
  // still sees a different frame and seeks to it.
  const play::Timeline t = src_->Timeline();
  // Without keyframes going back rebuilds the world: that is done once, on release.
  if (!t.KeysOff.empty() && frame < t.Cursor) return;
  sought_ = frame;
  if (auto st = src_->Scrub(frame); !st) seekErr_ = st.error().Text();
}

void TimelineBar::idle(Context& c, Rect bar, const play::Timeline& t) {
  const auto& th = c.Theme;
  const Rect dot{bar.X + 10, bar.Y + bar.H / 2 - 4, 8, 8};
  c.Box(dot, 4, th.Widget, th.TextDim);
  const std::string msg =
      t.Why.empty() ? i18n::Tr("editor.gameview.recording_starts_with_the_first",
                               "Recording starts with the first frame \u00b7 press Play or Step")
                    : i18n::Tr("editor.gameview.history_cleared_why_press_play",
                               "History cleared: {why} \u00b7 press Play or Step to record again", {i18n::Str("why", t.Why)});
  std::string status = "tick " + std::to_string(src_->Ticks());
  if (!t.KeysOff.empty()) status = "keyframes off: " + t.KeysOff + " \u00b7 " + status;
  else if (t.Keys > 0) status = std::to_string(t.Keys) + " key, " + MB(t.KeyBytes) + " \u00b7 " + status;
  // The status takes at most 40 percent of the bar, 240 of 600, and the message is clipped to what
  // remains.
  const float S = std::min(c.TextSize(status).X + 12, 0.4f * bar.W);
  c.TextIn(status, ui::core::AlignRight, {bar.X + bar.W - S - 6, bar.Y, S, bar.H}, th.TextDisabled);
  const float mx = bar.X + 26;
  const float mw = std::max(0.0f, bar.X + bar.W - S - 6 - 8 - mx);
  c.PushClip({mx, bar.Y, mw, bar.H});
  c.TextIn(msg, ui::core::AlignLeft, {mx, bar.Y, mw, bar.H}, th.TextDim);
  c.PopClip();
}

// Draws the bar and takes the drag on it, leaving the seeking to Apply. A blocked reason or an
// empty recording replaces the track, and then no drag can start. When stopped with nothing
// blocked, it returns without setting bar_.
void TimelineBar::Draw(Context& c, float x, float y, float w, float h) {
  const play::Timeline t = src_->Timeline();
  const play::State st = src_->State();
  if (st == play::StateStopped && t.Blocked.empty()) return;
  const auto& th = c.Theme;
  const float bh = th.BarHeight;
  bar_ = {x + 6, y + h - bh - 6, std::max(0.0f, w - 12), bh};
  c.PushClip({x, y, w, h});
  c.Rect(bar_, th.PanelAlt);
  c.List().RectOutline(bar_, th.BarBorder, 1);
  if (!t.Blocked.empty()) {
    c.TextIn(t.Blocked, ui::core::AlignCenter, bar_, th.TextDim);
    c.PopClip();
    return;
  }
  if (t.Frames == 0) {
    idle(c, bar_, t);
    c.PopClip();
    return;
  }
  struct part {
    std::string text;
    Color col;
  };
  std::vector<part> parts;
  if (!seekErr_.empty()) {
    parts.push_back({seekErr_, th.Error});
  } else {
    parts.push_back({"tick " + std::to_string(t.Tick), th.Text});
    parts.push_back({"  " + std::to_string(t.Cursor) + " / " + std::to_string(t.Frames), th.TextDim});
    if (!t.Why.empty())
      parts.push_back({"  \u00b7 ended: " + t.Why, th.Warn});
    else if (!t.KeysOff.empty())
      parts.push_back({"  \u00b7 keyframes off: " + t.KeysOff + ", rewinding when released", th.TextDisabled});
    else if (t.Keys > 0)
      parts.push_back({"  \u00b7 " + std::to_string(t.Keys) + " keys, " + MB(t.KeyBytes), th.TextDisabled});
  }
  float sum = 0;
  for (const auto& p : parts) sum += c.TextSize(p.text).X;
  // The label gets at most 45 percent of the bar and the track the rest: a bar 600 wide with 184
  // of text gives L 200 and T 376. T stays at least 1 because the mouse position is divided by it.
  const float L = std::min(sum + 16, 0.45f * bar_.W);
  const float left = bar_.X + 10, top = bar_.Y + bar_.H / 2 - 3;
  const float T = std::max(1.0f, bar_.W - L - 24);
  trackX_ = left;
  trackW_ = T;
  c.Rect({left, top, T, 6}, th.Widget);
  const double F = double(std::max<int64_t>(t.Frames, 1));
  // Marks the part of the recording that can be reached: with 1000 frames, Floor 100, Usable 800
  // and a track 400 wide, it runs from 40 to 320.
  const float u0 = left + float(double(t.Floor) * T / F), u1 = left + float(double(t.Usable) * T / F);
  c.Rect({u0, top, std::max(0.0f, u1 - u0), 6}, th.AccentDim);
  // Reaches 4 units past both ends of the track, so the first and last frames are easier to hit;
  // the clamp below absorbs the excess.
  const Rect press{left - 4, bar_.Y, T + 8, bar_.H};
  const ui::core::ID id = c.ID("timeline");
  if (c.Pressed(id, press)) {
    dragging_ = true;
    seekErr_.clear();
    sought_ = -1;
    release_ = false;
  }
  int64_t frame = t.Beyond ? t.Frames : t.Cursor;
  if (dragging_) {
    const float px = c.Mouse().X;
    const double u = std::clamp(double(px - left) / double(T), 0.0, 1.0);
    // Rounds to the nearest frame, then keeps it between Floor and Usable: a quarter of the way
    // along 1000 frames is 250, which becomes 300 if Floor is 300.
    int64_t f = int64_t(0.5 + u * F);
    f = std::max(f, t.Floor);
    f = std::min(f, t.Usable);
    dragTo_ = f;
    pending_ = f;
    // Tests the button and not the pointer's position, so a release outside the bar ends the drag
    // as well. pending_ stays set for Apply.
    if (!c.MouseDown(0)) {
      dragging_ = false;
      release_ = true;
    }
  }
  // Until Apply has dealt with the release, the marker stays at the wanted frame and does not jump
  // back to the source's cursor.
  if (dragging_ || pending_ >= 0) frame = dragTo_;
  c.Rect({left + float(double(frame) * T / F) - 2, bar_.Y + 3, 4, bar_.H - 6}, th.Accent);
  const Rect label{left + T + 10, bar_.Y, L - 4, bar_.H};
  c.PushClip(label);
  float lx = label.X;
  const float ty = bar_.Y + (bar_.H - c.LineHeight()) / 2;
  for (const auto& p : parts) {
    c.Text(p.text, lx, ty, p.col);
    lx += c.TextSize(p.text).X;
  }
  c.PopClip();
  (void)c.MouseOver(id, press);
  std::string tip =
      i18n::Tr("editor.gameview.drag_to_rewind_the_game", "Drag to rewind the game; Ctrl+Left and Ctrl+Right step one frame");
  if (t.Keys > 0) {
    char ms[32];
    // The integer division drops the last three digits before scaling: a count of 1234567 becomes
    // 1234 and prints as 1.23.
    std::snprintf(ms, sizeof ms, "%.2f", double(t.KeyTime.count() / 1000) / 1000.0);
    tip += i18n::Tr("editor.gameview.keys_keyframes_keybytes_the_last",
                    "\n{keys} keyframes, {keybytes}; the last took {lastkey} and {formatfloat} ms",
                    {i18n::Str("keys", std::to_string(t.Keys)), i18n::Str("keybytes", MB(t.KeyBytes)),
                     i18n::Str("lastkey", MB(t.LastKey)), i18n::Str("formatfloat", ms)});
    tip += i18n::Tr("editor.gameview.a_key_every_formatuint_ticks", "\na key every {formatuint} ticks",
                    {i18n::Str("formatuint", std::to_string(t.KeyEvery))});
    if (t.Cached > 0)
      tip += i18n::Tr("editor.gameview.cached_cached_for_scrubbing_cachebytes", "; {cached} cached for scrubbing, {cachebytes}",
                      {i18n::Str("cached", std::to_string(t.Cached)), i18n::Str("cachebytes", MB(t.CacheBytes))});
  }
  if (!t.Why.empty()) tip += i18n::Tr("editor.gameview.history_ends_why", "\nHistory ends: {why}", {i18n::Str("why", t.Why)});
  widgets::TooltipAfter(c, id, tip, 0.5);
  c.PopClip();
}

}  // namespace vorn::editor::panels::gameview
