// The editor's built-in commands: documents, undo, selection, scene tool settings,
// quitting, and the window commands (panel toggles, themes, layout reset). Also the
// stand-in panels that hold the dock's places of panels this build does not have.
#include <algorithm>

#include "vorn/editor/core/assetops/assetops.hpp"
#include "vorn/editor/core/clipboard/clipboard.hpp"
#include "vorn/editor/core/command/command.hpp"
#include "vorn/editor/core/templates/templates.hpp"
#include "vorn/editor/core/context/editor.hpp"
#include "vorn/editor/core/document/assets.hpp"
#include "vorn/editor/core/document/manager.hpp"
#include "vorn/editor/core/history/history.hpp"
#include "vorn/editor/core/prefabs/prefabs.hpp"
#include "vorn/editor/core/prefs/prefs.hpp"
#include "vorn/editor/core/sceneops/sceneops.hpp"
#include "vorn/editor/core/selection/selection.hpp"
#include "vorn/editor/core/services/favorites.hpp"
#include "vorn/editor/core/services/panelstates.hpp"
#include "vorn/editor/panels/hierarchy/hierarchy.hpp"
#include "vorn/editor/shell/catalog/catalog.hpp"
#include "vorn/editor/shell/dataedit.hpp"
#include "vorn/editor/shell/inspector.hpp"
#include "vorn/editor/panels/welcome/welcome.hpp"
#include "vorn/editor/shell/internal.hpp"
#include "vorn/editor/shell/play.hpp"
#include "vorn/editor/panels/console/console.hpp"
#include "vorn/editor/panels/problems/problems.hpp"
#include "vorn/editor/panels/taskcenter/taskcenter.hpp"
#include "vorn/editor/panels/crashes/crashes.hpp"
#include "vorn/editor/core/presets/presets.hpp"
#include "vorn/editor/panels/health/health.hpp"
#include "vorn/editor/panels/agent/panel.hpp"
#include "vorn/editor/panels/profiler/profiler.hpp"
#include "vorn/editor/panels/vcsdiff/vcsdiff.hpp"
#include "vorn/editor/shell/shell.hpp"
#include "vorn/editor/shell/playhost.hpp"
#include "vorn/editor/panels/sceneview/editorview.hpp"
#include "vorn/editor/panels/sceneview/view3d.hpp"
#include "vorn/i18n/i18n.hpp"
#include "vorn/scene/scene.hpp"
#include "vorn/ui/core/core.hpp"
#include "vorn/ui/theme/theme.hpp"
#include "vorn/ui/widgets/widgets.hpp"

