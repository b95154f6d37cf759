/*
 * Draws the cached crash reports as one pressable line each. Draw refreshes the cache when it is
 * old enough, writes a caption, and hands the rest of the region to a virtual list whose callback
 * both handles the press on a row and paints it.
 */
#include "vorn/editor/panels/crashes/crashes.hpp"

#include <algorithm>

#include "vorn/editor/core/context/types.hpp"
#include "vorn/i18n/i18n.hpp"
#include "vorn/ui/core/core.hpp"
#include "vorn/ui/widgets/widgets.hpp"

namespace vorn::editor::panels::crashes {

namespace widgets = vorn::ui::widgets;

std::string Panel::Title() const { return i18n::Tr("editor.crashes.title", "Crash Reports"); }

void Panel::Draw(services::Frame& f, Rect r) {
  auto& c = *f.UI;
  const auto& th = c.Theme;
  const ui::core::RegionScope region(c, r);
  // at_ starts at -10, so a first draw at time 0 already passes (10 > 2) and reads at once.
  if (f.Now - at_ > 2) {
    list_ = core::state::CrashReports(root_);
    at_ = f.Now;
  }
  if (list_.empty()) {
    widgets::LabelDim(c, i18n::Tr("editor.crashes.no_crash_reports_in_vorn", "No crash reports in .vorn/crash"));
    return;
  }
  widgets::LabelDim(c, i18n::Tr("editor.crashes.list_report_s_click_opens",
                                "{list} report(s); click opens the script line, or copies the folder path",
                                {i18n::Str("list", std::to_string(list_.size()))}));
  const float top = c.Cursor().Y;
  // Kept for ListTop, so a caller can find the rows below the caption.
  listTop_ = top;
  const Rect list{r.X, top, r.W, std::max(0.0f, r.Y + r.H - top)};
  const uint64_t rowBase = c.ID("row");
  widgets::VirtualList(c, c.ID("list"), list, int64_t(list_.size()), th.RowHeight, scroll_, [&](int64_t i, Rect rr) {
    const core::state::CrashReport& rep = list_[size_t(i)];
    // The id follows the row's position, not the report, so after a re-read the same id may stand
    // for another report.
    const uint64_t id = ui::core::IDSeq(rowBase, i);
    if (c.Pressed(id, rr)) {
      if (!rep.Path.empty()) {
        if (nav_) nav_->Open(core::context::Location{.Path = rep.Path, .Line = rep.Line, .Col = 1, .Offset = -1});
      } else if (c.Clipboard != nullptr) {
        c.Clipboard->SetText(rep.Dir);
      }
    }
    if (c.Hot() == id) c.Rect(rr, th.WidgetHot);
    const auto col = rep.Kind == "spike" ? th.Warn : th.Error;
    c.PushClip(rr);
    c.Text(rep.Time + "  " + rep.Kind + "  " + rep.Where + "  " + rep.Message, rr.X + 4, c.TextY(rr), col);
    c.PopClip();
  });
}

}  // namespace vorn::editor::panels::crashes
