/*
 * Draws the list of documents that refer to one target asset and runs the replace, clear and
 * delete actions on it. Show sets the target, and refresh asks the reference service for hits and
 * flattens them into one row list that holds indexes into the hits. The replace and clear buttons
 * first ask a question; its answer calls runReplace, which begins a job, rewrites the files on the
 * task queue or at once, and then finishes it. The completion calls refresh again, so the list
 * shows the new state. Drawing goes through a stored copy of the frame, which Draw must set before
 * the helpers run.
 */
#include "vorn/editor/panels/references/references.hpp"

#include <algorithm>

#include "vorn/asset/pipeline/pipeline.hpp"
#include "vorn/core/strs/strs.hpp"
#include "vorn/editor/core/document/manager.hpp"
#include "vorn/editor/core/tasks/tasks.hpp"
#include "vorn/i18n/i18n.hpp"
#include "vorn/ui/core/core.hpp"
#include "vorn/ui/widgets/widgets.hpp"

namespace vorn::editor::panels::references {

namespace widgets = vorn::ui::widgets;
namespace ctxns = vorn::editor::core::context;
namespace strs = vorn::core::strs;

namespace {

// The span points into the caller's braced list, whose array lives until the end of the calling
// expression.
std::string refsNote(std::string_view key, std::string_view en, std::initializer_list<i18n::Arg> args = {}) {
  return i18n::Note(key, en, std::span<const i18n::Arg>(args.begin(), args.size()));
}

// Gives the part after the last slash, or the whole text when there is none: "assets/a.png" gives
// "a.png". The result is a view into the argument, so the string behind it has to outlive it.
std::string_view refsLast(std::string_view path) {
  const size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// The project test comes first, so Kind plays no part for a project reference. Kinds not in the
// table fall through to the unknown icon.
std::string_view refsKindIcon(const prefs::Ref& r) {
  if (r.Project) return "cat.settings";
  static constexpr std::pair<std::string_view, std::string_view> icons[] = {
      {"scene", "file.scene"}, {"prefab", "file.prefab"}, {"data", "file.data"}, {"table", "file.table"},
      {"preset", "file.preset"}};
  for (auto [k, icon] : icons)
    if (r.Kind == k) return icon;
  return "file.unknown";
}

void refsNotify(const Deps& d, ctxns::Level level, std::string text) {
  if (d.Notices != nullptr) d.Notices->Notify(level, std::move(text));
}

}  // namespace

// Shortens the node path to its last segment before formatting, while the tooltip keeps the whole
// path without its leading slash. "/Root/Hero" with owner "stage.Sprite" and field "texture" gives
// "Hero · stage.Sprite · texture" and the tooltip "Root/Hero".
std::pair<std::string, std::string> PlaceLabel(const prefs::Place& p) {
  std::string_view nodePath = p.Path;
  if (nodePath.starts_with('/')) nodePath.remove_prefix(1);
  // The place is copied because nodePath still views p.Path; changing the copy leaves that view
  // intact for the tooltip.
  prefs::Place shown = p;
  shown.Path = nodePath.empty() ? std::string() : std::string(refsLast(nodePath));
  return {shown.String(), std::string(nodePath)};
}

// Takes one of three routes: a project reference only raises a notice, scenes and prefabs open
// through the document manager, and other kinds go to the navigation service by path. The place
// matters only on the second route, and there only its Node.
void openPlace(const prefs::Ref& ref, const prefs::Place& place, const Deps& d) {
  if (ref.Project) {
    refsNotify(d, ctxns::LevelInfo,
               refsNote("editor.references.the_startup_scene_is_set", "The startup scene is set in Project Settings"));
    return;
  }
  if (ref.Kind == "scene" || ref.Kind == "prefab") {
    auto* docs = d.Docs != nullptr ? d.Docs->Documents() : nullptr;
    if (docs == nullptr) return;
    // The document has to open before the node is selected, since the node belongs to it. On
    // failure the error is reported and the selection is not touched.
    if (auto doc = docs->Open(ref.Path); !doc) {
      refsNotify(d, ctxns::LevelError, doc.error().Text());
      return;
    }
    if (!place.Node.IsZero() && d.Selection != nullptr) {
      const vorn::core::ids::NodeID n = place.Node;
      d.Selection->Select(std::span<const vorn::core::ids::NodeID>(&n, 1));
      if (d.ShowHierarchy) d.ShowHierarchy();
    }
    return;
  }
  if (d.Nav != nullptr) d.Nav->Open(ctxns::Location{.Path = ref.Path, .Offset = -1});
}

// Called on each frame; yields {zero id, false} until a row is clicked. The caller owns the search
// text, which is edited in place and so survives from frame to frame.
std::pair<AssetID, bool> pickAsset(ui::core::Context& c, uint64_t popup, const asset::pipeline::Pipeline* pipe,
                                   std::string_view kind, std::string& search, AssetID exclude) {
  // A closed popup returns here without EndPopup, which is paired with a BeginPopup that returned
  // true.
  if (!c.BeginPopup(popup, 360)) return {{}, false};
  const Rect line = c.Cursor().Next(c.Theme.RowHeight);
  widgets::SearchField(c, ui::core::IDSeq(popup, 1), &search, line);
  // The query and each path are both lowercased, so " HERO " finds "assets/Hero.png".
  std::string query(strs::TrimSpace(search));
  query = strs::LowerASCII(query);
  std::vector<asset::pipeline::AssetInfo> all = pipe != nullptr ? pipe->Assets() : std::vector<asset::pipeline::AssetInfo>{};
  // Sorting by path keeps the rows in a steady order, whatever order the pipeline lists them in.
  std::sort(all.begin(), all.end(), [](const auto& a, const auto& b) { return a.Path < b.Path; });
  std::pair<AssetID, bool> chosen{};
  int shown = 0;
  for (const auto& a : all) {
    // The cap counts matches, not assets looked at, so a narrower search can bring later paths
    // into view.
    if (shown >= 200) break;
    if (a.ID == exclude || (!kind.empty() && a.Kind != kind)) continue;
    if (!query.empty()) {
      std::string low = a.Path;
      low = strs::LowerASCII(low);
      if (low.find(query) == std::string::npos) continue;
    }
    ++shown;
    // The id comes from the path, not the position, so a row keeps its identity while the filter
    // changes. The loop goes on after a click, so the remaining rows are still drawn in this
    // frame.
    if (widgets::Selectable(c, ui::core::IDOf("references.pick/" + a.Path), a.Path, false)) {
      chosen = {a.ID, true};
      c.ClosePopup(popup);
    }
  }
  if (shown == 0) widgets::LabelDim(c, i18n::Tr("editor.references.no_matching_assets", "No matching assets"));
  c.EndPopup();
  return chosen;
}

// A refusal by Begin is reported and ends the call without done. The completion holds its own copy
// of d, so the caller's Deps may go away, but the services it points to must live until the job
// has finished.
void runReplace(AssetID from, AssetID to, const std::string& label, std::function<void()> done, const Deps& d) {
  if (d.Refs == nullptr) return;
  auto job = d.Refs->Begin(from, to);
  if (!job) {
    refsNotify(d, ctxns::LevelError, job.error().Text());
    return;
  }
  // The job is shared because the queued rewrite and the completion both need it after this
  // function has returned.
  auto shared = std::make_shared<core::refs::Job>(std::move(*job));
  auto finish = [shared, label, done, d](errs::Error err) {
    // Finish runs only when the rewrite gave no error. An error from Finish itself lands in err
    // too, so one branch reports both failures.
    if (!err)
      if (auto st = d.Refs->Finish(*shared); !st) err = st.error();
    if (err) {
      refsNotify(d, ctxns::LevelError,
                 refsNote("editor.references.error_originals_in_backup", "{error} (originals in {backup})",
                          {i18n::Str("error", err.Text()), i18n::Str("backup", shared->Backup)}));
    } else {
      // Rewritten files and open documents are counted together: one of each reads as "2 file(s)
      // updated".
      const size_t n = shared->Changed().size() + shared->Docs.size();
      std::string text = refsNote("editor.references.label_n_file_s_updated", "{label}: {n} file(s) updated",
                                  {i18n::Str("label", label), i18n::Str("n", std::to_string(n))});
      // The backup folder is named only if files were rewritten; changes to open documents alone
      // leave nothing there to point at.
      if (!shared->Changed().empty())
        text += refsNote("editor.references.originals_in_backup", ", originals in {backup}",
                         {i18n::Str("backup", shared->Backup)});
      refsNotify(d, ctxns::LevelInfo, std::move(text));
    }
    if (done) done();
  };
  // With no files to rewrite there is no work for a task, so the completion runs straight away.
  if (shared->Files.empty()) {
    finish({});
    return;
  }
  if (d.Tasks != nullptr) {
    std::string detail;
    for (const auto& p : shared->Files) detail += (detail.empty() ? "" : ", ") + p;
    // The work function holds only the rewrite. Finish, the notice and done wait for Then, which
    // hands over the task's error.
    auto t = d.Tasks->Work({.Title = label, .Kind = "refs", .Detail = detail},
                           [shared](core::tasks::Task&) { return shared->Rewrite(); });
    t->Then([finish](core::tasks::Task& task) { finish(task.Err()); });
    return;
  }
  // Without a queue the rewrite blocks, and done has already run when runReplace returns.
  auto st = shared->Rewrite();
  finish(st ? errs::Error() : st.error());
}

std::string Panel::Title() const { return i18n::Tr("editor.references.title", "References"); }

// The kind is cleared before the lookup, so an asset that is neither live nor in a grave leaves it
// empty and the picker then offers every kind. A deleted asset takes its kind from its grave, so
// the picker can still filter for it.
void Panel::Show(AssetID t, std::vector<AssetID> del) {
  target = t;
  deleting = std::move(del);
  scroll = 0;
  kind.clear();
  if (d.Pipeline != nullptr) {
    if (auto e = d.Pipeline->Entry(t))
      kind = e->Kind;
    else if (auto g = d.Pipeline->Grave(t))
      kind = g->Kind;
  }
  refresh();
}

// Adds a row with place -1 for each document, followed by one row per place. Two hits with two
// places and one place give (0,-1), (0,0), (0,1), (1,-1), (1,0). Rows are only valid for the hits
// they were built from, so both change here together.
void Panel::refresh() {
  hits = d.Refs != nullptr && !target.IsZero() ? d.Refs->Find(target) : std::vector<core::refs::Hit>{};
  rows.clear();
  for (size_t i = 0; i < hits.size(); ++i) {
    rows.push_back({int64_t(i), -1});
    for (size_t j = 0; j < hits[i].Places.size(); ++j) rows.push_back({int64_t(i), int64_t(j)});
  }
}

std::string Panel::name() const {
  if (d.Pipeline != nullptr) {
    if (auto [path, ok] = d.Pipeline->PathOf(target); ok) return path;
    if (auto g = d.Pipeline->Grave(target))
      return i18n::Tr("editor.references.path_deleted", "{path} (deleted)", {i18n::Str("path", g->Path)});
  }
  return target.String();
}

// The list is moved out and cleared before the callback runs, so a callback that calls Show can
// set a new list without losing it afterwards.
void Panel::deleteNow() {
  std::vector<AssetID> list = std::move(deleting);
  deleting.clear();
  if (d.Delete) d.Delete(list);
  refresh();
}

void Panel::Draw(services::Frame& frame, Rect r) {
  f = frame;
  auto& c = *f.UI;
  const auto& th = c.Theme;
  const ui::core::RegionScope region(c, r);
  // footer opens the picker and draws it with this id, so it is worked out once per frame, inside
  // the region, before either happens.
  pickerID = c.ID("picker");
  if (target.IsZero()) {
    widgets::LabelWrapped(c,
                          i18n::Tr("editor.references.select_asset_hint",
                                   "Select an asset and press {key} or use Find References in its menu.",
                                   {i18n::Str("key", "Shift+F12")}),
                          true);
    return;
  }
  const Rect head = c.Cursor().Next(th.RowHeight);
  const std::string refreshLabel = i18n::Tr("editor.references.refresh", "Refresh");
  const float bw = c.TextSize(refreshLabel).X + 16;
  if (widgets::ButtonRect(c, c.ID("refresh"), refreshLabel, {head.X + head.W - bw, head.Y, bw, head.H})) refresh();
  const std::string full = name();
  const std::string_view last = refsLast(full);
  const size_t slash = full.rfind('/');
  // A name without a slash, such as a bare id, shows "." as its folder.
  const std::string_view folder = slash == std::string::npos ? std::string_view(".") : std::string_view(full).substr(0, slash);
  // The clip ends 4 short of the button, so a long path cannot run under it.
  c.PushClip({head.X, head.Y, std::max(0.0f, head.W - bw - 4), head.H});
  c.Text(last, head.X, c.TextY(head), th.Text);
  c.Text(folder, head.X + c.TextSize(last).X + 10, c.TextY(head), th.TextDim);
  c.PopClip();
  widgets::LabelDim(c, hits.empty() ? i18n::Tr("editor.references.nothing_references_this_asset",
                                               "Nothing references this asset")
                                    : i18n::Tr("editor.references.n_file_s_reference_it", "{n} file(s) reference it",
                                               {i18n::Str("n", std::to_string(hits.size()))}));
  auto& cur = c.Cursor();
  const float top = cur.Y;
  // Keeps one row plus padding free for the footer. With the bottom at 300, top at 60, padding 6
  // and rows of 24, the list is 210 high.
  const float listH = std::max(0.0f, r.Y + r.H - top - (th.Padding + th.RowHeight));
  const uint64_t listID = c.ID("rows");
  widgets::VirtualList(c, listID, {r.X, top, r.W, listH}, int64_t(rows.size()), th.RowHeight, scroll,
                       [&](int64_t i, Rect rr) { drawRow(rows[size_t(i)], rr, ui::core::IDSeq(listID, i)); });
  // The list was placed by rectangle, so the cursor is moved past it by hand before the footer
  // takes its line.
  cur.Y = top + listH + 4;
  footer();
}

void Panel::drawRow(const row& rw, Rect r, uint64_t id) {
  auto& c = *f.UI;
  const auto& th = c.Theme;
  const core::refs::Hit& h = hits[size_t(rw.hit)];
  // A document row passes an empty place, whose zero node makes openPlace leave the selection
  // alone.
  if (c.Clicked(id, r)) openPlace(h.Ref, rw.place >= 0 ? h.Places[size_t(rw.place)] : prefs::Place{}, d);
  if (c.Hot() == id) c.Rect(r, th.WidgetHot);
  c.PushClip(r);
  if (rw.place < 0) {
    widgets::IconAt(c, refsKindIcon(h.Ref), {r.X + 2, r.Y + (r.H - 16) / 2, 16, 16}, th.TextDim);
    c.Text(h.Open ? h.Ref.Path + "  (open)" : h.Ref.Path, r.X + 24, c.TextY(r), th.Text);
    if (h.Err) c.TextIn(h.Err.Text(), ui::core::AlignRight, r, th.Error);
  } else {
    const auto [text, tip] = PlaceLabel(h.Places[size_t(rw.place)]);
    c.Text(text, r.X + 24 + th.Indent, c.TextY(r), th.TextDim);
    widgets::TooltipAfter(c, id, tip, 0.5);
  }
  c.PopClip();
}

void Panel::footer() {
  auto& c = *f.UI;
  const auto& th = c.Theme;
  const Rect line = c.Cursor().Next(th.RowHeight);
  float x = line.X;
  // Places buttons from left to right. x advances for disabled ones too, so the row does not shift
  // when the hits run out. The rectangle is returned with the click because the picker is anchored
  // to it.
  auto action = [&](std::string_view label, bool enabled, uint64_t id) {
    const float w = c.TextSize(label).X + 18;
    const Rect b{x, line.Y, w, line.H};
    x += w + 6;
    if (!enabled) {
      c.TextIn(label, ui::core::AlignCenter, b, th.TextDisabled);
      return std::pair{false, b};
    }
    return std::pair{widgets::ButtonRect(c, id, label, b), b};
  };
  const bool some = !hits.empty();
  if (auto [clicked, b] = action(i18n::Tr("editor.references.replace_with", "Replace with…"), some, c.ID("replace"));
      clicked) {
    pick.clear();
    c.CloseAllPopups();
    c.OpenPopup(pickerID, {b.X, b.Y - 300});
  }
  // action comes first in the condition so that the button is drawn even without a notices
  // service; only the click is dropped then.
  if (action(i18n::Tr("editor.references.clear_references_button", "Clear References"), some, c.ID("clear")).first &&
      d.Notices != nullptr) {
    ctxns::Question q;
    const std::string who = name();
    q.Title = i18n::Tr("editor.references.clear_references", "Clear references");
    q.Message = i18n::Tr("editor.references.every_reference_to_name_becomes",
                         "Every reference to {name} becomes None. Files that are not open are rewritten on disk; their "
                         "originals go to .vorn/recovery.",
                         {i18n::Str("name", who)});
    q.Buttons = {i18n::Tr("editor.references.clear", "Clear"), i18n::Tr("editor.references.cancel", "Cancel")};
    // The target and its name are captured by value, since the panel may show another asset by the
    // time the answer comes. The panel itself is captured by pointer and must outlive the
    // question.
    q.Then = [this, from = target, who](int button) {
      if (button != 0) return;
      runReplace(from, {},
                 i18n::Tr("editor.history.clear_references_to", "Clear references to {name}",
                          {i18n::Str("name", refsLast(who))}),
                 [this] { refresh(); }, d);
    };
    d.Notices->Ask(std::move(q));
  }
  // Here the tests come before action, so the button is left out entirely, not dimmed, when there
  // is nothing to delete.
  if (!deleting.empty() && d.Delete &&
      action(i18n::Tr("editor.references.delete_deleting_asset_s", "Delete {deleting} asset(s)",
                      {i18n::Str("deleting", std::to_string(deleting.size()))}),
             true, c.ID("delete"))
          .first)
    deleteNow();
  // Runs on each frame, as the picker returns at once while closed. Passing the target as the
  // excluded asset keeps it from being offered as its own replacement.
  if (auto [chosen, ok] = pickAsset(c, pickerID, d.Pipeline, kind, pick, target); ok) askReplace(chosen);
}

// Without a notices service nobody can confirm, so nothing is replaced.
void Panel::askReplace(AssetID with) {
  if (d.Notices == nullptr) return;
  const std::string who = name();
  const std::string rel = d.Pipeline != nullptr ? d.Pipeline->PathOf(with).first : std::string();
  ctxns::Question q;
  q.Title = i18n::Tr("editor.references.replace_references", "Replace references");
  q.Message = i18n::Tr("editor.references.replace_every_reference_to_name",
                       "Replace every reference to {name} with {rel}. Files that are not open are rewritten on disk; "
                       "their originals go to .vorn/recovery.",
                       {i18n::Str("name", who), i18n::Str("rel", rel)});
  q.Buttons = {i18n::Tr("editor.references.replace", "Replace"), i18n::Tr("editor.references.cancel", "Cancel")};
  q.Then = [this, from = target, with, who](int button) {
    // Button 0 is the first entry of q.Buttons; other answers leave the files alone.
    if (button != 0) return;
    runReplace(from, with,
               i18n::Tr("editor.history.replace_references_to", "Replace references to {name}",
                        {i18n::Str("name", refsLast(who))}),
               [this] { refresh(); }, d);
  };
  d.Notices->Ask(std::move(q));
}

}  // namespace vorn::editor::panels::references
