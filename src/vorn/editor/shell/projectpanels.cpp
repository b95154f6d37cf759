// The project panels in the shell: Project Settings over the editor's project, sections,
// settings store and registered pages, with its search entries, its live-settings hook and
// its refresh after outside changes; and the Keymap over the command registry.
#include "vorn/editor/core/context/editor.hpp"
#include "vorn/editor/core/play/play.hpp"
#include "vorn/editor/core/sysopen/sysopen.hpp"
#include "vorn/editor/core/tasks/tasks.hpp"
#include "vorn/editor/panels/docs/docs.hpp"
#include "vorn/editor/panels/export/export.hpp"
#include "vorn/editor/panels/help/keymap.hpp"
#include "vorn/editor/panels/projectsettings/projectsettings.hpp"
#include "vorn/editor/panels/search/search.hpp"
#include "vorn/editor/shell/shell.hpp"
#include "vorn/engine/engine.hpp"
#include "vorn/engine/module/context.hpp"

namespace vorn::editor::shell {

namespace psns = vorn::editor::panels::projectsettings;

// The Pages callback below keeps the raw ctx_ pointer and reads through it on every call, so ctx_
// has to be set before this runs and has to outlive the settings panel.
void App::makeProjectPanels() {
  keymap_ = std::make_shared<panels::help::Keymap>(cmds_.get());
  bool hostedDocs = false;
  // A descriptor may carry no panel, hence the null test before ID(). Once a match is found the
  // flag stays true for the rest of the loop.
  for (const auto& d : opt_.Panels) hostedDocs = hostedDocs || (d.Panel && d.Panel->ID() == "reference");
  if (!hostedDocs) {
    docsP_ = std::make_shared<panels::docs::Panel>(panels::docs::Over(opt_.Docs), ctx_.get(), ctx_.get());
    docsP_->Run = opt_.RunSnippet;
  }
  // The Export panel only with an exporter, unless the host brings its own.
  bool hostedExport = false;
  for (const auto& d : opt_.Panels) hostedExport = hostedExport || (d.Panel && d.Panel->ID() == "export");
  if (opt_.Exporter && !hostedExport) {
    panels::exportpanel::Deps d{.Exporter = opt_.Exporter.get(), .Tasks = [this] { return tasks_.get(); }};
    // When no folder picker is available the result is empty and PickFolder stays unset. Without
    // an engine the picker is asked for with a null window.
    if (auto pick = core::sysopen::Picker(eng_ != nullptr ? eng_->Window() : nullptr, platform::DialogKind::OpenFolder,
                                          "", ""))
      d.PickFolder = [pick](std::string start, std::function<void(std::string)> chosen) {
        // The picker reports the folder as a string_view, so it is copied into a string of its own
        // before chosen gets it.
        pick(start, [chosen = std::move(chosen)](std::string_view folder) { chosen(std::string(folder)); });
      };
    exportP_ = std::make_shared<panels::exportpanel::Panel>(std::move(d));
  }
  // A host that brings its own settings panel keeps it.
  bool hosted = opt_.Settings != nullptr;
  for (const auto& d : opt_.Panels) hosted = hosted || (d.Panel && d.Panel->ID() == "project_settings");
  // This exit comes after the keymap, docs and export panels because they need no project. It also
  // skips the settings search hook below, which lists only this class's own panel.
  if (hosted || opt_.Project == nullptr) return;
  psns::Deps d{.Project = opt_.Project,
               .Sections = opt_.Sections,
               .Settings = opt_.SettingsStore,
               .Pages = [ctx = ctx_.get()] { return ctx->Pages ? ctx->Pages->All() : std::vector<ctxns::SettingsPage>{}; },
               .Notices = ctx_.get(),
               .OnApply = [this] { return liveSettings(); }};
  // The callback holds the raw pipeline pointer, so the pipeline must outlive the panel. It reads
  // the index on each call, which picks up scenes added since the last one.
  if (auto* pipe = opt_.Pipeline)
    d.Scenes = [pipe] {
      std::vector<psns::Scene> out;
      for (const auto& e : pipe->IndexEntries())
        if (e.Kind == "scene") out.push_back({e.ID, e.Source});
      std::stable_sort(out.begin(), out.end(), [](const psns::Scene& a, const psns::Scene& b) { return a.Path < b.Path; });
      return out;
    };
  settingsP_ = std::make_shared<psns::Panel>(std::move(d));
  // settingsP_ keeps the ownership and opt_.Settings only points at it. From here on the hosted
  // test above would be true, so a second call would stop there.
  opt_.Settings = settingsP_.get();
  if (searchOverlay_)
    searchOverlay_->Dependencies().Settings = [this] {
      std::vector<panels::search::Item> out;
      if (!settingsP_) return out;
      for (auto& r : settingsP_->Index())
        out.push_back({.Label = r.Label,
                       .Detail = r.Detail,
                       .Kind = "setting",
                       .In = panels::search::TabSettings,
                       .Icon = "panel.settings",
                       .Run = [this, r] {
                         // r is captured by copy because the item runs long after this loop has
                         // ended.
                         settingsP_->FocusRef(r);
                         ws_->Show("project_settings");
                       }});
      return out;
    };
}

// An empty result means there was nothing to apply: no play session, a stopped one, no play world
// or no Reconfigure hook. Otherwise the text says what became of the saved settings, and it
// reaches the settings panel through OnApply.
std::string App::liveSettings() {
  auto* pc = PlayController();
  if (pc == nullptr || pc->State() == core::play::StateStopped || pc->PlayWorld() == nullptr || !opt_.Reconfigure)
    return {};
  // This comes before Reconfigure, so the session is invalidated even when the hook then fails.
  pc->Invalidate("settings changed during Play");
  const engine::module::AttachContext ac{
      .World = pc->PlayWorld(), .Scene = pc->Scene(), .Log = log_.Logger(), .Editor = true, .Play = true};
  if (auto st = opt_.Reconfigure(ac); !st) {
    log_.Warn("settings were saved but not applied to the running game", vorn::core::log::F("err", st.error().Text()));
    return "some settings apply on the next Play";
  }
  return "applied to the running game";
}

// The panel is refreshed only if this class made one, but a running game gets the settings either
// way. The status text is dropped, as nobody here shows it.
void App::ProjectChanged() {
  if (settingsP_) settingsP_->Refresh();
  liveSettings();
}

}  // namespace vorn::editor::shell
