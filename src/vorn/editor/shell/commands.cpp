// The editor's built-in commands: documents, undo, selection, scene tool settings and
// edits, the selection history, the project settings and the window commands.
#include <algorithm>
#include <tuple>

#include "vorn/editor/core/assetops/assetops.hpp"
#include "vorn/editor/core/clipboard/clipboard.hpp"
#include "vorn/editor/core/command/command.hpp"
#include "vorn/editor/core/context/editor.hpp"
#include "vorn/editor/core/document/assets.hpp"
#include "vorn/editor/core/document/manager.hpp"
#include "vorn/editor/core/history/history.hpp"
#include "vorn/editor/core/selection/selection.hpp"
#include "vorn/editor/core/services/favorites.hpp"
#include "vorn/editor/core/services/panelstates.hpp"
#include "vorn/editor/core/templates/templates.hpp"
#include "vorn/editor/core/workspace/workspace.hpp"
#include "vorn/editor/panels/hierarchy/hierarchy.hpp"
#include "vorn/editor/panels/sceneview/editorview.hpp"
#include "vorn/editor/panels/sceneview/view3d.hpp"
#include "vorn/editor/shell/commands.hpp"
#include "vorn/editor/shell/internal.hpp"
#include "vorn/editor/shell/language.hpp"
#include "vorn/editor/shell/modals.hpp"
#include "vorn/editor/shell/scenes.hpp"
#include "vorn/editor/shell/theme.hpp"
#include "vorn/i18n/i18n.hpp"
#include "vorn/scene/scene.hpp"

