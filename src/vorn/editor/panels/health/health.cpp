/*
 * Runs the project checks and draws their findings as a collapsible list. Run fills items_ at once
 * and may start a background task whose result lands in extra_ through a continuation. Draw joins
 * both into shown_, flattens that into lines_ according to open_, and lets the virtual list draw
 * the lines by index. Clicks inside the list change open_ or call the callbacks in d_, so a
 * toggled finding gains or loses its path lines in the next frame.
 */
#include "vorn/editor/panels/health/health.hpp"

#include <algorithm>
#include <ctime>

#include "vorn/editor/core/context/editor.hpp"
#include "vorn/editor/core/document/manager.hpp"
#include "vorn/i18n/i18n.hpp"
#include "vorn/ui/core/core.hpp"
#include "vorn/ui/widgets/widgets.hpp"

namespace vorn::editor::panels::health {

namespace widgets = vorn::ui::widgets;

std::string Panel::Title() const { return i18n::Tr("editor.health.title", "Project Health"); }

// Callbacks that are not set count as empty input, so the panel works with only part of its
// dependencies. The quick findings are replaced on each call, even while a scan is running.
void Panel::Run() {
  const auto problems = d_.Problems ? d_.Problems() : std::vector<engine::problems::Diagnostic>{};
  const int64_t missing = d_.Missing ? d_.Missing() : 0;
  const auto exclude = d_.Exclude ? d_.Exclude() : std::vector<std::string>{};
  items_ = checks::Run(d_.Pipeline, d_.Project, problems, missing, exclude);
  at_ = std::chrono::system_clock::now();
  core::tasks::Queue* q = d_.Tasks ? d_.Tasks() : nullptr;
  // Leaves the quick results in place. A second scan is not queued for later, so the running one
  // keeps the inputs it started with.
  if (running_ || q == nullptr) return;
  // Collected here because these callbacks belong to the UI thread; the worker receives only the
  // finished values and the prepared export work.
  auto cameras = d_.Cameras ? d_.Cameras() : std::vector<std::string>{};
  auto exportWork = d_.Export ? d_.Export() : std::function<std::vector<checks::Item>()>{};
  auto palette = d_.Palette ? d_.Palette() : std::vector<format::image::RGBA>{};
  // The work fills out; the continuation reads it after the task ended, on this thread.
  auto out = std::make_shared<std::vector<checks::Item>>();
  // Copied to locals so that the work does not capture this: the panel may be destroyed while the
  // worker runs. The source itself is still a raw pointer and must outlive the task.
  const checks::Source* src = d_.Pipeline;
  const int64_t limit = d_.TextureLimit;
  auto task = q->Work({.Title = i18n::Tr("editor.health.check_textures_scenes_and_export", "Check textures, scenes and export"),
                       .Kind = "health"},
                      [out, src, cameras = std::move(cameras), palette = std::move(palette), limit,
                       exportWork = std::move(exportWork)](core::tasks::Task&) -> vorn::core::errs::Status {
                        *out = checks::Scan(src, cameras, limit, palette);
                        if (exportWork) {
                          auto more = exportWork();
                          out->insert(out->end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
                        }
                        return {};
                      });
  // Set before the continuation is attached, so the reset to null inside it can't be overwritten
  // by this assignment.
  running_ = task;
  task->Then([this, out, alive = alive_](core::tasks::Task& t) {
    // The flag is shared with the panel and cleared by its destructor. It must be tested before
    // any member is touched, since this may already be dangling.
    if (!*alive) return;
    running_ = nullptr;
    // A scan that ended in another state keeps the findings of the previous one.
    if (t.State() == core::tasks::StateDone) extra_ = std::move(*out);
  });
}

void Panel::loadProfile(ui::core::Context& c) {
  core::document::SceneDocument* doc = d_.Active ? d_.Active() : nullptr;
  // A load time of zero counts as no measurement, and the line is left out.
  if (doc == nullptr || doc->Load.Took.count() == 0) return;
  int64_t deps = 0, missing = 0;
  if (d_.Index != nullptr) {
    if (auto [id, ok] = d_.Index->Lookup(doc->Path); ok) {
      if (auto meta = d_.Pipeline ? d_.Pipeline->Entry(id) : std::nullopt) {
        deps = int64_t(meta->Deps.size());
        // Counts dependencies for which the index knows no path. With five dependencies and two
        // unknown, the line ends in "5 asset(s), 2 missing".
        for (const auto& dep : meta->Deps)
          if (!d_.Index->PathOf(dep).second) ++missing;
      }
    }
  }
  std::string line = i18n::Tr(
      "editor.health.path_opened_in_formatint_ms", "{path}: opened in {formatint} ms, {nodes} node(s), {deps} asset(s)",
      {i18n::Str("path", doc->Path),
       i18n::Str("formatint", std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(doc->Load.Took).count())),
       i18n::Str("nodes", std::to_string(doc->Load.Nodes)), i18n::Str("deps", std::to_string(deps))});
  if (missing > 0)
    line += i18n::Tr("editor.health.missing_missing", ", {missing} missing", {i18n::Str("missing", std::to_string(missing))});
  widgets::LabelDim(c, line);
}

void Panel::Draw(services::Frame& f, Rect r) {
  auto& c = *f.UI;
  const auto& th = c.Theme;
  const ui::core::RegionScope region(c, r);
  // The epoch value means no check has run yet. Run sets at_, so this happens once.
  if (at_ == std::chrono::system_clock::time_point{}) Run();

  ui::core::Cursor& k = c.Cursor();
  const Rect head{k.X, k.Y, k.W, k.RowH};
  // The header's text and button are placed by absolute position, so the cursor is moved past that
  // row by hand.
  k.Y += k.RowH + k.Space;
  const std::time_t t = std::chrono::system_clock::to_time_t(at_);
  std::tm tm{};
  ::localtime_r(&t, &tm);
  char clock[16];
  std::strftime(clock, sizeof clock, "%H:%M:%S", &tm);
  std::string status = i18n::Tr("editor.health.checked_at_v", "Checked at {v}", {i18n::Str("v", clock)});
  if (running_) status += ", scanning textures\u2026";
  c.Text(status, head.X, head.Y + (head.H - c.LineHeight()) / 2, th.TextDim);
  const std::string run = i18n::Tr("editor.health.run_checks", "Run Checks");
  const float runW = c.TextSize(run).X + 16;
  // Run replaces items_ before the copy below is made, so a click shows the new quick findings in
  // this same frame.
  if (widgets::ButtonRect(c, c.ID("run"), run, {head.X + head.W - runW, head.Y, runW, head.H})) Run();

  loadProfile(c);
  // The rows read this copy and not items_, so a callback that calls Run while the list draws
  // leaves the drawn findings intact.
  shown_ = items_;
  shown_.insert(shown_.end(), extra_.begin(), extra_.end());
  if (shown_.empty()) {
    lines_.clear();
    widgets::LabelDim(c, i18n::Tr("editor.health.no_problems_found", "No problems found"));
    return;
  }
  lines_.clear();
  for (size_t i = 0; i < shown_.size(); ++i) {
    // A path of -1 marks the finding's own line. An open finding with 250 paths yields 1 + 200
    // lines, a closed one yields 1.
    lines_.push_back({int(i), -1});
    // Keyed by code and title rather than by position, so a finding stays open when a new run
    // reorders the list. A key seen for the first time is inserted as closed.
    if (open_[shown_[i].Code + shown_[i].Title])
      for (size_t p = 0; p < shown_[i].Paths.size() && p < 200; ++p) lines_.push_back({int(i), int(p)});
  }
  const float top = c.Cursor().Y;
  listTop_ = top;
  rowH_ = th.RowHeight + 2;
  const Rect list{r.X, top, r.W, std::max(0.0f, r.Y + r.H - top)};
  // Separate seeds for the two kinds of line; the line index is mixed in below.
  const uint64_t itemBase = c.ID("item"), pathBase = c.ID("path");
  widgets::VirtualList(c, c.ID("rows"), list, int64_t(lines_.size()), rowH_, scroll_, [&](int64_t i, Rect rr) {
    const line ln = lines_[size_t(i)];
    const checks::Item& it = shown_[size_t(ln.item)];
    if (ln.path >= 0) {
      const std::string& entry = it.Paths[size_t(ln.path)];
      const uint64_t id = ui::core::IDSeq(pathBase, i);
      if (c.Clicked(id, rr) && d_.Reveal) d_.Reveal(checks::PathOf(entry));
      if (c.Hot() == id) c.Rect(rr, th.WidgetHot);
      c.PushClip(rr);
      c.Text(entry, rr.X + th.Indent + 24, c.TextY(rr), th.TextDim);
      c.PopClip();
      return;
    }
    const char* icon = it.Severity == 1 ? "status.warning" : it.Severity == 2 ? "log.error" : "log.info";
    const auto col = it.Severity == 1 ? th.Warn : it.Severity == 2 ? th.Error : th.TextDim;
    const uint64_t id = ui::core::IDSeq(itemBase, i);
    std::string button;
    // Points at the callback in d_ instead of copying it. The button shows even when that callback
    // is unset, and a click then does nothing.
    std::function<void()>* action = nullptr;
    if (it.Action == "missing") {
      button = i18n::Tr("editor.health.resolve", "Resolve\u2026");
      action = &d_.ShowMissing;
    } else if (it.Action == "problems") {
      button = i18n::Tr("editor.health.show", "Show");
      action = &d_.ShowProblems;
    }
    float restW = rr.W - 4;
    if (!button.empty()) {
      const float bw = c.TextSize(button).X + 16;
      if (widgets::ButtonRect(c, ui::core::IDSeq(id, 1), button, {rr.X + rr.W - bw, rr.Y + 1, bw, rr.H - 2}) && action &&
          *action)
        (*action)();
      restW = rr.W - bw - 4;
    }
    // The area that toggles the finding ends 4 short of the button, so pressing the button does
    // not also open the row. In a row 600 wide with a button of 80 it is 516 wide.
    const Rect rest{rr.X, rr.Y, std::max(0.0f, restW), rr.H};
    const std::string key = it.Code + it.Title;
    if (!it.Paths.empty()) {
      // lines_ is already built for this frame, so the chevron turns now and the paths follow in
      // the next one.
      if (c.Clicked(id, rest)) open_[key] = !open_[key];
      widgets::Chevron(c, open_[key], {rr.X, rr.Y, th.Indent, rr.H}, th.TextDim);
    }
    widgets::IconAt(c, icon, {rr.X + th.Indent, rr.Y + (rr.H - 16) / 2, 16, 16}, col);
    c.PushClip(rest);
    c.Text(it.Title, rr.X + th.Indent + 20, c.TextY(rr), th.Text);
    c.TextIn(it.Code, ui::core::AlignRight, rest, th.TextDisabled);
    c.PopClip();
  });
}

}  // namespace vorn::editor::panels::health
