// The panel object: the page list, drafts, reset, Apply, Refresh and the frame.
#include "vorn/editor/panels/projectsettings/projectsettings.hpp"

#include <algorithm>
#include <cmath>

#include "vorn/editor/core/context/types.hpp"
#include "vorn/editor/panels/projectsettings/internal.hpp"
#include "vorn/engine/module/sections.hpp"
#include "vorn/i18n/i18n.hpp"
#include "vorn/ui/core/core.hpp"

namespace vorn::editor::panels::projectsettings {

namespace errs = vorn::core::errs;
namespace ui_ = vorn::ui;
using ui_::core::Context;

// Copying a Project copies its node pointers, so both would share the same Extra and Settings
// nodes. Each non-null one is replaced by a new node, and null entries stay null.
std::shared_ptr<project::Project> CloneProject(const project::Project& p) {
  auto out = std::make_shared<project::Project>(p);
  for (auto& b : out->Extra)
    if (b) b = std::make_shared<format::vntext::Node>(*b);
  if (out->Settings) out->Settings = std::make_shared<format::vntext::Node>(*out->Settings);
  return out;
}

std::string psDetail(std::string_view pageTitle) {
  return i18n::Tr("editor.projectsettings.title", "Project Settings") + " \u203a " + std::string(pageTitle);
}

Panel::Panel(Deps d) : d_(std::move(d)) {}
Panel::~Panel() = default;

std::string Panel::Title() const {
  std::string t = i18n::Tr("editor.projectsettings.title", "Project Settings");
  if (dirty_) t += " *";
  return t;
}

int Panel::TabOf(std::string_view page) const {
  auto it = tab_.find(page);
  return it == tab_.end() ? 0 : it->second;
}

// An empty id is ignored. The scroll offset belonged to the previous page, so it starts at the
// top. The id is not checked against pages(): Draw() leaves the page area empty when none matches.
void Panel::Show(std::string_view page) {
  if (page.empty()) return;
  page_.assign(page);
  scroll_ = 0;
}

void Panel::Focus(std::string_view page, std::string_view field) {
  Show(page);
  flash_.assign(field);
  // Zero means the flash has not started; Draw() puts in the time of the first frame that shows
  // it. flashGo_ asks for a single scroll to the field.
  flashAt_ = 0;
  flashGo_ = true;
}

// Builds the list anew on each call from the project, the sections, the registered pages and the
// setting owners. Index(), PageIDs() and Draw() all use it, so the ids made here are the ones
// Show() and tab_ work with.
std::vector<Panel::page> Panel::pages() {
  std::vector<page> out;
  out.push_back({.id = "project", .title = i18n::Tr("editor.projectsettings.page_project", "Project"), .order = 0,
                 .project = true});
  if (d_.Settings != nullptr)
    out.push_back({.id = "registry",
                   .title = i18n::Tr("editor.projectsettings.page_registry", "Settings Registry"),
                   .order = 1000,
                   .settings = [this](Context& c) { return drawRegistry(c); }});
  std::vector<services::SettingsPage> reg;
  if (d_.Pages) reg = d_.Pages();
  std::set<std::string, std::less<>> withPage;
  if (d_.Sections != nullptr)
    for (const auto& sec : d_.Sections->List()) {
      if (!sec) continue;
      page p{.id = sec->ID, .title = sec->Title, .order = sec->Order, .section = sec->ID, .owner = sec->Owner};
      // The loop does not stop at a match, so the last registered page for a section decides the
      // drawer. A label key wins over plain label text, and with neither the title stays as it
      // was.
      for (const auto& rp : reg) {
        if (rp.Section != sec->ID) continue;
        p.draw = rp.Draw;
        if (!rp.Label.Key.empty())
          p.title = i18n::Tr(rp.Label.Key, rp.Label.En);
        else if (!rp.Label.En.empty())
          p.title = rp.Label.En;
      }
      // A module's own drawer takes precedence over the automatic form, and a section with neither
      // gets no page. autoOf does not own the section, so a page must not outlive it.
      if (!p.draw && sec->Type != nullptr) p.autoOf = sec.get();
      if (!p.draw && p.autoOf == nullptr) continue;
      withPage.insert(p.owner);
      out.push_back(std::move(p));
    }
  if (d_.Settings != nullptr)
    for (const auto& op : owners()) {
      // An owner that already has a section page shows its defaults there as a second tab, see
      // drawPage().
      if (withPage.contains(op.owner)) continue;
      const std::string owner = op.owner;
      out.push_back({.id = "defaults/" + owner,
                     .title = op.title,
                     .order = 500,
                     .owner = owner,
                     .settings = [this, owner](Context& c) { return drawDefaults(c, owner); }});
    }
  // Stable, so equal orders keep the order of insertion: a section with order 0 comes after the
  // Project page, and one with 1000 after the registry. Owners' default pages sit between them at
  // 500.
  std::stable_sort(out.begin(), out.end(), [](const page& a, const page& b) { return a.order < b.order; });
  return out;
}

std::vector<std::string> Panel::PageIDs() {
  std::vector<std::string> ids;
  for (const auto& p : pages()) ids.push_back(p.id);
  return ids;
}

// Makes the draft the first time its page is drawn. A failure goes to err_ and gives null, which
// drawPage() treats as no change. The pointer leads into drafts_, so it is invalid once reset() or
// restore() clears the map.
engine::module::SectionValue* Panel::draft(std::string_view id) {
  if (auto it = drafts_.find(id); it != drafts_.end()) return &it->second;
  auto v = engine::module::orEmpty(d_.Sections).Draft(id);
  if (!v) {
    err_ = v.error().Text();
    return nullptr;
  }
  // A second draft is requested as the untouched baseline, since the first is edited in place.
  // Refresh() compares the two; without a baseline it keeps the draft.
  if (auto orig = engine::module::orEmpty(d_.Sections).Draft(id)) draftOrigin_.insert_or_assign(std::string(id), *orig);
  return &drafts_.insert_or_assign(std::string(id), std::move(*v)).first->second;
}

// Loads the form from the live project and store, dropping drafts, errors and undo history. work_
// and origin_ are separate clones: the first is edited, the second shows what the edits started
// from.
void Panel::reset() {
  if (d_.Project == nullptr) return;
  work_ = CloneProject(*d_.Project);
  origin_ = CloneProject(*d_.Project);
  drafts_.clear();
  draftOrigin_.clear();
  proj_.clear();
  if (d_.Settings != nullptr)
    for (auto& [k, v] : d_.Settings->ProjectValues()) proj_.emplace(k, v.Clone());
  dirty_ = projDirty_ = false;
  err_.clear();
  undo_.clear();
  redo_.clear();
  gesture_ = false;
  // Taken last, when work_ and proj_ are filled, because the first touch() pushes it as the undo
  // step.
  base_ = capture();
}

// The store's own refusal of a project layer, asked before anything is written: a key
// without project values, or a value its setting refuses.
errs::Status Panel::checkProject() const {
  if (d_.Settings == nullptr) return {};
  // Stops at the first key that fails, so a single error is reported.
  for (const auto& [k, v] : proj_) {
    const engine::settings::Desc* desc = d_.Settings->Desc(k);
    if (desc == nullptr || !desc->Flags.Has(engine::settings::FlagProject))
      return std::unexpected(errs::New("engine.module", "setting #" + std::to_string(k) + " has no project value"));
    if (auto ch = d_.Settings->Check(k, v); ch.Err) return std::unexpected(ch.Err);
  }
  return {};
}

// Works in three stages: build and check a copy, save it, then hand the values to the live
// sections and store. A failure before the save changes neither the disk nor the form; a later one
// keeps the drafts and lets recheck() work out what is still unapplied.
void Panel::apply() {
  if (d_.Project == nullptr || !work_) return;
  // Blocks are replaced in a copy, so a section that fails halfway does not leave work_ with some
  // blocks already exchanged.
  auto out = CloneProject(*work_);
  auto& secs = engine::module::orEmpty(d_.Sections);
  // Every check comes before the write, in the sections' order, so the error reported and
  // the order of appended blocks do not depend on the drafts map.
  for (const auto& sec : secs.List()) {
    if (!sec) continue;
    auto it = drafts_.find(sec->ID);
    if (it == drafts_.end()) continue;
    auto block = secs.Node(sec->ID, it->second);
    if (!block) {
      err_ = block.error().Text();
      return;
    }
    out->ReplaceBlock(*block ? std::make_shared<format::vntext::Node>(std::move(**block)) : nullptr, sec->Heads());
  }
  // With an unchanged layer, the copy keeps the Settings node it got from work_.
  if (projDirty_ && d_.Settings != nullptr) {
    if (auto st = checkProject(); !st) {
      err_ = st.error().Text();
      return;
    }
    auto node = d_.Settings->ProjectNode(proj_);
    out->Settings = node ? std::make_shared<format::vntext::Node>(std::move(*node)) : nullptr;
  }
  if (auto st = out->Save(); !st) {
    err_ = st.error().Text();
    return;
  }
  // What is on disk is the project from now on, whatever follows: a later writer of the
  // shared record must not put the old blocks back.
  *d_.Project = *CloneProject(*out);
  // The baseline moves with the saved file, so if a step below fails, a later Refresh() still
  // measures edits against what was written.
  origin_ = CloneProject(*out);
  for (const auto& sec : secs.List()) {
    if (!sec || d_.Sections == nullptr) continue;
    auto it = drafts_.find(sec->ID);
    if (it == drafts_.end()) continue;
    // Set() gets its own copy, so the draft is still in the form if this section or a later one
    // refuses. Sections set before the failure stay live.
    auto live = d_.Sections->Copy(sec->ID, it->second);
    if (!live) {
      err_ = live.error().Text();
      recheck();
      return;
    }
    if (auto st = d_.Sections->Set(sec->ID, std::move(*live)); !st) {
      err_ = st.error().Text();
      recheck();
      return;
    }
  }
  if (projDirty_ && d_.Settings != nullptr)
    if (auto st = d_.Settings->SetProject(proj_); !st) {
      err_ = st.error().Text();
      recheck();
      return;
    }
  // Must follow SetProject() and the section updates: it rereads the live values and throws away
  // proj_ and the drafts they were taken from.
  reset();
  if (d_.Notices == nullptr) return;
  std::string note = d_.OnApply ? d_.OnApply() : std::string();
  if (note.empty())
    d_.Notices->Notify(core::context::LevelInfo, i18n::Tr("editor.projectsettings.saved_project_vorn_settings_apply",
                                                          "Saved project.vorn, settings apply on the next Play"));
  else
    d_.Notices->Notify(core::context::LevelInfo, i18n::Tr("editor.projectsettings.saved_project_vorn_note",
                                                          "Saved project.vorn, {note}", {i18n::Str("note", note)}));
}

void Panel::ApplyNow() {
  if (dirty_) apply();
}

// Takes in a project that was replaced under the form. Without unapplied changes it simply
// reloads; otherwise it merges field by field. If the width was 1280, the user typed 1600 and the
// file now says 1920, 1600 stays; had the user left 1280, the form would show 1920.
void Panel::Refresh() {
  if (!work_ || d_.Project == nullptr) return;
  if (!dirty_) {
    reset();
    return;
  }
  // Keep what the user changed, take everything else from the new file, so Apply never
  // writes back blocks or fields the user did not touch.
  auto fresh = CloneProject(*d_.Project);
  // Refers into origin_, so origin_ is replaced only after the comparisons below.
  const project::Project& was = *origin_;
  project::Project& w = *work_;
  if (w.Name != was.Name) fresh->Name = w.Name;
  if (w.MainScene != was.MainScene) fresh->MainScene = w.MainScene;
  if (w.DefaultSpace != was.DefaultSpace) fresh->DefaultSpace = w.DefaultSpace;
  if (w.Window.Width != was.Window.Width) fresh->Window.Width = w.Window.Width;
  if (w.Window.Height != was.Window.Height) fresh->Window.Height = w.Window.Height;
  if (w.Window.Title != was.Window.Title) fresh->Window.Title = w.Window.Title;
  work_ = std::move(fresh);
  origin_ = CloneProject(*d_.Project);
  auto& secs = engine::module::orEmpty(d_.Sections);
  for (auto it = drafts_.begin(); it != drafts_.end();) {
    auto o = draftOrigin_.find(it->first);
    // A draft still equal to its baseline was only looked at. It is dropped, so the next draft()
    // reads the section's new values.
    if (o != draftOrigin_.end() && secs.Same(it->first, it->second, o->second)) {
      draftOrigin_.erase(o);
      it = drafts_.erase(it);
    } else {
      ++it;
    }
  }
  // The project layer is kept or reloaded as a whole: one changed setting keeps all of proj_.
  if (!projDirty_) {
    proj_.clear();
    if (d_.Settings != nullptr)
      for (auto& [k, v] : d_.Settings->ProjectValues()) proj_.emplace(k, v.Clone());
  }
  recheck();
  if (d_.Notices != nullptr)
    d_.Notices->Notify(core::context::LevelWarning,
                       i18n::Note("editor.projectsettings.project_vorn_changed_while_project",
                                  "project.vorn changed while Project Settings has unapplied changes: Apply "
                                  "overwrites it, Revert loads it"));
}

void Panel::nav(Context& c, const std::vector<page>& ps, Rect col) {
  const auto& th = c.Theme;
  c.Rect(col, th.PanelAlt);
  c.PushClip(col);
  float y = col.Y + th.Padding;
  for (size_t i = 0; i < ps.size(); ++i) {
    const Rect r{col.X + 4, y, col.W - 8, th.RowHeight};
    const ui_::core::ID id = c.IDInt(int64_t(1000 + i));
    if (c.Clicked(id, r)) Show(ps[i].id);
    const bool on = ps[i].id == page_;
    const bool hot = c.Hovered(id);
    if (on) {
      c.List().RoundRect(r, th.Radius.Menu, th.SelectionDim, ui_::draw::CornersAll);
      c.Rect({r.X, r.Y + 3, 2, r.H - 6}, th.Accent);
    } else if (hot) {
      c.List().RoundRect(r, th.Radius.Menu, th.WidgetHot, ui_::draw::CornersAll);
    }
    // Text starts 10 in from the row's left edge, which leaves 4 free on the right. A title that
    // had to be shortened gets its full text as a tooltip.
    const float tw = r.W - 14;
    const std::string shown = ui_::widgets::Elide(c, ps[i].title, tw);
    c.Text(shown, r.X + 10, c.TextY(r), on || hot ? th.Text : th.TextDim);
    if (shown != ps[i].title) ui_::widgets::TooltipAfter(c, id, ps[i].title, 0.5);
    y += th.RowHeight + 2;
  }
  c.PopClip();
}

// Returns true when the page changed a value, which makes Draw() call touch(). Pages drawn from
// the store come first because they need no draft. An owner with defaults gets tabs, and tab 1,
// the one FocusRef() selects, shows them in place of the page's own form.
bool Panel::drawPage(Context& c, const page& p) {
  if (p.settings) return p.settings(c);
  if (!p.owner.empty() && hasDefaults(p.owner)) {
    if (tabs(c, p.id) == 1) return drawDefaults(c, p.owner);
  }
  if (p.project) return work_ ? drawProject(c, *work_) : false;
  if (p.draw) {
    auto* v = draft(p.section);
    return v != nullptr && p.draw(*v);
  }
  if (p.autoOf != nullptr) {
    auto* v = draft(p.section);
    return v != nullptr && autoForm(c, *p.autoOf, *v);
  }
  return false;
}

void Panel::Draw(services::Frame& frame, Rect r) {
  if (frame.UI == nullptr) return;
  Context& c = *frame.UI;
  const auto& th = c.Theme;
  if (d_.Project == nullptr) {
    c.Cursor() = {r.X + th.Padding, r.Y + th.Padding, std::max(0.f, r.W - 2 * th.Padding), th.RowHeight, th.Padding,
                  th.Spacing};
    ui_::widgets::LabelDim(c, i18n::Tr("editor.projectsettings.no_project", "No project"));
    return;
  }
  // The form is loaded on the first frame that has a project, not in the constructor.
  if (!work_) reset();
  const std::vector<page> ps = pages();
  if (page_.empty() && !ps.empty()) page_ = ps.front().id;

  ui_::core::Cursor outer{r.X + th.Padding, r.Y + th.Padding, std::max(0.f, r.W - 2 * th.Padding), th.RowHeight,
                          th.Padding, th.Spacing};
  c.PushCursor(outer);
  ui_::core::Cursor& k = c.Cursor();
  // The button row.
  const float rowY = k.Y, rowH = k.RowH, left = k.X;
  // The button comes first in the condition so that it is drawn even when there is nothing to
  // apply; a click then does nothing.
  if (ui_::widgets::ButtonRect(c, c.ID("apply"), i18n::Tr("editor.projectsettings.apply", "Apply"),
                               {left, rowY, 90, rowH}) &&
      dirty_)
    apply();
  if (ui_::widgets::ButtonRect(c, c.ID("revert"), i18n::Tr("editor.projectsettings.revert", "Revert"),
                               {left + 96, rowY, 90, rowH}))
    reset();
  {
    const Rect status{left + 196, rowY, std::max(0.f, k.W - 196), rowH};
    if (!err_.empty())
      c.TextIn(ui_::widgets::Elide(c, err_, status.W), ui_::core::AlignLeft, status, th.Error);
    else if (dirty_)
      c.TextIn(ui_::widgets::Elide(c, i18n::Tr("editor.projectsettings.unsaved_changes", "Unsaved changes"), status.W),
               ui_::core::AlignLeft, status, th.Warn);
  }
  float top = rowY + rowH + th.Spacing;
  Rect area{};
  // A narrow panel gets a drop-down instead of the page column. sel stays -1 when page_ is not in
  // the list.
  if (r.W < 420) {
    std::vector<std::string> titles;
    int sel = -1;
    for (size_t i = 0; i < ps.size(); ++i) {
      titles.push_back(ps[i].title);
      if (ps[i].id == page_) sel = int(i);
    }
    std::vector<std::string_view> views(titles.begin(), titles.end());
    const Rect combo{r.X + th.Padding, top, std::max(0.f, r.W - 2 * th.Padding), th.RowHeight};
    if (ui_::widgets::Combo(c, c.ID("pages"), &sel, views, false, combo) && sel >= 0 && size_t(sel) < ps.size())
      Show(ps[size_t(sel)].id);
    top += th.RowHeight + th.Spacing;
    area = {r.X, top, std::max(0.f, r.W - th.ScrollbarW - 2), std::max(0.f, r.Y + r.H - top)};
  } else {
    // About a quarter of the width within limits: 420 wide gives 100.8, raised to 120; 600 gives
    // 144; from 750 on it stays at 180.
    const float cw = std::clamp(0.24f * r.W, 120.f, 180.f);
    nav(c, ps, {r.X, top, cw, std::max(0.f, r.Y + r.H - top)});
    const float ax = r.X + cw + 8;
    area = {ax, top, std::max(0.f, r.X + r.W - ax - th.ScrollbarW - 2), std::max(0.f, r.Y + r.H - top)};
  }
  c.PopCursor();

  // The page area.
  const float visible = area.H - 2 * th.Padding;
  // content_ is the height measured in the previous frame, as this one has not been drawn yet.
  // With 900 of content and 600 visible, scrolling stops at 300; content that fits gives 0.
  const float largest = std::max(0.f, content_ - visible);
  if (c.MouseOver(c.ID("scroll"), area)) {
    const auto s = c.Scroll();
    scroll_ -= s.Lines.Y * 3 * th.RowHeight + s.Pixels.Y * 10;
  }
  scroll_ = std::clamp(scroll_, 0.f, largest);
  c.PushClip(area);
  const float contentTop = area.Y + th.Padding;
  c.PushCursor({area.X + th.Padding, contentTop - scroll_, std::max(0.f, area.W - 2 * th.Padding), th.RowHeight,
                th.Padding, th.Spacing});
  if (!flash_.empty()) {
    // Timed from the first frame drawn rather than from the request, so the flash gets its full
    // time even if the panel was not on screen then.
    if (flashAt_ == 0) flashAt_ = c.Time;
    c.Flash = flash_;
    c.FlashAt = flashAt_;
    c.FlashSeen = false;
  }
  bool changed = false;
  const float startY = c.Cursor().Y;
  for (const auto& p : ps)
    if (p.id == page_) {
      c.PushID(p.id);
      changed = drawPage(c, p);
      c.PopID();
      break;
    }
  const float used = c.Cursor().Y - startY;
  if (!flash_.empty()) {
    if (c.FlashSeen && flashGo_) {
      // Turns the field's screen position into an offset in the content and puts it a third of the
      // way down. With contentTop 100, no scroll, FlashY 900 and 600 visible, that is 900 - 100 -
      // 200 = 600; if the page is 1000 high, the clamp makes it 400. It uses this frame's height,
      // because content_ may still describe another page.
      const float want = c.FlashY + scroll_ - contentTop - visible / 3;
      scroll_ = std::clamp(want, 0.f, std::max(0.f, used - visible));
      // Scrolls once, so the user can scroll away while the flash is still running.
      flashGo_ = false;
    }
    if (c.Time - flashAt_ > 2) flash_.clear();
  }
  // The context is shared with whatever draws after this panel, so the request is withdrawn;
  // flash_ sets it again next frame.
  c.Flash.clear();
  content_ = used;
  c.PopCursor();
  c.PopClip();
  ui_::widgets::ScrollBar(c, c.ID("vbar"), scroll_, bar_, {area.X + area.W + 2, area.Y, th.ScrollbarW, area.H},
                          content_, visible);
  // touch() has to come before settle(). The other way round, settle() could close the old gesture
  // with this frame's edited values as base_, and the new undo step would hold the state after the
  // edit.
  if (changed) touch();
  settle(c);
}

}  // namespace vorn::editor::panels::projectsettings