namespace vorn::editor::shell {

namespace cmdns = vorn::editor::core::command;
namespace ctxns = vorn::editor::core::context;
namespace docns = vorn::editor::core::document;

namespace {
// Registers a built-in command with its default shortcut and the scope its id names.
errs::Status shellRegisterBuiltin(cmdns::Registry& r, const decltype(cmdns::DefaultShortcuts())& keys, cmdns::Desc d) {
  // An entry in the default table replaces a shortcut already set in the descriptor; without one
  // the descriptor's own stays, as for a command that brings its key along.
  if (auto it = keys.find(d.ID); it != keys.end()) d.Shortcut = it->second;
  d.Scope = cmdns::ScopeOf(d.ID);
  return r.Register(std::move(d));
}
}  // namespace

// The error a document's save reports while it waits for the user's answer.
bool shellSaveWaits(const errs::Error& e) {
  // The wait is recognised by its message text, so this phrase must match the one the save
  // reports. If they drift apart, a pending question is treated as a failed save.
  return e && e.Text().find("save is waiting for a user decision") != std::string::npos;
}

// Builds the descriptors and registers them in list order, stopping at the first failure with the
// earlier ones left registered. The closures capture this, so the object must outlive the
// registry's use of them. Enabled and Run make the same choice between a focused asset document
// and the scene, and must be changed together.
errs::Status EditorCommands::RegisterDocuments() {
  static constexpr uint16_t kQ = 20;  // scancode
  const auto keys = cmdns::DefaultShortcuts();
  auto reg = [&](cmdns::Desc d) { return shellRegisterBuiltin(*d_.Commands, keys, std::move(d)); };
  const std::vector<cmdns::Desc> all = {
      {.ID = "file.save",
       .Name = "Save",
       .Category = "File",
       .Icon = "file.save",
       .Tip = "Save the active document",
       .Order = 200,
       .Enabled = [this] { return d_.Docs->Active() != nullptr || FocusedAsset() != nullptr; },
       .Run = [this] { return Save(); }},
      {.ID = "file.save_all",
       .Name = "Save All",
       .Category = "File",
       .Icon = "file.save",
       .Tip = "Save all documents with unsaved changes",
       .Order = 210,
       .Enabled = [this] { return d_.Docs->Dirty(); },
       .Run =
           [this]() -> errs::Status {
             // Asked before the BeforeSave hooks run, so that a refusal leaves the documents
             // untouched by them.
             if (auto st = d_.Docs->CheckVolatileSave(); !st) return st;
             // Asset documents get ready first; a refusal saves nothing.
             for (const auto& a : d_.Docs->AssetDocuments())
               if (a->Dirty() && a->Binding.BeforeSave)
                 if (auto st = a->Binding.BeforeSave(); !st) return st;
             // Asked again because the hooks ran in between and nothing has been written yet; from
             // here on a refusal can come after some documents are saved.
             if (auto st = d_.Docs->CheckVolatileSave(); !st) return st;
             errs::Error first;
             bool waiting = false;
             // Keeps the first real error and lets the other saves go on. A save that waits for
             // the user only sets the flag: if one scene waits and two scripts then fail, the
             // command returns the first script's error.
             auto collect = [&](const errs::Status& st) {
               if (st) return;
               errs::Error e = st.error();
               if (shellSaveWaits(e)) waiting = true;
               else if (!first) first = std::move(e);
             };
             // Play copies are skipped; only edit documents are written.
             for (const auto& d : d_.Docs->Docs())
               if (d->Dirty() && !d->IsPlay()) collect(d_.Scenes->Save(d.get()));
             for (const auto& s : d_.Docs->Scripts())
               if (s->Dirty()) collect(d_.Docs->SaveScript(s.get()));
             for (const auto& a : d_.Docs->AssetDocuments()) {
               // Save and Dirty are optional callbacks of the binding, so both are tested before
               // they are called.
               if (!a->Binding.Save || !a->Binding.Dirty || !a->Binding.Dirty()) continue;
               // The check is repeated ahead of each asset save. A refusal ends this loop, but
               // scenes, scripts and assets already written stay written.
               if (auto st = d_.Docs->CheckVolatileSave(); !st) {
                 collect(st);
                 break;
               }
               collect(a->Binding.Save());
             }
             // One more check after the last save, so a refusal that came up during it is
             // collected before success is announced.
             collect(d_.Docs->CheckVolatileSave());
             // A real error outranks a waiting save. With only waiting saves the command succeeds
             // but leaves out the notice, since those documents are not saved yet.
             if (first) return std::unexpected(first);
             if (!waiting) d_.Hub->Notify(ctxns::LevelInfo, i18n::Tr("editor.shell.saved_all_scenes", "Saved all scenes"));
             return {};
           }},
      {.ID = "file.close_scene",
       .Name = "Close Document",
       .Category = "File",
       .Icon = "ui.close",
       .Tip = "Close the active document, asking first if it has unsaved changes",
       .Order = 300,
       .Enabled = [this] { return d_.Docs->Active() != nullptr || FocusedAsset() != nullptr; },
       .Run = [this] { return CloseActive(); }},
      {.ID = "app.quit",
       .Name = "Quit",
       .Category = "File",
       .Shortcut = {kQ, cmdns::ModPrimary},
       .Icon = "app.quit",
       .Tip = "Quit the editor, asking first about unsaved changes",
       .Order = 900,
       .Run =
           [this]() -> errs::Status {
             d_.Quit();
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
             // A focused asset document decides alone: when it has nothing to undo the command is
             // off, even if the scene's history has steps.
             if (auto* a = FocusedAsset()) return a->CanUndo();
             return d_.Hub->History() != nullptr && d_.Hub->History()->CanUndo();
           },
       .Run =
           [this] {
             // Picks its target by the same test as Enabled, so the step undone belongs to the
             // document that was asked.
             if (auto* a = FocusedAsset()) return d_.Hub->UndoAsset(a);
             return d_.Hub->Undo();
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
             if (auto* a = FocusedAsset()) return a->CanRedo();
             return d_.Hub->History() != nullptr && d_.Hub->History()->CanRedo();
           },
       .Run =
           [this] {
             if (auto* a = FocusedAsset()) return d_.Hub->RedoAsset(a);
             return d_.Hub->Redo();
           }},
      {.ID = "edit.select_all",
       .Name = "Select All",
       .Category = "Edit",
       .Icon = "edit.select_all",
       .Tip = "Select all content of the active document",
       .Order = 310,
       .Enabled = [this] { return routedEnabled(docns::EditSelectAll, [this] { return d_.Hub->Doc() != nullptr; }); },
       .Run =
           [this] {
             // With an asset document focused its own select-all action runs; the node selection
             // below is only for the scene.
             return routed(docns::EditSelectAll, [this]() -> errs::Status {
               auto* s = d_.Hub->Scene();
               if (s == nullptr) return {};
               std::vector<vorn::core::ids::NodeID> all;
               // The root and dead handles are left out, so a scene holding just its root ends
               // with an empty selection.
               for (auto h : s->PreOrder())
                 if (h != s->Root() && s->IsAlive(h)) all.push_back(s->ID(h));
               d_.Hub->Select(all);
               return {};
             });
           }},
      {.ID = "scene.toggle_grid",
       .Name = "Grid",
       .Category = "Scene",
       .Icon = "view.grid",
       .Tip = "Show the grid in the Scene View",
       .Order = 300,
       .Checked = [this] { return d_.Hub->Settings.Grid; },
       .Run =
           [this]() -> errs::Status {
             d_.Hub->Settings.Grid = !d_.Hub->Settings.Grid;
             return {};
           }},
      {.ID = "scene.toggle_snap",
       .Name = "Snap",
       .Category = "Scene",
       .Icon = "view.snap",
       .Tip = "Snap moves, rotations and scales to steps; hold Ctrl to invert",
       .Order = 310,
       .Checked = [this] { return d_.Hub->Settings.Snap; },
       .Run =
           [this]() -> errs::Status {
             d_.Hub->Settings.Snap = !d_.Hub->Settings.Snap;
             return {};
           }},
  };
  // The list is const, so each descriptor is copied and the copy is moved into the registry.
  for (auto d : all)
    if (auto st = reg(std::move(d)); !st) return st;
  return {};
}

errs::Status EditorCommands::RegisterTools() {
  const auto keys = cmdns::DefaultShortcuts();
  auto reg = [&](cmdns::Desc d) { return shellRegisterBuiltin(*d_.Commands, keys, std::move(d)); };
  // The position in this table is the value kept in Settings.Tool, so the rows must stay in the
  // order the tool numbers have. A row added here also needs the loop's bound raised.
  static constexpr std::tuple<const char*, const char*, const char*, const char*> tools[] = {
      {"scene.tool.select", "Select Tool", "tool.select", "Click to select, drag to select with a box"},
      {"scene.tool.translate", "Move Tool", "tool.move", "Drag the selection or one of its axes"},
      {"scene.tool.rotate", "Rotate Tool", "tool.rotate", "Rotate the selection around its pivot"},
      {"scene.tool.scale", "Scale Tool", "tool.scale", "Scale the selection along its axes"},
  };
  // The index serves three times: as the row, as the tool number and in the menu order. Scale is
  // row 3, sets Tool to 3 and gets order 103.
  for (uint8_t i = 0; i < 4; ++i) {
    auto [id, name, icon, tip] = tools[i];
    if (auto st = reg({.ID = id,
                        .Name = name,
                        .Category = "Scene",
                        .Icon = icon,
                        .Tip = tip,
                        .Order = 100 + i,
                        .Checked = [this, i] { return d_.Hub->Settings.Tool == i; },
                        .Run = [this, i]() -> errs::Status {
                          // Storing one number makes the four commands exclusive: the check mark
                          // moves by itself, since Checked compares with the same field.
                          d_.Hub->Settings.Tool = i;
                          return {};
                        }});
        !st)
      return st;
  }
  return {};
}

// Registers scene creation, clipboard and view commands. Those that also make sense for an asset
// document are built with the on and clip helpers, which pair an action's enabled test with its
// run; the same action must be given to both, or the menu state would belong to another action
// than the one run.
errs::Status EditorCommands::RegisterSceneEdits() {
  const auto keys = cmdns::DefaultShortcuts();
  auto active = [this] { return d_.Hub->Doc() != nullptr; };
  auto selection = [this] { return d_.Hub->Doc() != nullptr && !d_.Hub->Selected().empty(); };
  // The clipboard operations act on the selected nodes of the active scene document.
  // While an asset document's panel has the focus they run that document's action instead.
  auto clip = [this](docns::EditAction a, errs::Status (*op)(ctxns::Editor&)) {
    // The action and the function pointer are captured by value, because the returned closure
    // lives on in the registry after clip and its parameters are gone.
    return [this, a, op] { return routed(a, [this, op] { return op(*d_.Hub); }); };
  };
  // The fallback is asked only while no asset document has the focus.
  auto on = [this](docns::EditAction a, std::function<bool()> fallback) {
    return [this, a, fallback] { return routedEnabled(a, fallback); };
  };
  static constexpr uint16_t kN = 17;
  std::vector<cmdns::Desc> all = {
      {.ID = "file.new_scene",
       .Name = "New Scene",
       .Category = "File",
       .Order = 100,
       .Run = [this] { return d_.Scenes->NewUnsaved("scenes/untitled.vnscene", false); }},
      {.ID = "file.new_scene_3d",
       .Name = "New 3D Scene",
       .Category = "File",
       .Order = 110,
       .Run = [this] { return d_.Scenes->NewUnsaved("scenes/untitled3d.vnscene", true); }},
      {.ID = "file.open", .Name = "Open Scene\u2026", .Category = "File", .Order = 120, .Run = [this] {
         return d_.Scenes->OpenPicker();
       }},
      {.ID = "file.save_as",
       .Name = "Save As\u2026",
       .Category = "File",
       .Order = 205,
       .Enabled = on(docns::EditSaveAs, active),
       .Run =
           [this] {
             // The prompt is reached only by the scene path. Enabled has required an active
             // document there, and the prompt's own outcome is not awaited: the command succeeds
             // once it is raised.
             return routed(docns::EditSaveAs, [this]() -> errs::Status {
               core::assetops::PromptSaveAs(*d_.Hub, d_.Hub->Doc());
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
             // The panel is brought up before framing, so the result can be seen even if the Scene
             // View was hidden.
             d_.Workspace->Show("scene");
             if (d_.SceneView) d_.SceneView->Frame();
             return {};
           }},
      {.ID = "scene.toggle_ortho",
       .Name = "Orthographic 3D View",
       .Category = "Scene",
       .Order = 320,
       .Checked = [this] { return d_.SceneView && d_.SceneView->Ortho(); },
       .Enabled = active,
       .Run =
           [this]() -> errs::Status {
             if (d_.SceneView) d_.SceneView->ToggleOrtho();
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
         auto [t, ok] = d_.Templates ? d_.Templates->Get("engine.empty") : std::pair<core::templates::Template, bool>{};
         if (!ok) return {};
         auto made = core::templates::InstantiatePlace(*d_.Hub, {}, -1, {}, t);
         if (!made) return std::unexpected(made.error());
         return {};
       }},
  };
  for (auto& d : all) {
    // Here the descriptor's own shortcut wins and the default table fills in only a missing one,
    // the reverse of shellRegisterBuiltin. Create Empty therefore keeps its kN key with Shift and
    // Alt whatever the table holds.
    if (d.Shortcut.Key == 0)
      if (auto it = keys.find(d.ID); it != keys.end()) d.Shortcut = it->second;
    d.Scope = cmdns::ScopeOf(d.ID);
    if (auto st = d_.Commands->Register(std::move(d)); !st) return st;
  }
  return {};
}

// Walks the selection history until an entry is usable: its document is open and something is
// still selected after pruning. With entries A, B, C, the current one C and B's document closed,
// one step back passes B and lands on A. Running out of history ends the command without an error.
errs::Status EditorCommands::stepSelection(bool back) {
  for (;;) {
    if (!(back ? d_.Selection->Back() : d_.Selection->Forward())) return {};
    const auto& items = d_.Selection->Items();
    if (items.empty()) continue;
    // The last item stands for the whole entry when its document is looked up.
    auto* d = d_.Docs->Get(items.back().Doc);
    if (d == nullptr) continue;
    // The document is activated before its part of the selection is pruned. If pruning leaves
    // nothing, the loop takes another step in the same direction.
    d_.Docs->SetActive(d->ID);
    d_.Hub->PruneSelectionOf(d->ID);
    if (!d_.Selection->Items().empty()) return {};
  }
}

// Describes the last selected node as a favorite. It succeeds only if that node belongs to the
// active document and is still alive in its scene; otherwise it returns false and leaves out as it
// was. Label, Enabled and Run of the favorites command each call it afresh, so they follow the
// selection.
bool EditorCommands::NodeFavorite(core::services::Favorite& out) const {
  auto* d = d_.Docs->Active();
  const auto& items = d_.Selection->Items();
  if (d == nullptr || items.empty() || items.back().Doc != d->ID) return false;
  auto* s = d->Scene();
  if (s == nullptr) return false;
  const auto h = s->Handle(items.back().Node);
  if (!s->IsAlive(h)) return false;
  // The favorite holds the scene's path and the node's id, not the handle, which is only looked up
  // here to test the node and read its name.
  out = core::services::Favorite{.Kind = 1, .Scene = d->Path, .Node = items.back().Node, .Label = std::string(s->Name(h))};
  return true;
}

// Commands tied to an optional service or panel are added only when its pointer is set, and the
// closures keep that raw pointer, so the panel must outlive them. Descriptors go straight to the
// registry here: no default shortcut or scope is filled in, and one that needs either must set it
// itself.
errs::Status EditorCommands::RegisterEditExtras() {
  static constexpr uint16_t kLeft = 80, kRight = 79, kH = 11;  // scancodes
  std::vector<cmdns::Desc> all;
  if (auto* favs = d_.Favorites)
    all.push_back({.ID = "favorites.toggle_node",
                   .Name = "Add Node to Favorites",
                   .Category = "Edit",
                   .Order = 400,
                   .Label =
                       [this, favs] {
                         core::services::Favorite f;
                         // The wording follows Toggle's effect: "Remove" only when this very node
                         // is already held, "Add" also when no node qualifies and the command is
                         // off.
                         if (NodeFavorite(f) && favs->Holds(f))
                           return i18n::Tr("editor.shell.remove_from_favorites", "Remove from Favorites");
                         return i18n::Tr("editor.shell.add_to_favorites", "Add to Favorites");
                       },
                   .Enabled =
                       [this] {
                         core::services::Favorite f;
                         return NodeFavorite(f);
                       },
                   .Run = [this, favs]() -> errs::Status {
                     core::services::Favorite f;
                     // Tested again instead of relying on Enabled, which may have been asked for
                     // another selection or not at all.
                     if (!NodeFavorite(f)) return {};
                     return favs->Toggle(f);
                   }});
  all.push_back({.ID = "edit.selection_back",
                 .Name = "Previous Selection",
                 .Category = "Edit",
                 .Shortcut = {kLeft, cmdns::ModAlt},
                 .Order = 410,
                 .Enabled = [this] { return d_.Selection->CanBack(); },
                 .Run = [this] { return stepSelection(true); }});
  all.push_back({.ID = "edit.selection_forward",
                 .Name = "Next Selection",
                 .Category = "Edit",
                 .Shortcut = {kRight, cmdns::ModAlt},
                 .Order = 411,
                 .Enabled = [this] { return d_.Selection->CanForward(); },
                 .Run = [this] { return stepSelection(false); }});
  // Renaming edits the last selected node's name in place in the hierarchy.
  if (auto* tree = d_.Hierarchy)
    all.push_back({.ID = "edit.rename",
                   .Name = "Rename",
                   .Category = "Edit",
                   .Shortcut = cmdns::DefaultShortcuts()["edit.rename"],
                   .Order = 300,
                   .Enabled = [this] { return FocusedAsset() == nullptr && !d_.Hub->Selected().empty(); },
                   .Run = [this, tree]() -> errs::Status {
                     const auto sel = d_.Hub->Selected();
                     if (sel.empty()) return {};
                     // The hierarchy is shown first, because the name is edited in place there.
                     d_.Workspace->Show("hierarchy");
                     tree->StartRename(sel.back());
                     return {};
                   }});
  if (auto* insp = d_.Inspector)
    all.push_back({.ID = "inspector.lock",
                   .Name = "Lock Inspector",
                   .Category = "Window",
                   .Order = 865,
                   .Checked = [insp] { return insp->Locked(); },
                   .Run = [this, insp]() -> errs::Status {
                     // The inspector is shown after locking and after unlocking alike, so the new
                     // state is in view.
                     insp->ToggleLock();
                     d_.Workspace->Show("inspector");
                     return {};
                   }});
  if (auto* view = d_.Isolation)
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
    if (auto st = d_.Commands->Register(std::move(d)); !st) return st;
  return {};
}

errs::Status EditorCommands::RegisterProjectSettings() {
  auto* panel = d_.Settings;
  // Without the panel there is nothing to act on, so no command is registered and that counts as
  // success.
  if (panel == nullptr) return {};
  static constexpr uint16_t kZ = 29, kY = 28;
  const std::vector<cmdns::Desc> all = {
      {.ID = "file.project_settings",
       .Name = "Project Settings\u2026",
       .Category = "File",
       .Order = 800,
       .Run =
           [this]() -> errs::Status {
             d_.Hub->Open(ctxns::Location{.Offset = -1, .Target = ctxns::TargetSettings});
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
    if (auto st = d_.Commands->Register(std::move(d)); !st) return st;
  return {};
}

// Builds the menu text for undo or redo. A focused asset document gives its caption in both
// directions; otherwise the nearest step's label is used, from the undo or the redo list. A label
// "Move" becomes "Undo Move"; with no label the plain word remains.
std::string EditorCommands::historyTitle(bool undo) const {
  std::string label;
  if (auto* a = FocusedAsset()) {
    label = a->Caption();
  } else if (auto* h = d_.Hub->History()) {
    // One label per direction is enough, as only the next step is named.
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

// The switch that the save, close, undo and edit commands share: a result other than null sends
// them to that asset document instead of the scene. Null means no workspace, a focused id that
// matches no panel, or a panel that edits no document. It is worked out on each call, so the
// answer changes with the focus and should not be kept.
docns::AssetDocument* EditorCommands::FocusedAsset() const {
  if (d_.Workspace == nullptr) return nullptr;
  auto [panel, ok] = d_.Workspace->Panel(d_.Workspace->Focused());
  if (!ok || !panel) return nullptr;
  return panel->EditedDocument();
}

// A focused asset document is asked only whether it has the action. If it has none for Cut, Cut is
// off even while scene nodes are selected.
bool EditorCommands::routedEnabled(uint8_t action, const std::function<bool()>& fallback) const {
  if (auto* a = FocusedAsset()) return a->Binding.Actions.contains(action);
  return fallback();
}

// A focused asset document that lacks the action, or has an empty one, makes this a successful
// no-op. It must not go on to the fallback: Delete pressed in an asset panel would then remove the
// selected scene nodes.
errs::Status EditorCommands::routed(uint8_t action, const std::function<errs::Status()>& fallback) {
  if (auto* a = FocusedAsset()) {
    auto it = a->Binding.Actions.find(action);
    return it != a->Binding.Actions.end() && it->second ? it->second() : errs::Status{};
  }
  return fallback();
}

// Saves the focused asset document or, without one, the active scene document. The "Saved" notice
// is raised only after the save reported success, and having no document at all is no error.
errs::Status EditorCommands::Save() {
  if (auto* a = FocusedAsset()) {
    if (auto st = d_.Hub->SaveAsset(a); !st) {
      // The document asked the user first; its own question reports the outcome.
      if (shellSaveWaits(st.error())) return {};
      return st;
    }
    d_.Hub->Notify(ctxns::LevelInfo, i18n::Tr("editor.shell.saved_path", "Saved {path}", {i18n::Str("path", a->Path)}));
    return {};
  }
  auto* d = d_.Docs->Active();
  if (d == nullptr) return {};
  // While playing, the edit document the play copy was made from is saved.
  if (d->IsPlay()) {
    // The lookup by the play copy's id is expected to give the edit document. If it gives nothing
    // or a play copy again, nothing is saved, so a running game's state is not written over the
    // scene.
    d = d_.Docs->Get(d->ID);
    if (d == nullptr || d->IsPlay()) return {};
  }
  if (auto st = d_.Scenes->Save(d); !st) return st;
  d_.Hub->Notify(ctxns::LevelInfo, i18n::Tr("editor.shell.saved_path", "Saved {path}", {i18n::Str("path", d->Path)}));
  return {};
}

// Closes what has the focus. For an asset document that means its panel; for a scene, a clean
// document closes at once, while a dirty one only queues the question. Success therefore does not
// mean that the document is already closed.
errs::Status EditorCommands::CloseActive() {
  if (FocusedAsset() != nullptr) {
    const std::string id = d_.Workspace->Focused();
    auto [panel, ok] = d_.Workspace->Panel(id);
    if (!ok) return {};
    // A panel that closes itself is only asked to. For the others Toggle is the way to hide them,
    // so visibility is tested first: toggling a hidden panel would show it.
    if (panel && panel->ClosesItself()) panel->RequestClose();
    else if (d_.Workspace->Visible(id)) d_.Workspace->Toggle(id);
    return {};
  }
  auto* d = d_.Docs->Active();
  if (d == nullptr) return {};
  if (!d->Dirty()) {
    // The document's selection entries are dropped while it is still open, so none is left
    // pointing to it after the close.
    d_.Selection->DropDoc(d->ID);
    return d_.Docs->Close(d->ID, false);
  }
  // Asking again while the question waits raises no second one.
  d_.Modals->Push(modal{.kind = modalClose, .doc = d->ID, .path = d->Path});
  return {};
}

// Adds a show-or-hide command per panel in the workspace menu, then the theme, language and layout
// commands. It may be called again after panels were added: ids already registered are skipped and
// only the new ones are added.
errs::Status EditorCommands::RegisterWindow() {
  for (const auto& d : d_.Workspace->Menu()) {
    const std::string pid = d.Panel->ID();
    const std::string id = "window." + pid;
    if (d_.Commands->Get(id).second) continue;
    // The closures keep their own copy of the panel and its id, since the menu entry d is gone
    // after the loop.
    auto panel = d.Panel;
    // Name is fixed to the title at registration, while Label and TipFunc ask the panel each time,
    // so a title that changes later still shows correctly in the menu.
    if (auto st = d_.Commands->Register({.ID = id,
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
                                    .Checked = [this, pid] { return d_.Workspace->Visible(pid); },
                                    .Run = [this, pid]() -> errs::Status {
                                      d_.Workspace->Toggle(pid);
                                      return {};
                                    }});
        !st)
      return st;
  }
  // The layout command is registered last and so marks the rest as done; moving it ahead of the
  // theme and language commands would let a later call skip them after a failure.
  if (d_.Commands->Get("window.reset_layout").second) return {};
  if (auto st = d_.Look->Register(); !st) return st;
  if (auto st = d_.Lang->Register(); !st) return st;
  return d_.Commands->Register({.ID = "window.reset_layout",
                          .Name = "Reset Layout",
                          .Category = "Window",
                          .Icon = "view.dock",
                          .Tip = "Put every panel back to its default place",
                          .Order = 900,
                          .Run = [this]() -> errs::Status {
                            d_.Workspace->ResetLayout();
                            return {};
                          }});
}


}  // namespace vorn::editor::shell
