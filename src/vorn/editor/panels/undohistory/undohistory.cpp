/*
 * Shows an undo history as a clickable list and moves the document by seeking in that history.
 * Draw keeps a copy of the step names and reloads it when the history or its version changes,
 * while the cursor and the lock state are read afresh on each frame. A status line above the list
 * tells why clicks are refused, or where the cursor stands. Seek does the undo and redo work;
 * refusals and errors go out as notices when a receiver is set.
 */
#include "vorn/editor/panels/undohistory/undohistory.hpp"

#include <algorithm>
#include <cstdio>

#include "vorn/editor/core/context/types.hpp"
#include "vorn/editor/core/history/history.hpp"
#include "vorn/i18n/i18n.hpp"
#include "vorn/ui/core/core.hpp"
#include "vorn/ui/widgets/widgets.hpp"

namespace vorn::editor::panels::undohistory {

namespace widgets = vorn::ui::widgets;

std::string Panel::Title() const { return i18n::Tr("editor.undohistory.title", "Undo History"); }

void Panel::Draw(services::Frame& f, Rect r) {
  auto& c = *f.UI;
  const auto& th = c.Theme;
  // Region pushes a cursor; it is popped on every way out.
  const ui::core::RegionScope region(c, r);
  core::history::History* h = d.History ? d.History() : nullptr;
  if (h == nullptr) {
    widgets::LabelDim(c, i18n::Tr("editor.undohistory.open_a_scene_to_see", "Open a scene to see its history"));
    return;
  }
  // A new version of the same history reloads the names but keeps the scroll position; another
  // history also goes back to the top. The stored src is used for comparison here and is not
  // dereferenced.
  if (h != src || h->Version() != ver) {
    if (h != src) scroll = 0;
    steps.clear();
    h->Steps(steps);
    src = h;
    ver = h->Version();
  }
  const int cur = h->Cursor();
  const auto [reason, locked] = h->Locked();
  const bool busy = locked || h->InTransaction();
  std::string status;
  if (locked)
    status = reason;
  else if (h->InTransaction())
    status = i18n::Tr("editor.undohistory.an_edit_is_in_progress", "An edit is in progress");
  else if (h->GetMode() == core::history::ModePlay)
    status = i18n::Tr("editor.undohistory.play_history_cleared_on_stop", "Play history, cleared on Stop");
  else
    status = i18n::Tr("editor.undohistory.cur_of_steps_step_s", "{cur} of {steps} step(s), click a step to go back to it",
                      {i18n::Arg{.name = "cur", .kind = i18n::Arg::integer, .i = cur},
                       i18n::Arg{.name = "steps", .kind = i18n::Arg::integer, .i = int64_t(steps.size())}});
  widgets::LabelDim(c, status);
  const float top = c.Cursor().Y;
  listTop = top;
  const float R = th.RowHeight;
  const Rect list{r.X, top, r.W, std::max(0.0f, r.Y + r.H - top)};
  const uint64_t rowBase = c.ID("row");
  const std::string initial = i18n::Tr("editor.undohistory.initial_state", "Initial state");
  // Row i stands for the state after i steps, hence one row more than there are steps. With 3
  // steps, row 0 is the initial state, row 3 is labelled steps[2], and clicking row 1 seeks to 1.
  widgets::VirtualList(c, c.ID("rows"), list, int64_t(steps.size()) + 1, R, scroll, [&](int64_t i, Rect rr) {
    const uint64_t id = ui::core::IDSeq(rowBase, i);
    if (c.Pressed(id, rr) && i != cur) {
      if (busy) {
        if (d.Notices != nullptr)
          d.Notices->Notify(core::context::LevelInfo,
                            i18n::Tr("editor.undohistory.finish_the_current_edit_first", "Finish the current edit first"));
      } else if (auto st = h->Seek(int(i)); !st && d.Notices != nullptr) {
        d.Notices->Notify(core::context::LevelError, st.error().Text());
      }
    }
    // cur was read before the list, so after a successful Seek the highlight moves on the next
    // frame.
    if (i == cur)
      c.Rect(rr, th.Selection);
    else if (c.Hot() == id)
      c.Rect(rr, th.WidgetHot);
    const std::string_view label = i == 0 ? std::string_view(initial) : std::string_view(steps[size_t(i - 1)]);
    const auto col = i > cur || busy ? th.TextDim : th.Text;
    char num[24];
    const int n = std::snprintf(num, sizeof num, "%lld", static_cast<long long>(i));
    c.PushClip(rr);
    // snprintf returns a negative number on failure; the max turns that into an empty text instead
    // of a huge size.
    c.Text(std::string_view(num, size_t(std::max(n, 0))), rr.X + 6, c.TextY(rr), th.TextDisabled);
    c.Text(label, rr.X + 40, c.TextY(rr), col);
    c.PopClip();
  });
}

}  // namespace vorn::editor::panels::undohistory
