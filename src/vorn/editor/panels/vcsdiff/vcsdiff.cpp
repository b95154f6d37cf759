/*
 * Compares a project file with one of its revisions and lists the changes; clicking a change
 * selects its node in the open scene. Show sets the file and load() starts a queue task that does
 * the reading and comparing into a shared outcome. Its completion moves that outcome into the
 * panel, and Draw paints whatever the panel holds. At most one comparison runs at a time: ask_
 * marks which request a result belongs to, and pending_ remembers that Show was called meanwhile.
 * Apart from the comparison task's work, the code touches panel state directly and takes no lock.
 */
#include "vorn/editor/panels/vcsdiff/vcsdiff.hpp"

#include <algorithm>

#include "vorn/editor/core/context/types.hpp"
#include "vorn/editor/core/document/manager.hpp"
#include "vorn/i18n/i18n.hpp"
#include "vorn/scene/scene.hpp"
#include "vorn/ui/core/core.hpp"
#include "vorn/ui/widgets/widgets.hpp"

namespace vorn::editor::panels::vcsdiff {

namespace widgets = vorn::ui::widgets;
namespace errs = vorn::core::errs;
using ui::core::Context;

namespace vcsdiff_detail {

// What the comparison task fills; read by the completion on the main thread only after
// the task has ended.
struct outcome {
  std::vector<vcs::Commit> log;
  // Tells a log that was read from one that was not requested or failed, so the completion does
  // not replace the revisions with an empty list.
  bool fetched = false;
  scenediff::Result res;
  std::string note;
};

// Joins the parts that are not empty, so no separator is left dangling: Path "Player", an empty
// Owner and Field "speed" give "Player · speed".
std::string whereOf(const scenediff::Change& ch) {
  std::string out;
  for (const std::string* part : {&ch.Path, &ch.Owner, &ch.Field}) {
    if (part->empty()) continue;
    if (!out.empty()) out += " \u00b7 ";
    out += *part;
  }
  return out;
}

// With Before "1" and After "2" the kind is followed by ": 1  →  2"; with one side empty the other
// stands alone, and with both empty the kind is all there is.
std::string whatOf(const scenediff::Change& ch) {
  std::string out = scenediff::String(ch.Kind);
  if (!ch.Before.empty() && !ch.After.empty()) out += ": " + ch.Before + "  \u2192  " + ch.After;
  else if (!ch.After.empty()) out += ": " + ch.After;
  else if (!ch.Before.empty()) out += ": " + ch.Before;
  return out;
}

}  // namespace vcsdiff_detail

namespace vdd = vcsdiff_detail;

// Trailing slashes are dropped first: "a/b/" gives "b", "///" gives "/", and an empty path gives
// ".". A path without a slash comes back whole.
std::string lastElement(std::string_view path) {
  if (path.empty()) return ".";
  while (path.size() > 1 && path.ends_with('/')) path.remove_suffix(1);
  if (path == "/") return "/";
  const size_t slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string Panel::Title() const { return i18n::Tr("editor.vcsdiff.title", "Diff"); }

void Panel::Show(std::string_view rel) {
  rel_ = std::string(rel);
  rev_ = 0;
  revs_.clear();
  scroll_ = 0;
  // The rows of the previous file go at once: a click must never select nodes of it.
  res_ = {};
  err_.clear();
  // A comparison still running carries the older number, so its completion drops the result
  // instead of showing it under the new file's name.
  ++ask_;
  if (loading_) {
    pending_ = true;
    return;
  }
  load();
}

void Panel::Choose(int rev) {
  rev_ = rev;
  load();
}

// Does nothing without a provider, a file or a queue, or while a comparison runs. For a Show that
// arrives during a run, pending_ makes the completion call this again.
void Panel::load() {
  if (!d_.VCS || rel_.empty() || loading_) return;
  tasks::Queue* q = d_.Tasks ? d_.Tasks() : nullptr;
  if (q == nullptr) return;
  // Entry 0 of the combo is HEAD, so revs_ is shifted by one: rev_ 2 takes revs_[1]. An index
  // outside the list falls back to HEAD.
  const std::string rev = rev_ < 1 || rev_ > int(revs_.size()) ? std::string("HEAD") : revs_[size_t(rev_ - 1)].Hash;
  const std::string abs = d_.Abs ? d_.Abs(rel_) : rel_;
  err_.clear();
  const std::string rel = rel_;
  // Show empties revs_, so the log is read for a new file and reused when another revision of the
  // same file is picked.
  const bool fetch = revs_.empty();
  const uint64_t tag = ask_;
  auto out = std::make_shared<vdd::outcome>();
  std::shared_ptr<const vcs::Provider> provider = d_.VCS;
  const std::string title = i18n::Tr("editor.vcsdiff.diff_rel_with_rev", "Diff {rel} with {rev}",
                                     {i18n::Str("rel", lastElement(rel)), i18n::Str("rev", rev.substr(0, 8))});
  // The work captures copies and the shared outcome but not the panel, so it can run on another
  // thread while the panel draws or is given another file.
  loading_ = q->Work({.Title = title, .Kind = "vcs"}, [provider, rel, rev, abs, fetch, out](tasks::Task&) -> errs::Status {
    if (fetch)
      if (auto log = provider->Log(rel, 50)) {
        out->log = std::move(*log);
        out->fetched = true;
      }
    std::string old;
    // A revision that can't supply the file does not fail the task: old stays empty, the
    // comparison runs against nothing, and the note explains why. A failure to read the working
    // copy or to compare does fail it.
    if (auto shown = provider->Show(rev, rel)) old = std::move(*shown);
    else out->note = "not in " + rev.substr(0, 8) + ", shown as new";
    auto working = vcs::ReadWorking(abs);
    if (!working) return std::unexpected(working.error());
    auto res = scenediff::Compute(old, *working, rel);
    if (!res) return std::unexpected(res.error());
    out->res = std::move(*res);
    return {};
  });
  loading_->Then([this, out, tag](tasks::Task& t) {
    // Cleared first, because load() returns early while loading_ is set and the call at the end
    // would then do nothing.
    loading_.reset();
    // If the task started with tag 4 and Show has since raised ask_ to 5, neither the result nor
    // the error is kept.
    if (tag == ask_) {
      if (t.State() != tasks::StateDone) {
        res_ = {};
        err_ = t.Err() ? t.Err().Text() : std::string();
      } else {
        if (out->fetched) revs_ = std::move(out->log);
        res_ = std::move(out->res);
        // err_ also carries the note of a successful comparison, which is why Draw prints it and
        // still goes on to the changes.
        err_ = out->note;
      }
    }
    // A Show for another file came while this ran: its comparison starts now.
    if (std::exchange(pending_, false)) load();
  });
}

void Panel::Draw(services::Frame& f, Rect r) {
  Context& c = *f.UI;
  const auto& th = c.Theme;
  const ui::core::RegionScope region(c, r);
  if (!d_.VCS) {
    widgets::LabelWrapped(c, i18n::Tr("editor.vcsdiff.the_project_is_not_inside", "The project is not inside a git repository"),
                          true);
    return;
  }
  if (rel_.empty()) {
    widgets::LabelWrapped(c, i18n::Tr("editor.vcsdiff.use_compare_with_head_in",
                                      "Use Compare with HEAD in the menu of a scene, prefab or data asset"),
                          true);
    return;
  }
  {
    const Rect hr = c.Cursor().Next(c.Cursor().RowH);
    // The combo takes 45% of the header, up to 260: a header 400 wide gives 180, one 600 wide
    // gives 260. The file name is clipped to the rest.
    const float dw = std::min(260.0f, 0.45f * hr.W);
    std::vector<std::string> labels{"HEAD"};
    for (const vcs::Commit& cm : revs_) labels.push_back(cm.Short + "  " + cm.Subject);
    std::vector<std::string_view> views(labels.begin(), labels.end());
    int pick = rev_;
    if (widgets::Combo(c, c.ID("rev"), &pick, views, false, {hr.X + hr.W - dw, hr.Y, dw, hr.H}) && pick != rev_)
      Choose(pick);
    const Rect text{hr.X, hr.Y, std::max(0.0f, hr.W - dw - 6), hr.H};
    c.PushClip(text);
    c.Text(i18n::Tr("editor.vcsdiff.rel_working_copy_vs", "{rel}  \u00b7  working copy vs", {i18n::Str("rel", rel_)}),
           text.X, c.TextY(text), th.Text);
    c.PopClip();
  }
  if (d_.Docs != nullptr && d_.Docs->Documents() != nullptr)
    if (auto* doc = d_.Docs->Documents()->Find(rel_); doc != nullptr && doc->Dirty())
      widgets::LabelDim(c, i18n::Tr("editor.vcsdiff.unsaved_changes_in_the_open",
                                    "Unsaved changes in the open document are not included"));
  // Returning here keeps the rows of the previous result from being drawn or clicked while a new
  // one is computed.
  if (loading_) {
    widgets::LabelDim(c, i18n::Tr("editor.vcsdiff.loading", "Loading\u2026"));
    return;
  }
  if (!err_.empty()) widgets::LabelDim(c, err_);
  if (res_.Changes.empty()) {
    widgets::LabelDim(c, i18n::Tr("editor.vcsdiff.no_differences", "No differences"));
    return;
  }
  widgets::LabelDim(c, i18n::Tr("editor.vcsdiff.changes_change_s", "{changes} change(s)",
                                {i18n::Str("changes", std::to_string(res_.Changes.size()))}));
  const float top = c.Cursor().Y;
  listTop_ = top;
  const Rect list{r.X, top, r.W, std::max(0.0f, r.Y + r.H - top)};
  widgets::VirtualList(c, c.ID("list"), list, int64_t(res_.Changes.size()), th.RowHeight + 2, scroll_,
                       [&](int64_t i, Rect rr) { row(c, i, rr); });
}

void Panel::row(Context& c, int64_t i, Rect r) {
  const auto& th = c.Theme;
  const scenediff::Change& ch = res_.Changes[size_t(i)];
  const uint64_t id = ui::core::IDSeq(c.ID("row"), i);
  // Copied: a click may start another comparison, which replaces the list.
  const std::string node = ch.Node;
  const bool clicked = c.Clicked(id, r);
  if (c.Hot() == id) c.Rect(r, th.WidgetHot);
  using enum scenediff::Kind;
  // Additions take the AxisY colour, removals the error colour, and every other kind the warning
  // colour.
  const auto col = ch.Kind == KindNodeAdded || ch.Kind == KindComponentAdded || ch.Kind == KindFieldAdded ? th.AxisY
                   : ch.Kind == KindNodeRemoved || ch.Kind == KindComponentRemoved || ch.Kind == KindFieldRemoved
                       ? th.Error
                       : th.Warn;
  c.Rect({r.X, r.Y + 2, 3, r.H - 4}, col);
  const std::string where = vdd::whereOf(ch), what = vdd::whatOf(ch);
  // The place column is as wide as its text but at most 45% of the row. In a row 400 wide a long
  // text is cut at 180, and the description starts at 192 with 208 left.
  const float ww = std::min(0.45f * r.W, c.TextSize(where).X + 12);
  c.PushClip({r.X + 8, r.Y, ww, r.H});
  c.Text(where, r.X + 8, c.TextY(r), th.Text);
  c.PopClip();
  const Rect rest{r.X + 12 + ww, r.Y, std::max(0.0f, r.W - 12 - ww), r.H};
  c.PushClip(rest);
  c.Text(what, rest.X, c.TextY(r), th.TextDim);
  c.PopClip();
  widgets::TooltipAfter(c, id, where + "\n" + what, 0.5);
  // Handled last, after the row has finished with ch, because reveal() opens documents and calls
  // out to other parts of the editor. Results that are not scenes, and changes without a node,
  // have nothing to select.
  if (clicked && res_.Scene && !node.empty()) reveal(node);
}

// Opens the compared file through the document manager, finds the node there and selects it. Text
// that is not a node ID is ignored; a failed open or a missing node ends in a notice and leaves
// the selection alone.
void Panel::reveal(std::string_view text) {
  auto id = vorn::core::ids::ParseNodeID(text);
  if (!id || d_.Docs == nullptr || d_.Docs->Documents() == nullptr) return;
  auto doc = d_.Docs->Documents()->Open(rel_);
  if (!doc) {
    if (d_.Notices != nullptr) d_.Notices->Notify(core::context::LevelError, doc.error().Text());
    return;
  }
  scene::Scene* s = (*doc)->Scene();
  // A null scene yields a zero handle, so the IsZero test below stops before s is dereferenced. A
  // node removed since the chosen revision is caught by the same check.
  const scene::NodeHandle h = s == nullptr ? scene::NodeHandle{} : s->Handle(*id);
  if (h.IsZero() || !s->IsAlive(h)) {
    if (d_.Notices != nullptr)
      d_.Notices->Notify(core::context::LevelInfo,
                         i18n::Tr("editor.vcsdiff.the_node_is_not_in", "The node is not in the working copy"));
    return;
  }
  const vorn::core::ids::NodeID one[] = {*id};
  if (d_.Selection != nullptr) d_.Selection->Select(one);
  if (d_.ShowHierarchy) d_.ShowHierarchy();
}

}  // namespace vorn::editor::panels::vcsdiff