namespace vorn::editor::shell {

namespace cmdns = vorn::editor::core::command;

// The error a document's save reports while it waits for the user's answer.
bool shellSaveWaits(const errs::Error& e) {
  return e && e.Text().find("save is waiting for a user decision") != std::string::npos;
}

errs::Status App::registerCommands() {
  const auto keys = cmdns::DefaultShortcuts();
  auto reg = [&](cmdns::Desc d) -> errs::Status {
    if (auto it = keys.find(d.ID); it != keys.end()) d.Shortcut = it->second;
    d.Scope = cmdns::ScopeOf(d.ID);
    return cmds_->Register(std::move(d));
  };
  const std::vector<cmdns::Desc> all = {
      {.ID = "file.save",
       .Name = "Save",
       .Category = "File",
       .Icon = "file.save",
       .Tip = "Save the active document",
       .Order = 200,
       .Enabled = [this] { return docs_->Active() != nullptr || focusedAsset() != nullptr; },
       .Run = [this] { return save(); }},
      {.ID = "file.save_all",
       .Name = "Save All",
       .Category = "File",
       .Icon = "file.save",
       .Tip = "Save all documents with unsaved changes",
       .Order = 210,
       .Enabled = [this] { return docs_->Dirty(); },
       .Run =
           [this]() -> errs::Status {
             if (auto st = docs_->CheckVolatileSave(); !st) return st;
             // Asset documents get ready first; a refusal saves nothing.
             for (const auto& a : docs_->AssetDocuments())
               if (a->Dirty() && a->Binding.BeforeSave)
                 if (auto st = a->Binding.BeforeSave(); !st) return st;
             if (auto st = docs_->CheckVolatileSave(); !st) return st;
             errs::Error first;
             bool waiting = false;
             auto collect = [&](const errs::Status& st) {
               if (st) return;
               errs::Error e = st.error();
               if (shellSaveWaits(e)) waiting = true;
               else if (!first) first = std::move(e);
             };
             for (const auto& d : docs_->Docs())
               if (d->Dirty() && !d->IsPlay()) collect(sceneDocs_->Save(d.get()));
             for (const auto& s : docs_->Scripts())
               if (s->Dirty()) collect(docs_->SaveScript(s.get()));
             for (const auto& a : docs_->AssetDocuments()) {
               if (!a->Binding.Save || !a->Binding.Dirty || !a->Binding.Dirty()) continue;
               if (auto st = docs_->CheckVolatileSave(); !st) {
                 collect(st);
                 break;
               }
               collect(a->Binding.Save());
             }
             collect(docs_->CheckVolatileSave());
             if (first) return std::unexpected(first);
             if (!waiting) ctx_->Notify(ctxns::LevelInfo, i18n::Tr("editor.shell.saved_all_scenes", "Saved all scenes"));
             return {};
           }},
      {.ID = "file.close_scene",
       .Name = "Close Document",
       .Category = "File",
       .Icon = "ui.close",
       .Tip = "Close the active document, asking first if it has unsaved changes",
       .Order = 300,
       .Enabled = [this] { return docs_->Active() != nullptr || focusedAsset() != nullptr; },
       .Run = [this] { return closeActive(); }},
      {.ID = "app.quit",
       .Name = "Quit",
       .Category = "File",
       .Icon = "app.quit",
       .Tip = "Quit the editor, asking first about unsaved changes",
       .Order = 900,
       .Run =
           [this]() -> errs::Status {
             requestQuit();
             return {};
           }},
      {.ID = "edit.undo",
       .Name = "Undo",
       .Category = "Edit",
       .Icon = "nav.back",
       .Tip = "Undo the last change of the active document",
       .Order = 100,
       .Label = [this] { return historyTitle(true); },
       .Enabled =
           [this] {
             if (auto* a = focusedAsset()) return a->CanUndo();
             return ctx_->History() != nullptr && ctx_->History()->CanUndo();
           },
       .Run =
           [this] {
             if (auto* a = focusedAsset()) return ctx_->UndoAsset(a);
             return ctx_->Undo();
           }},
      {.ID = "edit.redo",
       .Name = "Redo",
       .Category = "Edit",
       .Icon = "nav.forward",
       .Tip = "Redo the change you undid last",
       .Order = 110,
       .Label = [this] { return historyTitle(false); },
       .Enabled =
           [this] {
             if (auto* a = focusedAsset()) return a->CanRedo();
             return ctx_->History() != nullptr && ctx_->History()->CanRedo();
           },
       .Run =
           [this] {
             if (auto* a = focusedAsset()) return ctx_->RedoAsset(a);
             return ctx_->Redo();
           }},
      {.ID = "edit.select_all",
       .Name = "Select All",
       .Category = "Edit",
       .Icon = "edit.select_all",
       .Tip = "Select all content of the active document",
       .Order = 310,
       .Enabled = [this] { return routedEnabled(docns::EditSelectAll, [this] { return ctx_->Doc() != nullptr; }); },
       .Run =
           [this] {
             return routed(docns::EditSelectAll, [this]() -> errs::Status {
               auto* s = ctx_->Scene();
               if (s == nullptr) return {};
               std::vector<vorn::core::ids::NodeID> all;
               for (auto h : s->PreOrder())
                 if (h != s->Root() && s->IsAlive(h)) all.push_back(s->ID(h));
               ctx_->Select(all);
               return {};
             });
           }},
      {.ID = "scene.toggle_grid",
       .Name = "Grid",
       .Category = "Scene",
       .Icon = "view.grid",
       .Tip = "Show the grid in the Scene View",
       .Order = 300,
       .Checked = [this] { return ctx_->Settings.Grid; },
       .Run =
           [this]() -> errs::Status {
             ctx_->Settings.Grid = !ctx_->Settings.Grid;
             return {};
           }},
      {.ID = "scene.toggle_snap",
       .Name = "Snap",
       .Category = "Scene",
       .Icon = "view.snap",
       .Tip = "Snap moves, rotations and scales to steps; hold Ctrl to invert",
       .Order = 310,
       .Checked = [this] { return ctx_->Settings.Snap; },
       .Run =
           [this]() -> errs::Status {
             ctx_->Settings.Snap = !ctx_->Settings.Snap;
             return {};
           }},
  };
  for (auto d : all)
    if (auto st = reg(std::move(d)); !st) return st;
  if (auto st = registerSceneEdits(); !st) return st;
  if (auto st = play_->RegisterCommands(); !st) return st;
  if (auto st = assetMenu_->Register(); !st) return st;
  static constexpr std::tuple<const char*, const char*, const char*, const char*> tools[] = {
      {"scene.tool.select", "Select Tool", "tool.select", "Click to select, drag to select with a box"},
      {"scene.tool.translate", "Move Tool", "tool.move", "Drag the selection or one of its axes"},
      {"scene.tool.rotate", "Rotate Tool", "tool.rotate", "Rotate the selection around its pivot"},
      {"scene.tool.scale", "Scale Tool", "tool.scale", "Scale the selection along its axes"},
  };
  for (uint8_t i = 0; i < 4; ++i) {
    auto [id, name, icon, tip] = tools[i];
    if (auto st = reg({.ID = id,
                        .Name = name,
                        .Category = "Scene",
                        .Icon = icon,
                        .Tip = tip,
                        .Order = 100 + i,
                        .Checked = [this, i] { return ctx_->Settings.Tool == i; },
                        .Run = [this, i]() -> errs::Status {
                          ctx_->Settings.Tool = i;
                          return {};
                        }});
        !st)
      return st;
  }
  return {};
}

errs::Status App::registerSceneEdits() {
  const auto keys = cmdns::DefaultShortcuts();
  auto active = [this] { return ctx_->Doc() != nullptr; };
  auto selection = [this] { return ctx_->Doc() != nullptr && !ctx_->Selected().empty(); };
  // The clipboard operations act on the selected nodes of the active scene document.
  // While an asset document's panel has the focus they run that document's action instead.
  auto clip = [this](docns::EditAction a, errs::Status (*op)(ctxns::Editor&)) {
    return [this, a, op] { return routed(a, [this, op] { return op(*ctx_); }); };
  };
  auto on = [this](docns::EditAction a, std::function<bool()> fallback) {
    return [this, a, fallback] { return routedEnabled(a, fallback); };
  };
  static constexpr uint16_t kN = 17;
  std::vector<cmdns::Desc> all = {
      {.ID = "file.new_scene",
       .Name = "New Scene",
       .Category = "File",
       .Order = 100,
       .Run = [this] { return sceneDocs_->NewUnsaved("scenes/untitled.vnscene", false); }},
      {.ID = "file.new_scene_3d",
       .Name = "New 3D Scene",
       .Category = "File",
       .Order = 110,
       .Run = [this] { return sceneDocs_->NewUnsaved("scenes/untitled3d.vnscene", true); }},
      {.ID = "file.open", .Name = "Open Scene\u2026", .Category = "File", .Order = 120, .Run = [this] {
         return sceneDocs_->OpenPicker();
       }},
      {.ID = "file.save_as",
       .Name = "Save As\u2026",
       .Category = "File",
       .Order = 205,
       .Enabled = on(docns::EditSaveAs, active),
       .Run =
           [this] {
             return routed(docns::EditSaveAs, [this]() -> errs::Status {
               core::assetops::PromptSaveAs(*ctx_, ctx_->Doc());
               return {};
             });
           }},
      {.ID = "edit.cut", .Name = "Cut", .Category = "Edit", .Order = 200, .Enabled = on(docns::EditCut, selection), .Run = clip(docns::EditCut, core::clipboard::Cut)},
      {.ID = "edit.copy", .Name = "Copy", .Category = "Edit", .Order = 210, .Enabled = on(docns::EditCopy, selection), .Run = clip(docns::EditCopy, core::clipboard::Copy)},
      {.ID = "edit.paste", .Name = "Paste", .Category = "Edit", .Order = 220, .Enabled = on(docns::EditPaste, active), .Run = clip(docns::EditPaste, core::clipboard::Paste)},
      {.ID = "edit.duplicate",
       .Name = "Duplicate",
       .Category = "Edit",
       .Order = 230,
       .Enabled = on(docns::EditDuplicate, selection),
       .Run = clip(docns::EditDuplicate, core::clipboard::Duplicate)},
      {.ID = "edit.delete", .Name = "Delete", .Category = "Edit", .Order = 240, .Enabled = on(docns::EditDelete, selection), .Run = clip(docns::EditDelete, core::clipboard::Delete)},
      {.ID = "scene.frame_selection",
       .Name = "Frame Selection",
       .Category = "Scene",
       .Order = 200,
       .Enabled = active,
       .Run =
           [this]() -> errs::Status {
             ws_->Show("scene");
             if (sceneView_) sceneView_->Frame();
             return {};
           }},
      {.ID = "scene.toggle_ortho",
       .Name = "Orthographic 3D View",
       .Category = "Scene",
       .Order = 320,
       .Checked = [this] { return sceneView_ && sceneView_->Ortho(); },
       .Enabled = active,
       .Run =
           [this]() -> errs::Status {
             if (sceneView_) sceneView_->ToggleOrtho();
             return {};
           }},
      {.ID = "scene.create_node",
       .Name = "Create Empty",
       .Category = "Scene",
       .Shortcut = {kN, cmdns::ModShift | cmdns::ModAlt},
       .Order = 400,
       .Enabled = active,
       .Run = [this]() -> errs::Status {
         // Without the empty node's template there is nothing to create.
         auto [t, ok] = templates_ ? templates_->Get("engine.empty") : std::pair<core::templates::Template, bool>{};
         if (!ok) return {};
         auto made = core::templates::InstantiatePlace(*ctx_, {}, -1, {}, t);
         if (!made) return std::unexpected(made.error());
         return {};
       }},
  };
  for (auto& d : all) {
    if (d.Shortcut.Key == 0)
      if (auto it = keys.find(d.ID); it != keys.end()) d.Shortcut = it->second;
    d.Scope = cmdns::ScopeOf(d.ID);
    if (auto st = cmds_->Register(std::move(d)); !st) return st;
  }
  return {};
}

errs::Status App::stepSelection(bool back) {
  for (;;) {
    if (!(back ? sel_->Back() : sel_->Forward())) return {};
    const auto& items = sel_->Items();
    if (items.empty()) continue;
    auto* d = docs_->Get(items.back().Doc);
    if (d == nullptr) continue;
    docs_->SetActive(d->ID);
    ctx_->PruneSelectionOf(d->ID);
    if (!sel_->Items().empty()) return {};
  }
}

bool App::nodeFavorite(core::services::Favorite& out) {
  auto* d = docs_->Active();
  const auto& items = sel_->Items();
  if (d == nullptr || items.empty() || items.back().Doc != d->ID) return false;
  auto* s = d->Scene();
  if (s == nullptr) return false;
  const auto h = s->Handle(items.back().Node);
  if (!s->IsAlive(h)) return false;
  out = core::services::Favorite{.Kind = 1, .Scene = d->Path, .Node = items.back().Node, .Label = std::string(s->Name(h))};
  return true;
}

errs::Status App::registerEditExtras() {
  static constexpr uint16_t kLeft = 80, kRight = 79, kH = 11;  // scancodes
  std::vector<cmdns::Desc> all;
  if (auto* favs = opt_.Favorites)
    all.push_back({.ID = "favorites.toggle_node",
                   .Name = "Add Node to Favorites",
                   .Category = "Edit",
                   .Order = 400,
                   .Label =
                       [this, favs] {
                         core::services::Favorite f;
                         if (nodeFavorite(f) && favs->Holds(f))
                           return i18n::Tr("editor.shell.remove_from_favorites", "Remove from Favorites");
                         return i18n::Tr("editor.shell.add_to_favorites", "Add to Favorites");
                       },
                   .Enabled =
                       [this] {
                         core::services::Favorite f;
                         return nodeFavorite(f);
                       },
                   .Run = [this, favs]() -> errs::Status {
                     core::services::Favorite f;
                     if (!nodeFavorite(f)) return {};
                     return favs->Toggle(f);
                   }});
  all.push_back({.ID = "edit.selection_back",
                 .Name = "Previous Selection",
                 .Category = "Edit",
                 .Shortcut = {kLeft, cmdns::ModAlt},
                 .Order = 410,
                 .Enabled = [this] { return sel_->CanBack(); },
                 .Run = [this] { return stepSelection(true); }});
  all.push_back({.ID = "edit.selection_forward",
                 .Name = "Next Selection",
                 .Category = "Edit",
                 .Shortcut = {kRight, cmdns::ModAlt},
                 .Order = 411,
                 .Enabled = [this] { return sel_->CanForward(); },
                 .Run = [this] { return stepSelection(false); }});
  // Renaming edits the last selected node's name in place in the hierarchy.
  if (auto* tree = hierarchy_.get())
    all.push_back({.ID = "edit.rename",
                   .Name = "Rename",
                   .Category = "Edit",
                   .Shortcut = cmdns::DefaultShortcuts()["edit.rename"],
                   .Order = 300,
                   .Enabled = [this] { return focusedAsset() == nullptr && !ctx_->Selected().empty(); },
                   .Run = [this, tree]() -> errs::Status {
                     const auto sel = ctx_->Selected();
                     if (sel.empty()) return {};
                     ws_->Show("hierarchy");
                     tree->StartRename(sel.back());
                     return {};
                   }});
  if (auto* insp = opt_.Inspector)
    all.push_back({.ID = "inspector.lock",
                   .Name = "Lock Inspector",
                   .Category = "Window",
                   .Order = 865,
                   .Checked = [insp] { return insp->Locked(); },
                   .Run = [this, insp]() -> errs::Status {
                     insp->ToggleLock();
                     ws_->Show("inspector");
                     return {};
                   }});
  if (auto* view = opt_.SceneView)
    all.push_back({.ID = "scene.isolate",
                   .Name = "Isolate Selection",
                   .Category = "Scene",
                   .Scope = "scene",
                   .Shortcut = {kH, cmdns::ModShift},
                   .Order = 330,
                   .Checked = [view] { return view->Isolated(); },
                   .Run = [view] { return view->ToggleIsolation(); }});
  // The first failure leaves the commands after it unregistered.
  for (auto& d : all)
    if (auto st = cmds_->Register(std::move(d)); !st) return st;
  return {};
}

errs::Status App::registerProjectSettings() {
  auto* panel = opt_.Settings;
  if (panel == nullptr) return {};
  // Opening the settings target reaches this hook, which shows the panel on its page.
  ctx_->ShowSettings = [this, panel](std::string_view page) {
    if (!page.empty()) panel->SetPage(page);
    ws_->Show("project_settings");
  };
  static constexpr uint16_t kZ = 29, kY = 28;
  const std::vector<cmdns::Desc> all = {
      {.ID = "file.project_settings",
       .Name = "Project Settings\u2026",
       .Category = "File",
       .Order = 800,
       .Run =
           [this]() -> errs::Status {
             ctx_->Open(ctxns::Location{.Offset = -1, .Target = ctxns::TargetSettings});
             return {};
           }},
      // Scoped to the panel, so they may share the document-wide undo keys.
      {.ID = "project_settings.undo",
       .Name = "Undo Settings Change",
       .Scope = "project_settings",
       .Shortcut = {kZ, cmdns::ModPrimary},
       .Enabled = [panel] { return panel->CanUndo(); },
       .Run = [panel] { return panel->Undo(); }},
      {.ID = "project_settings.redo",
       .Name = "Redo Settings Change",
       .Scope = "project_settings",
       .Shortcut = {kZ, cmdns::ModPrimary | cmdns::ModShift},
       .Alt = {{kY, cmdns::ModPrimary}},
       .Enabled = [panel] { return panel->CanRedo(); },
       .Run = [panel] { return panel->Redo(); }},
  };
  for (auto d : all)
    if (auto st = cmds_->Register(std::move(d)); !st) return st;
  return {};
}

std::string App::historyTitle(bool undo) const {
  std::string label;
  if (auto* a = focusedAsset()) {
    label = a->Caption();
  } else if (auto* h = ctx_->History()) {
    auto [u, r] = h->Labels(1);
    const auto& l = undo ? u : r;
    if (!l.empty()) label = l.front();
  }
  if (label.empty()) return undo ? i18n::Tr("editor.shell.undo", "Undo") : i18n::Tr("editor.shell.redo", "Redo");
  // A whole phrase, not "Undo" and the label side by side: languages join them differently.
  const i18n::Arg args[] = {i18n::Str("label", label)};
  return undo ? i18n::Tr("editor.shell.undo_label", "Undo {label}", args)
              : i18n::Tr("editor.shell.redo_label", "Redo {label}", args);
}

docns::AssetDocument* App::focusedAsset() const {
  if (!ws_) return nullptr;
  auto [panel, ok] = ws_->Panel(ws_->Focused());
  if (!ok || !panel) return nullptr;
  return panel->EditedDocument();
}

bool App::routedEnabled(uint8_t action, const std::function<bool()>& fallback) const {
  if (auto* a = focusedAsset()) return a->Binding.Actions.contains(action);
  return fallback();
}

errs::Status App::routed(uint8_t action, const std::function<errs::Status()>& fallback) {
  if (auto* a = focusedAsset()) {
    auto it = a->Binding.Actions.find(action);
    return it != a->Binding.Actions.end() && it->second ? it->second() : errs::Status{};
  }
  return fallback();
}

errs::Status App::save() {
  if (auto* a = focusedAsset()) {
    if (auto st = ctx_->SaveAsset(a); !st) {
      // The document asked the user first; its own question reports the outcome.
      if (shellSaveWaits(st.error())) return {};
      return st;
    }
    ctx_->Notify(ctxns::LevelInfo, i18n::Tr("editor.shell.saved_path", "Saved {path}", {i18n::Str("path", a->Path)}));
    return {};
  }
  auto* d = docs_->Active();
  if (d == nullptr) return {};
  // While playing, the edit document the play copy was made from is saved.
  if (d->IsPlay()) {
    d = docs_->Get(d->ID);
    if (d == nullptr || d->IsPlay()) return {};
  }
  if (auto st = sceneDocs_->Save(d); !st) return st;
  ctx_->Notify(ctxns::LevelInfo, i18n::Tr("editor.shell.saved_path", "Saved {path}", {i18n::Str("path", d->Path)}));
  return {};
}

errs::Status App::closeActive() {
  if (focusedAsset() != nullptr) {
    const std::string id = ws_->Focused();
    auto [panel, ok] = ws_->Panel(id);
    if (!ok) return {};
    if (panel && panel->ClosesItself()) panel->RequestClose();
    else if (ws_->Visible(id)) ws_->Toggle(id);
    return {};
  }
  auto* d = docs_->Active();
  if (d == nullptr) return {};
  if (!d->Dirty()) {
    sel_->DropDoc(d->ID);
    return docs_->Close(d->ID, false);
  }
  // Asking again while the question waits raises no second one.
  modals_->Push(modal{.kind = modalClose, .doc = d->ID, .path = d->Path});
  return {};
}

errs::Status App::registerWindowCommands() {
  for (const auto& d : ws_->Menu()) {
    const std::string pid = d.Panel->ID();
    const std::string id = "window." + pid;
    if (cmds_->Get(id).second) continue;
    auto panel = d.Panel;
    if (auto st = cmds_->Register({.ID = id,
                                    .Name = panel->Title(),
                                    .Category = "Window",
                                    .Icon = d.Icon,
                                    .Order = d.Order,
                                    .Label = [panel] { return panel->Title(); },
                                    .TipFunc =
                                        [panel] {
                                          return i18n::Tr("editor.window.toggle.tip", "Show or hide the {panel} panel",
                                                          {i18n::Str("panel", panel->Title())});
                                        },
                                    .Checked = [this, pid] { return ws_->Visible(pid); },
                                    .Run = [this, pid]() -> errs::Status {
                                      ws_->Toggle(pid);
                                      return {};
                                    }});
        !st)
      return st;
  }
  if (cmds_->Get("window.reset_layout").second) return {};
  static constexpr std::tuple<const char*, const char*, const char*, const char*> themes[] = {
      {"system", "System", "editor.theme.system.tip", "Follow the light or dark look of the OS"},
      {"dark", "Dark", "editor.theme.dark.tip", "Use the dark editor theme"},
      {"light", "Light", "editor.theme.light.tip", "Use the light editor theme"},
  };
  for (uint8_t m = 0; m < 3; ++m) {
    auto [low, name, tipKey, tip] = themes[m];
    std::string nameKey = std::string("editor.theme.") + low;
    if (auto st = cmds_->Register(
            {.ID = std::string("window.theme.") + low,
             .Name = std::string("Theme: ") + name,
             .Category = "Theme",
             .Order = m,
             .Label = [nameKey, name] {
               return i18n::Tr("editor.menu.theme", "Theme") + ": " + i18n::Tr(nameKey, name);
             },
             .TipFunc = [tipKey, tip] { return i18n::Tr(tipKey, tip); },
             .Checked = [this, m] { return themeMode_ == m; },
             .Run = [this, m]() -> errs::Status {
               themeMode_ = m;
               applyTheme();
               // Only the theme changes in the shared file; other writers' keys stay.
               return core::prefs::Update(opt_.PrefsDir,
                                          [m](core::prefs::Prefs& p) { p.Theme = ui::theme::Mode(m); });
             }});
        !st)
      return st;
  }
  if (auto st = registerLanguageCommands(); !st) return st;
  return cmds_->Register({.ID = "window.reset_layout",
                          .Name = "Reset Layout",
                          .Category = "Window",
                          .Icon = "view.dock",
                          .Tip = "Put every panel back to its default place",
                          .Order = 900,
                          .Run = [this]() -> errs::Status {
                            ws_->ResetLayout();
                            return {};
                          }});
}

// A panel this build does not have yet: it keeps its place in the dock and says so.
class shellStandIn final : public wsns::Panel {
 public:
  shellStandIn(std::string id, std::string title) : id_(std::move(id)), title_(std::move(title)) {}
  void Draw(core::services::Frame& f, vorn::core::mathx::Rect r) override {
    auto& c = *f.UI;
    const std::string text = i18n::Tr("editor.shell.panel_not_in_build", "{panel} is not part of this build",
                                      {i18n::Str("panel", title_)});
    c.TextIn(ui::widgets::Elide(c, text, std::max(0.0f, r.W - 8)), ui::core::AlignCenter, r, c.Theme.TextDim);
  }
  std::string ID() const override { return id_; }
  std::string Title() const override { return title_; }

