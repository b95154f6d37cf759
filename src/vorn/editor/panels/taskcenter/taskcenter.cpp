/*
 * Draws a tool panel straight from a task queue on every frame: a header with counts and buttons,
 * then one list with the live tasks ahead of the ended ones. Draw lays out the header, stores
 * where the list starts and how tall its rows are, and passes tasks to row(), which paints icon,
 * progress, lane and title. Button presses act on the queue or the task during the same pass.
 * Without a queue both lists count as empty, so Draw returns before the list callback, which uses
 * the queue without a null check.
 */
#include "vorn/editor/panels/taskcenter/taskcenter.hpp"

#include <algorithm>

#include "vorn/i18n/i18n.hpp"
#include "vorn/ui/core/core.hpp"
#include "vorn/ui/widgets/widgets.hpp"

namespace vorn::editor::panels::taskcenter {

namespace widgets = vorn::ui::widgets;
using Color = vorn::core::mathx::Color;
using Theme = ui::theme::Theme;

// Queued and running tasks share one icon, and the return after the switch gives it to a value
// outside the listed states as well. The colour is a function of the theme, so it is resolved when
// the row is drawn.
StateIcon stateIcon(const tasks::Task& t) {
  switch (t.State()) {
    case tasks::StateQueued:
    case tasks::StateRunning: return {"status.busy", [](const Theme& th) { return th.Accent; }};
    case tasks::StateDone: return {"status.ok", [](const Theme& th) { return th.TextDim; }};
    case tasks::StateFailed: return {"log.error", [](const Theme& th) { return th.Error; }};
    case tasks::StateCanceled: return {"status.warning", [](const Theme& th) { return th.Warn; }};
  }
  return {"status.busy", [](const Theme& th) { return th.Accent; }};
}

std::string Panel::Title() const { return i18n::Tr("editor.taskcenter.title", "Tasks"); }

namespace {
const char* taskLane(tasks::Lane l) {
  switch (l) {
    case tasks::LaneWorker: return "worker";
    case tasks::LaneMain: return "main";
    case tasks::LaneRender: return "render";
  }
  return "worker";
}
}  // namespace

void Panel::Draw(services::Frame& f, Rect r) {
  auto& c = *f.UI;
  const auto& th = c.Theme;
  const ui::core::RegionScope region(c, r);
  ui::core::Cursor& k = c.Cursor();
  static const std::vector<tasks::TaskPtr> none;
  const auto& live = q_ ? q_->Tasks() : none;
  const auto& recent = q_ ? q_->Recent() : none;
  const Rect head{k.X, k.Y, k.W, k.RowH};
  const std::string summary =
      i18n::Tr("editor.taskcenter.live_running_recent_finished", "{live} running, {recent} finished",
               {i18n::Int("live", int64_t(live.size())), i18n::Int("recent", int64_t(recent.size()))});
  c.Text(summary, head.X, c.TextY(head), th.TextDim);
  // Buttons are placed from the right edge inwards. With right at 600, a Cancel All 80 wide spans
  // 516 to 596, right becomes 516, and a Clear Finished 110 wide spans 402 to 512.
  float right = head.X + head.W;
  const std::string cancel = i18n::Tr("editor.taskcenter.cancel_all", "Cancel All");
  const float cancelW = c.TextSize(cancel).X + 16;
  // The place of Cancel All is kept when it is not drawn, so Clear Finished stays put.
  if (!live.empty() && widgets::ButtonRect(c, c.ID("cancel"), cancel, {right - 4 - cancelW, head.Y, cancelW, head.H}))
    q_->CancelAll();
  right -= cancelW + 4;
  if (!recent.empty()) {
    const std::string clear = i18n::Tr("editor.taskcenter.clear_finished", "Clear Finished");
    const float clearW = c.TextSize(clear).X + 16;
    if (widgets::ButtonRect(c, c.ID("clear"), clear, {right - 4 - clearW, head.Y, clearW, head.H})) q_->ClearRecent();
  }
  k.Y += k.RowH + k.Space;

  const Rect list{r.X, k.Y, r.W, std::max(0.0f, r.Y + r.H - k.Y)};
  listTop_ = list.Y;
  rowH_ = th.RowHeight + 4;
  if (live.empty() && recent.empty()) {
    c.TextIn(i18n::Tr("editor.taskcenter.no_tasks", "No background tasks"), ui::core::AlignCenter, list, th.TextDisabled);
    return;
  }
  // Rows may end tasks through their buttons: the lists are read by position each row.
  const int64_t n = int64_t(live.size() + recent.size());
  widgets::VirtualList(c, c.ID("rows"), list, n, rowH_, scroll_, [&](int64_t i, Rect rr) {
    const auto& lv = q_->Tasks();
    const auto& rc = q_->Recent();
    if (size_t(i) < lv.size()) {
      row(f, *lv[size_t(i)], true, rr);
    } else if (const size_t j = size_t(i) - lv.size(); j < rc.size()) {
      // Ended tasks are read from the back. With 2 live and 3 recent tasks, row 2 gives j = 0 and
      // shows rc[2], and row 4 shows rc[0]. The bound on j skips a row that is gone because the
      // lists shrank during the pass.
      row(f, *rc[rc.size() - 1 - j], false, rr);
    }
  });
}

void Panel::row(services::Frame& f, tasks::Task& t, bool live, Rect r) {
  auto& c = *f.UI;
  const auto& th = c.Theme;
  // Built from the task's ID and not from the row number, so hover state stays with the task when
  // rows above it go away.
  const uint64_t id = ui::core::IDSeq(c.ID("task"), int64_t(t.ID));
  const bool over = c.MouseOver(id, r);
  const StateIcon si = stateIcon(t);
  widgets::IconAt(c, si.Icon, {r.X + 2, r.Y + (r.H - 16) / 2, 16, 16}, si.Colour(th));
  float end = r.X + r.W;
  if (live) {
    const Rect close{r.X + r.W - r.H, r.Y + 2, r.H, r.H - 4};
    if (widgets::IconButtonRect(c, ui::core::IDSeq(id, 1), "ui.close", close)) t.Cancel();
    const float barW = std::min(120.0f, r.W / 4);
    const Rect bar{close.X - 6 - barW, r.Y + (r.H - 6) / 2, barW, 6};
    c.Rect(bar, th.Widget);
    // Clamped so that the fill can't leave the bar. In a row 600 wide the bar is min(120, 150) =
    // 120, and a progress of 0.5 fills 60 of it.
    if (const float p = std::clamp(t.Progress(), 0.0f, 1.0f); p > 0) c.Rect({bar.X, bar.Y, bar.W * p, bar.H}, th.Accent);
    end = bar.X - 8;
  }
  std::string lane = t.Kind + " \u00b7 " + taskLane(t.Lane());
  const float laneW = c.TextSize(lane).X;
  c.Text(lane, end - laneW, c.TextY(r), th.TextDisabled);
  const float titleX = r.X + 22;
  c.PushClip({titleX, r.Y, std::max(0.0f, end - laneW - 8 - titleX), r.H});
  c.Text(t.Title, titleX, c.TextY(r), th.Text);
  c.PopClip();
  if (over) {
    std::string tip = t.State() == tasks::StateFailed && t.Err() ? t.Err().Text() + "\n" + t.Detail : t.Detail;
    widgets::TooltipAfter(c, id, tip, 0.5);
  }
}

}  // namespace vorn::editor::panels::taskcenter
