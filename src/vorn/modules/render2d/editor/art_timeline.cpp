// The pixel-art panel's animation timeline: transport (play, onion skin, stepping), the
// paged frame buttons, the frame edits (add, duplicate, link, unlink, delete) and the
// frame's duration field.
#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "vorn/art/batch.hpp"
#include "vorn/art/session.hpp"
#include "vorn/editor/core/artedit/artedit.hpp"
#include "vorn/i18n/i18n.hpp"
#include "vorn/modules/render2d/editor/art_state.hpp"
#include "vorn/ui/core/core.hpp"
#include "vorn/ui/draw/draw.hpp"
#include "vorn/ui/widgets/widgets.hpp"

namespace vorn::modules::render2d::editor {

namespace wd = vorn::ui::widgets;

// A duration typed into the timeline: a decimal integer after optional blanks and a sign
// (trailing text ignored), saturated rather than overflowing; refused when there is no
// number, and out-of-range values are left for the model to refuse with its message.
errs::Result<int64_t> artParseDuration(std::string_view text) {
  // The index moves forward through blanks, sign and digits and does not back up, so " -12ms"
  // gives -12.
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  // A digit must follow the sign directly, so "-", "+ 5" and an empty text are all refused.
  if (i >= text.size() || text[i] < '0' || text[i] > '9')
    return std::unexpected(errs::Plain("expected integer"));
  int64_t v = 0;
  // The bound leaves room for one more digit of up to 9 without overflow. Once v has reached
  // INT64_MAX the test stays true, so further digits keep it there.
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
    v = v > (INT64_MAX - 9) / 10 ? INT64_MAX : v * 10 + (text[i] - '0');
  // Negation cannot overflow, since v is at most INT64_MAX and its negative is representable.
  return negative ? -v : v;
}

// Moves the selection by step frames, stopping at either end instead of wrapping. The document
// must have at least one frame, or the clamp has no valid range.
void artPanel::stepArtFrame(int step) {
  art::Session& s = *model->Session;
  const art::Info info = s.Document->GetInfo();
  // A selected frame that is not in the list counts as the first one.
  int64_t at = 0;
  for (size_t i = 0; i < info.Frames.size(); ++i)
    if (info.Frames[i].Id == s.Frame) at = int64_t(i);
  const int64_t next = std::clamp<int64_t>(at + step, 0, int64_t(info.Frames.size()) - 1);
  // Stepping by hand ends playback, just as clicking a frame button does.
  view->playing = false;
  report(s.Select("", info.Frames[size_t(next)].Id, ""));
  view->refresh = true;
}

// Draws one transport button and returns whether it was clicked. A non-null toggled makes it a
// switch that this function flips itself; the stepping buttons pass null and act on the return
// value.
bool artTimelineTransport(ui::core::Context& c, std::string_view key, std::string_view icon, std::string_view label,
                          std::string_view tip, ui::core::Rect r, bool* toggled) {
  const auto& th = c.Theme;
  const auto id = c.ID(key);
  const bool clicked = c.Clicked(id, r);
  // The flip comes before the fill is chosen, so the new state is coloured in the same frame as
  // the click.
  if (clicked && toggled != nullptr) *toggled = !*toggled;
  const auto fill = toggled != nullptr && *toggled ? th.Selection : c.WidgetColor(id);
  c.Box(r, th.Radius.Button, fill, th.Border);
  c.PushClip(r);
  // Below 76 units the label is dropped and the icon takes the whole button. With width 100 and
  // height 20 the text gets 72 units, from offset 24 to 96.
  if (!label.empty() && r.W >= 76) {
    wd::IconIn(c, icon, {r.X + 4, r.Y, r.H, r.H}, th.Text);
    const float tw = std::max(r.W - r.H - 8, 0.0f);
    c.TextIn(wd::Elide(c, label, std::max(tw - 4, 0.0f)), ui::core::AlignCenter, {r.X + 4 + r.H, r.Y, tw, r.H},
             th.Text);
  } else {
    wd::IconIn(c, icon, r, th.Text);
  }
  c.PopClip();
  wd::TooltipAfter(c, id, tip, 0.5);
  return clicked;
}

// Returns true when the enabled button is clicked. The disabled form is drawn by hand so that its
// tooltip can say why the frame cannot be deleted.
bool artTimelineDeleteFrame(ui::core::Context& c, bool editable, bool canDelete, ui::core::Rect r) {
  const std::string& tip = text::Tr("editor.art.delete_frame", "Delete current frame");
  if (editable && canDelete) {
    const auto id = c.ID("frame-delete");
    const bool clicked = wd::IconButtonRect(c, id, "edit.delete", r);
    wd::TooltipAfter(c, id, tip, 0.5);
    return clicked;
  }
  const auto& th = c.Theme;
  const auto id = c.ID("frame-delete");
  // The area is registered for hovering without asking for a click, which is enough for the
  // tooltip below.
  c.MouseOver(id, r);
  c.Box(r, th.Radius.Button, th.Widget, th.Border);
  wd::IconIn(c, "edit.delete", r, th.TextDisabled);
  if (c.Hovered(id)) {
    // Read-only takes precedence over the last-frame reason when both apply.
    const std::string why =
        tip + " · " +
        (editable ? text::Tr("editor.art.last_frame_required", "A drawing must keep at least one frame")
                  : text::Tr("editor.art.read_only", "Read-only"));
    wd::TooltipAfter(c, id, why, 0.5);
  }
  return false;
}

// Lays the rows out from top to bottom and handles input while drawing. Clicks can change the
// selected frame or the document midway, so later rows look the current frame up again instead of
// trusting an earlier index.
void artPanel::timeline(ui::core::Context& c, bool canEdit, float x, float y, float w, float h) {
  const auto& th = c.Theme;
  artView& v = *view;
  art::Session& s = *model->Session;
  v.timelineRect = {x, y, w, h};
  c.PushClip({x, y, w, h});
  ui::core::RegionScope region(c, {x, y, w, h});
  auto& cur = c.Cursor();
  // The view's summary, read again in place after a change.
  const art::Info& info = docInfo();
  const float M = cur.RowH + cur.Space, RH = cur.RowH;
  // Under 140 the edit row keeps four buttons and the delete button and the menu move to
  // a row of their own.
  const bool narrow = cur.W < 140;
  // Four of the six row heights go to the fixed rows and the rest is a minimum for the cel grid.
  // When the panel is shorter than this, the whole timeline scrolls.
  const float content = 2 * cur.Pad + 2 * cur.Space + 6 * M + (narrow ? M : 0);
  const float total = std::max(h, content);
  const bool scrolls = h < total;
  if (scrolls) {
    if (c.MouseOver(c.ID("timeline-panel-scroll"), {x, y, w, h})) {
      const auto sc = c.Scroll();
      v.timelinePanelScroll -= 3 * th.RowHeight * sc.Lines.Y + sc.Pixels.Y;
    }
    // Clamping runs even without wheel input, because a resized panel can leave the old offset
    // past the new end.
    v.timelinePanelScroll = std::clamp(v.timelinePanelScroll, 0.0f, total - h);
    // The scrollbar's strip is taken off the width before any row is measured, so no row runs
    // under it.
    cur.W = std::max(0.0f, cur.W - th.ScrollbarW - cur.Space);
    cur.Y -= v.timelinePanelScroll;
  } else {
    v.timelinePanelScroll = 0;
  }
  const float X = cur.X, W = cur.W;
  float Y = cur.Y;
  const float Q = std::min(W, 480.0f), R = std::min(W, 400.0f);
  // Gives -1 when the selected frame is missing from the summary, which callers must check before
  // indexing.
  auto currentIndex = [&]() -> int64_t {
    for (size_t i = 0; i < info.Frames.size(); ++i)
      if (info.Frames[i].Id == s.Frame) return int64_t(i);
    return -1;
  };
  int64_t at = currentIndex();
  // The text is rewritten when the selected frame or its stored duration differs from what was
  // last shown. Otherwise it is left alone, so half-typed input and a refused value survive
  // redrawing.
  if (at >= 0 && (v.durationFrame != info.Frames[size_t(at)].Id || v.durationMS != info.Frames[size_t(at)].DurationMS)) {
    v.durationFrame = info.Frames[size_t(at)].Id;
    v.durationMS = info.Frames[size_t(at)].DurationMS;
    v.duration = std::to_string(v.durationMS);
  }

  // Row 0: transport.
  {
    // Four equal cells with three gaps of 4: a row of 400 gives cells of 97 at a pitch of 101.
    const float V = (R - 12) / 4;
    auto cell = [&](int k) { return ui::core::Rect{X + float(k) * (V + 4), Y, V, RH}; };
    const std::string& play = text::Tr("editor.art.play", "Play");
    // The icon and tooltip are picked before the call flips v.playing, so they follow the new
    // state one frame later.
    if (artTimelineTransport(c, "play", v.playing ? "play.pause" : "play.start", play,
                             v.playing ? text::Tr("editor.docsview.pause", "Pause") : play, cell(0), &v.playing)) {
      v.playStart = c.Time;
      v.refresh = true;
    }
    if (artToggle(c, "onion", text::Tr("editor.art.onion", "Onion skin"), &v.onion, cell(1)))
      v.refresh = true;
    wd::TooltipAfter(c, c.ID("onion"), text::Tr("editor.art.onion", "Onion skin"), 0.5);
    if (artTimelineTransport(c, "frame-prev", "play.step_back", {},
                             text::Tr("editor.art.previous_frame", "Previous frame"), cell(2), nullptr))
      stepArtFrame(-1);
    if (artTimelineTransport(c, "frame-next", "play.step", {}, text::Tr("editor.art.next_frame", "Next frame"),
                             cell(3), nullptr))
      stepArtFrame(1);
    // Stepping above may have selected another frame, so the index is looked up again.
    at = currentIndex();
    // R is capped at 400, so the readout appears from a width of 500 upwards.
    if (W - R >= 100 && at >= 0) {
      char buf[96];
      std::snprintf(buf, sizeof buf, "%lld / %lld · %lld ms", (long long)(at + 1), (long long)info.Frames.size(),
                    (long long)info.Frames[size_t(at)].DurationMS);
      const float sw = std::max(0.0f, W - R - 6);
      c.TextIn(wd::Elide(c, buf, sw), ui::core::AlignLeft, {X + R + 6, Y, sw, RH}, th.TextDim);
    }
  }

  // Row 1: frame buttons, paged.
  Y += M;
  {
    // As many buttons of about 68 units as fit, and at least one. A width of 300 gives 4 buttons,
    // so 10 frames need 3 pages and the sixth frame is on the second.
    const int64_t n = std::max<int64_t>(1, int64_t(W / 68));
    const int64_t frames = int64_t(info.Frames.size());
    const int64_t pages = (frames + n - 1) / n;
    at = currentIndex();
    // The page follows the selected frame on each draw. The stored page matters by itself when no
    // selected frame is found.
    if (at >= 0) v.framePage = int(at / n);
    // The outer maximum keeps the page at 0 when there are no frames and pages - 1 is negative.
    v.framePage = int(std::max<int64_t>(0, std::min<int64_t>(v.framePage, pages - 1)));
    const float bw = (W - float(n - 1) * 4) / float(n);
    for (int64_t k = 0; k < n; ++k) {
      const int64_t i = k + n * v.framePage;
      if (i >= frames) break;
      const art::Frame& f = info.Frames[size_t(i)];
      const ui::core::Rect r{X + float(k) * (bw + 4), Y, bw, RH};
      const auto id = c.ID(f.Id);
      char label[64];
      std::snprintf(label, sizeof label, "%lld · %lld", (long long)(i + 1), (long long)f.DurationMS);
      const bool selected = f.Id == s.Frame;
      c.Box(r, th.Radius.Button, selected ? th.Selection : c.WidgetColor(id), th.Border);
      c.TextIn(wd::Elide(c, label, std::max(0.0f, r.W - 4)), ui::core::AlignCenter, r, th.Text);
      if (c.Clicked(id, r)) {
        v.playing = false;
        report(s.Select("", f.Id, ""));
        v.refresh = true;
      }
      std::snprintf(label, sizeof label, "%lld · %lld ms", (long long)(i + 1), (long long)f.DurationMS);
      wd::TooltipAfter(c, id, label, 0.5);
      if (selected) c.List().RectOutline(r, th.Accent, 1);
    }
  }

  // Row 2: frame edits; the delete button ends the row when it is wide.
  Y += M;
  // Side of the square delete button in the narrow layout, limited to the row width.
  const float m = std::min(RH, W);
  const ui::core::Rect extra{X, Y + 2 * M, W, RH};  // row 4 of the narrow layout
  {
    const int columns = narrow ? 4 : 5;
    const float cw = (Q - 4 * float(columns - 1)) / float(columns);
    auto cell = [&](int k) { return ui::core::Rect{X + float(k) * (cw + 4), Y, cw, RH}; };
    // Builds and executes an operation without setting its frame, unlike the duration edit further
    // down.
    auto run = [&](std::string_view kind, int64_t duration, bool linked) {
      art::Operation op;
      op.Kind = std::string(kind);
      op.DurationMS = duration;
      op.Linked = linked;
      execute(op);
    };
    // The button call stands before canEdit in the condition, so a read-only drawing still shows
    // the button but ignores the click. The next three buttons rely on the same order.
    if (artButton(c, "frame-add", text::Tr("editor.art.add_frame", "+ Frame"), cell(0)) && canEdit)
      run("add-frame", 100, false);
    if (artButton(c, "frame-copy", text::Tr("editor.art.duplicate", "Duplicate"), cell(1)) && canEdit)
      run("duplicate-frame", 0, false);
    // Linking is the duplicate operation with Linked set.
    if (artButton(c, "frame-link", text::Tr("editor.art.link", "Link"), cell(2)) && canEdit)
      run("duplicate-frame", 0, true);
    if (artButton(c, "cel-unlink", text::Tr("editor.art.unlink", "Unlink"), cell(3)) && canEdit)
      run("unlink", 0, false);
    // The narrow layout puts the button at the right end of the extra row, beside the menu;
    // otherwise it is the fifth cell.
    const ui::core::Rect del = narrow ? ui::core::Rect{X + W - m, extra.Y, m, RH} : cell(4);
    if (artTimelineDeleteFrame(c, canEdit, info.Frames.size() > 1, del)) {
      // Playback is stopped before the operation runs.
      v.playing = false;
      run("delete-frame", 0, false);
    }
  }

  // Row 3: the duration and tag-name fields, then the frames/tags menu (row 4 when narrow).
  Y += M;
  {
    const int columns = narrow ? 2 : 3;
    const float cw = (Q - 4 * float(columns - 1)) / float(columns);
    wd::TextFieldRect(c, c.ID("tag-name"), v.tagName, false, X + cw + 4, Y, cw, RH);
    // The menu leaves room for the delete button that shares this row.
    if (narrow) timelineActions(c, canEdit, X, extra.Y, std::max(W - m - cur.Space, 0.0f), RH);
    else timelineActions(c, canEdit, X + 2 * (cw + 4), Y, cw, RH);
    const auto id = c.ID("duration");
    const auto edit = wd::TextFieldRect(c, id, v.duration, false, X, Y, cw, RH);
    wd::TooltipAfter(c, id, text::Tr("editor.art.frame_duration_hint", "Selected frame duration in milliseconds"), 0.5);
    // Typing alone changes nothing in the document; the value is parsed when the field commits.
    if (edit.Committed && canEdit) {
      auto ms = artParseDuration(v.duration);
      if (!ms) {
        report(ms.error());
      } else {
        art::Operation op;
        op.Kind = "duration";
        op.Frame = s.Frame;
        op.DurationMS = *ms;
        // Reading the summary straight afterwards brings it up to date before the cel grid is
        // drawn.
        execute(op);
        (void)docInfo();
      }
    }
  }

  // The cel grid below; it scrolls by the wheel itself only while the timeline does not.
  Y += narrow ? 2 * M : M;
  // The grid reaches from Y to the bottom of the scrolled content less the padding. Subtracting
  // the scroll offset matches the shift already applied to Y.
  timelineGrid(c, canEdit, !scrolls, X, Y, W, std::max(0.0f, y + total - v.timelinePanelScroll - Y - cur.Pad));
  // Drawn after the rows and placed from the panel's own rectangle, so the bar does not move with
  // the content.
  if (scrolls)
    wd::ScrollBar(c, c.ID("timeline-panel-scrollbar"), v.timelinePanelScroll, v.timelinePanelBar,
                  {x + w - th.ScrollbarW, y, th.ScrollbarW, h}, total, h);
  c.PopClip();
}

}  // namespace vorn::modules::render2d::editor
