// The form's own undo history (one step a gesture), the recheck of unapplied changes and
// the search index.
#include "vorn/editor/panels/projectsettings/internal.hpp"
#include "vorn/engine/module/sections.hpp"
#include "vorn/i18n/i18n.hpp"
#include "vorn/schema/labels.hpp"
#include "vorn/schema/registry.hpp"
#include "vorn/ui/core/core.hpp"

namespace vorn::editor::panels::projectsettings {

namespace errs = vorn::core::errs;

// Each draft goes through the sections' Copy() and the project through CloneProject(), so later
// edits to the form do not reach a stored step. A draft that Copy() refuses is left out of the
// snapshot.
Panel::state Panel::capture() const {
  state s;
  auto& secs = engine::module::orEmpty(d_.Sections);
  for (const auto& [id, v] : drafts_)
    if (auto cp = secs.Copy(id, v)) s.drafts.emplace(id, std::move(*cp));
  if (work_) s.work = CloneProject(*work_);
  s.proj = proj_;
  return s;
}

// Copies out of the snapshot the same way, leaving s intact. A snapshot without a project keeps
// the current work_, and recheck() runs last because it compares the restored values with the live
// ones.
void Panel::restore(const state& s) {
  auto& secs = engine::module::orEmpty(d_.Sections);
  drafts_.clear();
  for (const auto& [id, v] : s.drafts)
    if (auto cp = secs.Copy(id, v)) drafts_.emplace(id, std::move(*cp));
  if (s.work) work_ = CloneProject(*s.work);
  proj_ = s.proj ? *s.proj : engine::settings::Values{};
  recheck();
}

// base_ holds the form as it was before the gesture, so the first change pushes it as the undo
// step and drops the redo steps. A drag that changes a value in 30 frames still pushes once; base_
// is then moved from until settle() or Undo() captures it again.
void Panel::touch() {
  if (!gesture_) {
    undo_.push_back(std::move(base_));
    redo_.clear();
    gesture_ = true;
  }
  touched_ = true;
  recheck();
}

void Panel::settle(ui::core::Context& c) {
  // A gesture ends on the first frame that brings no change while mouse button 0 is up. Holding a
  // slider still keeps the step open, since the button is down.
  if (gesture_ && !touched_ && !c.MouseDown(0)) {
    gesture_ = false;
    base_ = capture();
  }
  touched_ = false;
}

bool Panel::CanUndo() const { return work_ && (!undo_.empty() || gesture_); }
bool Panel::CanRedo() const { return work_ && !redo_.empty(); }

errs::Status Panel::Undo() {
  if (!work_) return {};
  // An open gesture is closed first. Its starting state is already on undo_, so the pop below
  // takes back the whole gesture, even in mid-drag.
  if (gesture_) {
    gesture_ = false;
    base_ = capture();
  }
  if (undo_.empty()) return {};
  state prev = std::move(undo_.back());
  undo_.pop_back();
  // Captured before restore() overwrites the form, or Redo() would bring back the older state.
  // base_ is then taken anew, so the next edit pushes what was just restored.
  redo_.push_back(capture());
  restore(prev);
  base_ = capture();
  return {};
}

// No gesture needs closing here: touch() empties redo_ when it opens one, and Undo() closes it
// before filling redo_.
errs::Status Panel::Redo() {
  if (!work_ || redo_.empty()) return {};
  state next = std::move(redo_.back());
  redo_.pop_back();
  undo_.push_back(capture());
  restore(next);
  base_ = capture();
  return {};
}

// Unapplied changes are found by comparing with the live values, not remembered, so undoing or
// retyping the old value clears the mark. A draft that was merely opened equals its section and
// does not count.
void Panel::recheck() {
  bool differs = work_ && d_.Project != nullptr && work_->Encode() != d_.Project->Encode();
  if (d_.Sections != nullptr)
    for (const auto& [id, v] : drafts_) {
      auto live = d_.Sections->Get(id);
      if (live && !d_.Sections->Same(id, v, *live)) differs = true;
    }
  projDirty_ = false;
  if (d_.Settings != nullptr) {
    const engine::settings::Values layer = d_.Settings->ProjectValues();
    // The loop below walks proj_ alone, so the sizes must match first: with proj_ {1} and a layer
    // {1, 2} it would find no difference.
    if (layer.size() != proj_.size()) {
      projDirty_ = true;
    } else {
      for (const auto& [k, v] : proj_) {
        auto it = layer.find(k);
        if (it == layer.end() || !engine::settings::Equal(v, it->second)) {
          projDirty_ = true;
          break;
        }
      }
    }
  }
  dirty_ = differs || projDirty_;
}

std::vector<Ref> Panel::Index() {
  const std::vector<page> ps = pages();
  auto titleOf = [&](std::string_view id) -> std::string {
    for (const auto& p : ps)
      if (p.id == id) return p.title;
    return {};
  };
  std::vector<Ref> out;
  const std::string projectDetail = psDetail(titleOf("project"));
  const std::pair<const char*, const char*> fields[] = {
      {"editor.projectsettings.name", "Name"},
      {"editor.projectsettings.module", "Module"},
      {"editor.projectsettings.startup_scene", "Startup Scene"},
      {"editor.projectsettings.default_space", "Default Space"},
      {"editor.projectsettings.width", "Width"},
      {"editor.projectsettings.height", "Height"},
      {"editor.projectsettings.game_title", "Title"},
  };
  for (const auto& [key, en] : fields) {
    const std::string label = i18n::Tr(key, en);
    out.push_back({.Label = label, .Detail = projectDetail, .Page = "project", .Field = label});
  }
  std::vector<services::SettingsPage> reg;
  if (d_.Pages) reg = d_.Pages();
  std::map<std::string, std::string, std::less<>> ownerSection;
  if (d_.Sections != nullptr)
    for (const auto& sec : d_.Sections->List()) {
      if (!sec) continue;
      const std::string title = titleOf(sec->ID);
      bool listed = false;
      for (const auto& p : ps) listed = listed || p.id == sec->ID;
      // pages() leaves out sections with neither a drawer nor a type, and a search hit there would
      // lead to no page.
      if (!listed) continue;
      ownerSection[sec->Owner] = sec->ID;
      const std::string detail = psDetail(title);
      for (const auto& rp : reg) {
        if (rp.Section != sec->ID) continue;
        for (const auto& kw : rp.Keywords) {
          const std::string label = kw.Key.empty() ? kw.En : i18n::Tr(kw.Key, kw.En);
          out.push_back({.Label = label, .Detail = detail, .Page = sec->ID, .Field = label});
        }
      }
      if (sec->Type != nullptr)
        for (const auto& f : sec->Type->Fields) {
          if (!f.Flags.Has(schema::FlagEditor) || f.Hints.Hidden) continue;
          const std::string label = f.Hints.DisplayName.empty() ? schema::Humanize(f.Name) : f.Hints.DisplayName;
          out.push_back({.Label = label, .Detail = detail, .Page = sec->ID, .Field = label});
        }
    }
  if (d_.Settings != nullptr) {
    const std::string players = i18n::Tr("editor.projectsettings.default_for_players", "default for players");
    const std::string registry = psDetail(titleOf("registry"));
    d_.Settings->Each([&](engine::settings::Key, const engine::settings::Desc& d) {
      const std::string label = d.Label();
      Ref r{.Label = label, .Field = label};
      // Picks the page that shows the setting. Without the project flag it is the registry; with
      // it, tab 1 of the owner's section page, or "defaults/" plus the owner, the id pages()
      // builds for owners without such a page.
      if (!d.Flags.Has(engine::settings::FlagProject)) {
        const std::string note =
            i18n::Tr("editor.projectsettings.player_setting", "player setting {id}", {i18n::Str("id", d.ID)});
        r.Detail = registry + (note.empty() ? std::string() : " \u00b7 " + note);
        r.Page = "registry";
      } else if (auto it = ownerSection.find(d.Owner); it != ownerSection.end()) {
        r.Detail = psDetail(titleOf(it->second)) + " \u00b7 " + players;
        r.Page = it->second;
        r.Tab = 1;
      } else {
        r.Page = "defaults/" + d.Owner;
        r.Detail = psDetail(titleOf(r.Page)) + " \u00b7 " + players;
      }
      out.push_back(std::move(r));
    });
  }
  return out;
}

void Panel::FocusRef(const Ref& r) {
  Show(r.Page);
  flash_ = r.Field;
  flashAt_ = 0;
  flashGo_ = true;
  // Tab 0 leaves the page on the tab it last showed.
  if (r.Tab > 0) tab_[r.Page] = r.Tab;
}

}  // namespace vorn::editor::panels::projectsettings