 private:
  std::string id_, title_;
};

std::map<std::string, std::shared_ptr<wsns::Panel>, std::less<>> App::standIns() {
  static constexpr std::pair<const char*, const char*> rows[] = {
      {"hierarchy", "Hierarchy"}, {"assets", "Assets"},       {"scene", "Scene"},
      {"game", "Game"},           {"inspector", "Inspector"}, {"console", "Console"},
  };
  std::map<std::string, std::shared_ptr<wsns::Panel>, std::less<>> out;
  for (auto [id, title] : rows)
    out[id] = std::make_shared<shellStandIn>(id, i18n::Tr(std::string("editor.panel.") + id, title));
  if (sceneView_) out["scene"] = sceneView_;
  out["inspector"] = NewInspector(*ctx_, opt_.Inspector == nullptr, [ws = ws_.get()] { ws->Show("inspector"); },
                                  {.Assets = sceneOps_.get(),
                                   .Scenes = sceneOps_.get(),
                                   .Prefabs = prefabs_.get(),
                                   .Presets = presets_.get(),
                                   .Inspectors = inspectors_,
                                   .Data = dataBridge_ ? dataBridge_->Inspector() : nullptr,
                                   .Watch = playHost_ ? std::function<void(std::string_view)>(
                                                        [p = playHost_.get()](std::string_view e) { p->AddWatch(e); })
                                                  : std::function<void(std::string_view)>()});
  if (hierarchy_) out["hierarchy"] = std::static_pointer_cast<wsns::Panel>(hierarchy_);
  if (scenes_) out["scenes"] = scenes_;
  if (undoHistory_) out["undo_history"] = undoHistory_;
  if (gettingStarted_) out["welcome"] = gettingStarted_->Panel();
  if (console_) out["console"] = console_;
  if (problems_) out["problems"] = problems_;
  if (taskCenter_) out["task_center"] = taskCenter_;
  if (crashes_) out["crashes"] = crashes_;
  if (health_) out["project_health"] = health_;
  if (agentPanel_) out["agent"] = agentPanel_;
  if (profiler_) out["profiler"] = profiler_;
  if (diff_) out["structural_diff"] = diff_;
  if (playHost_) playHost_->Panels(out);
  return out;
}

catalog::WorkspaceDeps App::workspaceDeps() {
  catalog::WorkspaceDeps d;
  d.Workspace = ws_.get();
  d.Commands = cmds_.get();
  d.Editor = ctx_.get();
  return d;
}

}  // namespace vorn::editor::shell
