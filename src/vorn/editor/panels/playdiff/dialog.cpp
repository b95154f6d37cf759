/*
 * Shows two lists of play changes as rows with tick boxes and hands the list on show to
 * diff::Apply for the edited scene. Open stores both lists, Draw claims the modal and lays out
 * title, options, rows and buttons each frame, and Close empties the lists. The ticks live in the
 * changes themselves, so the boxes, the counts and Apply all read the list that Shown() picks.
 * Rows and counts are rebuilt every frame instead of being cached.
 */
#include "vorn/editor/panels/playdiff/dialog.hpp"

#include <algorithm>

#include "vorn/editor/core/context/types.hpp"
#include "vorn/editor/core/document/manager.hpp"
#include "vorn/i18n/i18n.hpp"
#include "vorn/ui/core/core.hpp"
#include "vorn/ui/widgets/widgets.hpp"

namespace vorn::editor::panels::playdiff {

namespace widgets = vorn::ui::widgets;
using Context = vorn::ui::core::Context;
using vorn::core::mathx::Rect;

// Groups neighbours, not all changes of a node: nodes a, a, b, a give headings over [0,2), [2,3)
// and [3,4), so a gets two. First and Last index into r.Changes, so the lines hold only while that
// list keeps its size and order.
std::vector<Line> Lines(const diff::Result& r) {
  std::vector<Line> out;
  const auto& ch = r.Changes;
  for (size_t i = 0; i < ch.size();) {
    size_t j = i + 1;
    while (j < ch.size() && ch[j].Node == ch[i].Node) ++j;
    out.push_back({true, i, j});
    for (size_t k = i; k < j; ++k) out.push_back({false, k, k + 1});
    i = j;
  }
  return out;
}

Dialog::Dialog(Deps d) : d_(std::move(d)), id_(ui::core::IDOf("playdiff")) {}

void Dialog::Open(Context& c, uint32_t doc, diff::Result hist, diff::Result full) {
  open_ = true;
  doc_ = doc;
  hist_ = std::move(hist);
  full_ = std::move(full);
  scroll_ = 0;
  showAll_ = d_.ShowAll && d_.ShowAll();
  // Another dialog keeps the screen: this one opens when it is gone (Draw).
  if (!c.ModalActive() || c.ModalOpen(id_)) {
    // The modal's scroll returns to the top only when the modal is new; if it is already open, the
    // new results replace the old ones in place.
    const bool already = c.ModalOpen(id_);
    c.OpenModal(id_);
    if (!already) c.ModalScroll() = 0;
  }
}

void Dialog::Close(Context& c) {
  open_ = false;
  hist_ = {};
  full_ = {};
  // CloseModal takes no id, so while this dialog still waits for another one, calling it would
  // close that other one.
  if (c.ModalOpen(id_)) c.CloseModal();
}

// Both lists stay in memory with their own ticks, so switching back and forth loses none. The
// scroll restarts because the other list may be shorter.
void Dialog::SetShowingAll(bool on) {
  showAll_ = on;
  scroll_ = 0;
  if (d_.SetShowAll) d_.SetShowAll(on);
}

// An empty range counts as none. Of 3 changes, 0 ticked gives 0, all 3 give 1, and 1 or 2 give 2.
// The cast is there because Shown() is not const; nothing is written through it.
int Dialog::state(size_t first, size_t last) const {
  const auto& ch = const_cast<Dialog*>(this)->Shown().Changes;
  size_t on = 0;
  for (size_t i = first; i < last && i < ch.size(); ++i) on += ch[i].Checked ? 1 : 0;
  if (on == 0) return 0;
  return on == last - first ? 1 : 2;
}

void Dialog::setAll(size_t first, size_t last, bool on) {
  auto& ch = Shown().Changes;
  for (size_t i = first; i < last && i < ch.size(); ++i) ch[i].Checked = on;
}

// Draws the state it is given and returns the click; the caller changes the ticks, so the new mark
// shows in the next frame. A partly ticked group gets a bar in place of the check mark. The
// clickable square reaches 3 units past the drawn one on each side.
bool Dialog::box(Context& c, uint64_t id, float x, float y, float size, int st) {
  const auto& th = c.Theme;
  const Rect outer{x, y, size, size};
  const bool clicked = c.Clicked(id, outer);
  const Rect in{x + 3, y + 3, std::max(0.0f, size - 6), std::max(0.0f, size - 6)};
  if (st == 1) {
    c.Rect(in, th.Accent);
    widgets::CheckMark(c, in, th.Background);
  } else {
    c.Rect(in, c.WidgetColor(id));
    c.Outline(in, th.Border);
    if (st == 2) c.Rect({in.X + 3, in.Y + in.H / 2 - 1, std::max(0.0f, in.W - 6), 2}, th.Accent);
  }
  return clicked;
}

// Looks the document up by id at this moment, because it may have been closed since Open. A closed
// scene also returns true, as there is nothing left to apply the list to; zero applied changes
// return true without a notice.
bool Dialog::Apply() {
  core::document::Manager* m = d_.Docs != nullptr ? d_.Docs->Documents() : nullptr;
  core::document::SceneDocument* doc = m != nullptr ? m->Get(doc_) : nullptr;
  auto notify = [&](core::context::Level l, const std::string& t) {
    if (d_.Notices != nullptr) d_.Notices->Notify(l, t);
  };
  if (doc == nullptr) {
    notify(core::context::LevelError,
           i18n::Tr("editor.playdiff.the_scene_was_closed_the", "The scene was closed, the changes are dropped"));
    return true;
  }
  auto n = diff::Apply(*doc, Shown().Changes);
  if (!n) {
    // The step was undone and the list stays, so the user can untick what failed.
    notify(core::context::LevelError, n.error().Text());
    return false;
  }
  if (*n > 0)
    notify(core::context::LevelInfo,
           i18n::Tr("editor.playdiff.applied_n_change_s_from", "Applied {n} change(s) from Play, Undo reverts them",
                    {i18n::Str("n", std::to_string(*n))}));
  return true;
}

void Dialog::drawLine(Context& c, const Line& l, Rect r, size_t index) {
  const auto& th = c.Theme;
  auto& ch = Shown().Changes;
  const float R = r.H;
  const uint64_t bid = ui::core::IDSeq(ui::core::IDSeq(id_, 7), uint32_t(index));
  if (l.Header) {
    c.Rect(r, th.CardHeader);
    const int st = state(l.First, l.Last);
    // A group with no ticks or some ticks becomes fully ticked; only a full one is cleared.
    if (box(c, bid, r.X, r.Y, R, st)) setAll(l.First, l.Last, st != 1);
    const diff::Change& first = ch[l.First];
    float x = r.X + R + 4;
    if (!first.Icon.empty()) {
      widgets::IconIn(c, first.Icon, {x, r.Y + (R - 16) / 2, 16, 16}, th.TextDim);
      x += 20;
    }
    c.PushClip({x, r.Y, std::max(0.0f, r.X + r.W - x), R});
    c.Text(first.Name, x, c.TextY(r), th.Text);
    c.PopClip();
    widgets::TooltipAfter(c, bid, first.Tip, 0.5);
    return;
  }
  diff::Change& one = ch[l.First];
  const float bx = r.X + th.Indent;
  if (box(c, bid, bx, r.Y, R, one.Checked ? 1 : 0)) one.Checked = !one.Checked;
  std::string owner = one.Owner;
  if (one.Kind == diff::KindField) owner += " \u00b7 " + one.Label;
  const float ox = bx + R + 4;
  // The owner column fits its text but takes at most 30% of the row: in a row 600 wide it ends at
  // 180 and the clip cuts the rest, which leaves room for the values.
  const float ow = std::min(0.3f * r.W, c.TextSize(owner).X + 8);
  c.PushClip({ox, r.Y, ow, R});
  c.Text(owner, ox, c.TextY(r), th.TextDim);
  c.PopClip();
  const float vx = ox + ow + 8;
  const std::string before = one.Text(false), after = one.Text(true);
  c.PushClip({vx, r.Y, std::max(0.0f, r.X + r.W - vx), R});
  float x = vx;
  const float ty = c.TextY(r);
  // A colour shows as a swatch before its text, as the inspector shows it.
  const bool colours = one.Kind == diff::KindField && one.Before.Kind == schema::Kind::Color &&
                       one.After.Kind == schema::Kind::Color;
  auto side = [&](const schema::Value& v, const std::string& text) {
    if (colours) {
      const float s = std::max(0.0f, R - 8);
      widgets::Swatch(c, {x, r.Y + (R - s) / 2, s, s}, v.C, false);
      x += s + 4;
    }
    c.Text(text, x, ty, th.Text);
    x += c.TextSize(text).X;
  };
  side(one.Before, before);
  c.Text("  \u2192  ", x, ty, th.Text);
  x += c.TextSize("  \u2192  ").X;
  side(one.After, after);
  if (one.Gameplay) c.Text(i18n::Tr("editor.playdiff.from_gameplay", "  \u00b7 from gameplay"), x, ty, th.TextDisabled);
  c.PopClip();
  const uint64_t tip = ui::core::IDSeq(ui::core::IDSeq(id_, 9), uint32_t(index));
  (void)c.MouseOver(tip, r);
  widgets::TooltipAfter(c, tip, before + "\n\u2192 " + after, 0.5);
}

void Dialog::Draw(Context& c) {
  if (!open_) return;
  if (!c.ModalOpen(id_)) {
    // Waits out another dialog, then takes the screen with its results intact.
    if (c.ModalActive()) return;
    c.OpenModal(id_);
    c.ModalScroll() = 0;
  }
  const auto& th = c.Theme;
  const ui::core::Vec2 win = c.Size();
  const float W = std::min(760.0f, win.X - 40), H = std::min(520.0f, win.Y - 60);
  const Rect m{(win.X - W) / 2, std::max(20.0f, 0.1f * win.Y), W, H};
  if (!c.BeginModal(id_, m)) return;
  // The frame that opened the modal is left out, so a key press from that same frame cannot
  // discard results before they were on screen. EndModal comes first to finish the modal begun
  // above.
  if (c.KeyPressed(41) && c.ModalOpenedFrame() != c.Frame()) {
    c.EndModal();
    Close(c);
    return;
  }
  auto& cur = c.Cursor();
  diff::Result& res = Shown();
  const float R = th.RowHeight;
  const Rect title{cur.X, cur.Y, cur.W, R};
  c.Text(i18n::Tr("editor.playdiff.changes_made_during_play", "Changes made during Play"), title.X, c.TextY(title), th.Text);
  if (!res.Changes.empty()) {
    const int st = state(0, res.Changes.size());
    if (box(c, ui::core::IDSeq(id_, 1), title.X + title.W - R, title.Y, R, st)) setAll(0, res.Changes.size(), st != 1);
  }
  cur.Y += R + cur.Space;
  widgets::LabelDim(c, i18n::Tr("editor.playdiff.changes_you_made_during_play",
                                "Changes you made during Play. Undo in the scene reverts them after Apply."));
  bool all = showAll_;
  if (widgets::Checkbox(c, i18n::Tr("editor.playdiff.show_all_differences_including_those",
                                    "Show all differences, including those made by the game"),
                        all))
    SetShowingAll(all);
  // Fetched again because the checkbox may just have switched lists, while res still refers to the
  // earlier one.
  diff::Result& shown = Shown();
  const bool structural = !shown.Created.empty() || !shown.Removed.empty();
  const float reserve = 2 * R + 2 * th.Padding + (structural ? R : 0);
  const float listH = std::max(0.0f, m.Y + m.H - reserve - cur.Y);
  const Rect list{cur.X, cur.Y, cur.W, listH};
  const std::vector<Line> lines = Lines(shown);
  if (lines.empty()) {
    c.TextIn(i18n::Tr("editor.playdiff.no_fields_differ", "No fields differ from the scene"), ui::core::AlignCenter, list,
             th.TextDisabled);
  } else {
    widgets::VirtualList(c, ui::core::IDSeq(id_, 2), list, int64_t(lines.size()), R + 2, scroll_,
                         [&](int64_t i, Rect rr) { drawLine(c, lines[size_t(i)], rr, size_t(i)); });
  }
  cur.Y += listH + th.Spacing;
  if (structural)
    widgets::LabelDim(c, i18n::Tr("editor.playdiff.n_node_s_created_and",
                                  "{n} node(s) created and {m} removed during Play are not transferred",
                                  {i18n::Str("n", std::to_string(shown.Created.size())),
                                   i18n::Str("m", std::to_string(shown.Removed.size()))}));
  // Counted after the rows are drawn, so the button's number includes a box clicked in this frame.
  int64_t ticked = 0;
  for (const auto& ch : shown.Changes) ticked += ch.Checked ? 1 : 0;
  const float right = m.X + m.W - th.Padding;
  const float by = cur.Y;
  bool close = false;
  if (widgets::ButtonRect(c, ui::core::IDSeq(id_, 3), i18n::Tr("editor.playdiff.discard", "Discard"),
                          {right - 140, by, 140, R}))
    close = true;
  // The order of the conditions matters: Apply runs only on a click with something ticked, and its
  // false result keeps the dialog open.
  if (widgets::ButtonRect(c, ui::core::IDSeq(id_, 4),
                          i18n::Tr("editor.playdiff.apply_n_to_scene", "Apply {n} to scene",
                                   {i18n::Str("n", std::to_string(ticked))}),
                          {right - 286, by, 140, R}) &&
      ticked > 0 && Apply())
    close = true;
  c.EndModal();
  // Close empties the list that shown refers to, so it waits until drawing is over.
  if (close) Close(c);
}

}  // namespace vorn::editor::panels::playdiff
