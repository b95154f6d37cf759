/*
 * Holds the table of editor panels and the built-in workspace presets, and turns both into
 * registrations with the workspace and the command registry. PanelCatalog joins table rows to live
 * panels by ID, and RegisterPanels hands the result over after the host's own panels.
 * RegisterWorkspaces registers presets and the window commands, among them one command per
 * numbered position. The key handler, the tip and the popup reach those positions through the same
 * command IDs. A position is looked up in the workspace's current preset list at each use, so it
 * follows changes to that list.
 */
#include "vorn/editor/shell/catalog/catalog.hpp"

#include "vorn/editor/core/command/command.hpp"
#include "vorn/editor/core/context/editor.hpp"
#include "vorn/i18n/i18n.hpp"
#include "vorn/ui/core/core.hpp"
#include "vorn/ui/widgets/widgets.hpp"

namespace vorn::editor::shell::catalog {

namespace command = vorn::editor::core::command;
namespace context = vorn::editor::core::context;
using workspace::Preset;
using workspace::Slot;

namespace {

// Key codes of the chords the workspace commands use.
constexpr uint16_t kCatalogDigit1 = 30, kCatalogSpace = 44, kCatalogF11 = 68;
// The number of positions that get a command and a digit chord. Registration, the key loop, the
// tip and the popup share it, so they agree on where the numbered commands end.
constexpr int kCatalogPositions = 7;

// Turns the slot-to-panels lists, which read well in the presets, into the panel-to-slot map a
// preset stores. An ID listed twice keeps the later slot. The order inside a list is lost because
// the map sorts by ID: "scene", "game" comes out as game, scene.
std::map<std::string, Slot> catalogSlots(std::initializer_list<std::pair<Slot, std::vector<std::string>>> bySlot) {
  std::map<std::string, Slot> out;
  for (const auto& [slot, ids] : bySlot)
    for (const auto& id : ids) out[id] = slot;
  return out;
}

workspace::PanelSplit catalogSplit(std::string panel, std::string anchor, ui::dock::Side side, float ratio,
                                   float anchorSize = 0, float maxShare = 0) {
  // Positional initialisation: the values have to follow the order of PanelSplit's fields.
  return {std::move(panel), std::move(anchor), side, ratio, anchorSize, maxShare};
}

// Positions count from 1, so n = 1 reads index 0; zero, negative numbers and positions past the
// end give null. The pointer leads into the list itself, so callers look it up again at each use
// and do not keep it.
const Preset* catalogAt(const workspace::Workspace& ws, int n) {
  const auto& list = ws.Presets();
  return n >= 1 && size_t(n) <= list.size() ? &list[size_t(n) - 1] : nullptr;
}

std::string catalogPositionID(int n) { return "window.workspace." + std::to_string(n); }

// A built-in title, translated now and again whenever the language changes.
void catalogTitle(Preset& p, std::string key, std::string en) {
  // The translation has to come first, since the two lines after it move the key and the English
  // text away.
  p.Title = i18n::Tr(key, en);
  p.TitleKey = std::move(key);
  p.TitleEn = std::move(en);
}

}  // namespace

const std::vector<Entry>& Entries() {
  using namespace workspace;
  // Each row gives the panel ID, slot, neighbour, order and icon. A row with SlotNone names a
  // neighbouring panel instead, and a row with a slot leaves the neighbour blank. Rows need not be
  // sorted by order: "structural_diff" has 216 and stands last.
  static const std::vector<Entry> rows = {
      {"hierarchy", SlotLeftTop, "", 100, "panel.hierarchy"},
      {"assets", SlotLeftBottom, "", 110, "panel.assets"},
      {"scenes", SlotNone, "assets", 112, ""},
      {"favorites", SlotNone, "assets", 113, "panel.favorites"},
      {"scene", SlotCenter, "", 120, ""},
      {"game", SlotCenter, "", 130, "panel.game"},
      {"inspector", SlotRight, "", 140, "panel.inspector"},
      {"console", SlotBottom, "", 150, "panel.console"},
      {"problems", SlotBottom, "", 160, "panel.problems"},
      {"profiler", SlotBottom, "", 170, "panel.profiler"},
      {"events", SlotBottom, "", 175, "panel.events"},
      {"watch", SlotBottom, "", 176, "panel.watch"},
      {"animation", SlotBottom, "", 178, "anim.key"},
      {"animator", SlotBottom, "", 179, "anim.graph"},
      {"project_settings", SlotNone, "inspector", 200, "panel.settings"},
      {"reference", SlotNone, "scene", 210, "help.book"},
      {"datatable", SlotNone, "scene", 215, "panel.table"},
      {"welcome", SlotNone, "inspector", 220, "panel.welcome"},
      {"keymap", SlotNone, "inspector", 230, "panel.keymap"},
      {"undo_history", SlotNone, "inspector", 232, "panel.history"},
      {"crashes", SlotNone, "console", 240, "panel.crashes"},
      {"saves", SlotNone, "console", 245, "panel.saves"},
      {"references", SlotNone, "console", 250, "panel.references"},
      {"missing_references", SlotNone, "console", 251, "status.warning"},
      {"task_center", SlotNone, "console", 252, "panel.tasks"},
      {"project_health", SlotNone, "console", 253, "panel.health"},
      {"structural_diff", SlotNone, "scene", 216, "panel.diff"},
  };
  return rows;
}

// Kept apart from the table so that it can be asked for by itself; PanelCatalog appends it. Order
// 254 puts it just after "project_health" at 253.
const Entry& ExportEntry() {
  static const Entry e{"export", workspace::SlotNone, "console", 254, "file.export"};
  return e;
}

// Also appended by PanelCatalog. Order 205 falls between "project_settings" at 200 and "reference"
// at 210.
const Entry& AgentEntry() {
  static const Entry e{"agent", workspace::SlotNone, "inspector", 205, "panel.agent"};
  return e;
}

// Descriptions come out in table order, followed by the export and agent entries. The slot,
// neighbour, order and icon come from the row, the panel from the map.
std::vector<workspace::Desc> PanelCatalog(const Panels& panels) {
  std::vector<workspace::Desc> out;
  auto add = [&](const Entry& e) {
    auto it = panels.find(e.ID);
    // A row whose panel is absent from the map or null is skipped without an error, so a caller
    // may supply just some of the panels.
    if (it == panels.end() || !it->second) return;
    out.push_back({it->second, e.Slot, std::string(e.Near), e.Order, false, std::string(e.Icon)});
  };
  for (const auto& e : Entries()) add(e);
  add(ExportEntry());
  add(AgentEntry());
  return out;
}

// The host's panels go in first and win: a catalog panel whose ID is already registered is passed
// over. The first failure ends the work, and what was registered before it stays.
errs::Status RegisterPanels(workspace::Workspace& ws, const std::vector<workspace::Desc>& host,
                            const std::vector<workspace::Desc>& catalog) {
  for (const auto& d : host)
    if (auto st = ws.Register(d); !st) return st;
  for (const auto& d : catalog) {
    // The null test guards the ID call; a description without a panel goes on to Register, which
    // decides its fate.
    if (d.Panel && ws.Has(d.Panel->ID())) continue;
    if (auto st = ws.Register(d); !st) return st;
  }
  return {};
}

std::vector<Preset> BuiltinWorkspaces(const std::vector<Preset>& authoring) {
  using namespace workspace;
  using ui::dock::SideBottom;
  using ui::dock::SideLeft;
  // Sized up front because the code below keeps references to the elements. Growing the vector
  // earlier could move them, so the authoring presets are appended only after the last reference
  // is used.
  std::vector<Preset> out(4);

  Preset& design = out[0];
  design.ID = "design";
  catalogTitle(design, "editor.shell.design", "Design");
  design.Order = 0;
  design.Slots = catalogSlots({{SlotLeftTop, {"hierarchy"}},
                               {SlotLeftBottom, {"assets"}},
                               {SlotCenter, {"scene", "game"}},
                               {SlotBottom, {"problems", "console"}},
                               {SlotRight, {"inspector", "agent"}}});
  design.Front = {"scene", "problems"};
  design.Splits = {catalogSplit("agent", "inspector", SideBottom, 0.55f)};

  Preset& programming = out[1];
  programming.ID = "programming";
  catalogTitle(programming, "editor.shell.programming", "Programming");
  programming.Order = 10;
  programming.Rev = 1;
  programming.Slots = catalogSlots({{SlotLeftTop, {"assets"}},
                                    {SlotCenter, {"reference", "game"}},
                                    {SlotBottom, {"problems", "console", "find"}},
                                    {SlotRight, {"agent", "watch"}}});
  programming.Front = {"reference", "problems", "agent"};

  Preset& art = out[2];
  art.ID = "art";
  catalogTitle(art, "editor.shell.art", "Art");
  art.Order = 20;
  art.LeftRatio = 0.14f;
  art.CenterRatio = 0.8f;
  art.Slots = catalogSlots(
      {{SlotLeftTop, {"art.tools", "art.options"}},
       {SlotCenter, {"scene", "game"}},
       {SlotBottom, {"art.timeline", "assets"}},
       {SlotRight, {"art.layers", "art.palette", "art.color", "art.channels", "art.preview", "art.properties"}}});
  art.Scopes = std::map<std::string, Slot>{{"render2d.art", SlotCenter}};
  art.Front = {"art.tools", "art.options", "art.layers", "art.palette", "art.color", "art.preview", "assets"};
  art.FrontScopes = {"render2d.art"};
  // The rows build on one another: "art.timeline" splits off "scene" and "assets" then splits off
  // "art.timeline". On the right, palette, color and preview each anchor to the panel placed one
  // row earlier. Renaming or dropping a panel here means checking the rows that use it as an
  // anchor.
  art.Splits = {
      catalogSplit("art.options", "art.tools", SideBottom, 0.3f),
      catalogSplit("art.timeline", "scene", SideBottom, 0.78f),
      catalogSplit("assets", "art.timeline", SideLeft, 0.32f, 544, 0.68f),
      catalogSplit("art.palette", "art.layers", SideBottom, 0.27f),
      catalogSplit("art.color", "art.palette", SideBottom, 0.27f),
      catalogSplit("art.preview", "art.color", SideBottom, 0.72f),
  };

  Preset& audio = out[3];
  audio.ID = "audio";
  catalogTitle(audio, "editor.shell.audio", "Audio");
  audio.Order = 30;
  audio.Slots = catalogSlots({{SlotLeftTop, {"assets"}},
                              {SlotCenter, {"scene", "game"}},
                              {SlotBottom, {"audio.mixer", "console"}},
                              {SlotRight, {"inspector"}}});
  audio.Front = {"game", "audio.mixer"};

  // Marks just the four presets built here; the authoring presets added next keep the flag they
  // came with.
  for (Preset& p : out) p.Explicit = true;
  out.insert(out.end(), authoring.begin(), authoring.end());
  return out;
}

// An unfilled position still gets a readable label, such as "Workspace 6" when there are five
// presets, because its command exists either way.
std::string PositionLabel(const workspace::Workspace& ws, int n) {
  if (const Preset* p = catalogAt(ws, n)) return p->Title;
  const i18n::Arg args[] = {{"v", i18n::Arg::integer, {}, n}};
  return i18n::Tr("editor.shell.workspace_v", "Workspace {v}", args);
}

// With four presets and chords "Ctrl+1" and "Ctrl+4", both start with "Ctrl+", so the second is
// cut to "4" and the tip reads "Workspace (Ctrl+1…4)". Chords with different modifiers are both
// shown whole. With a single preset only the first chord appears, and without a first chord the
// tip is the plain word.
std::string WorkspaceTip(const workspace::Workspace& ws, const command::Registry& cmds) {
  const int last = std::min(kCatalogPositions, int(ws.Presets().size()));
  const std::string first = last >= 1 ? cmds.Shortcut(catalogPositionID(1)) : std::string();
  std::string end = last >= 2 ? cmds.Shortcut(catalogPositionID(last)) : std::string();
  if (first.empty()) return i18n::Tr("editor.shell.workspace", "Workspace");
  // "Ctrl+1…7" when both chords share their modifiers, as the default ones do.
  if (const size_t plus = first.rfind('+'); plus != std::string::npos && end.size() > plus &&
                                            end.compare(0, plus + 1, first, 0, plus + 1) == 0)
    end.erase(0, plus + 1);
  if (end.empty())
    return i18n::Tr("editor.shell.workspace_shortcut", "Workspace ({v})", {i18n::Str("v", first)});
  return i18n::Tr("editor.shell.workspace_v_n", "Workspace ({v}\u2026{n})", {i18n::Str("v", first), i18n::Str("n", end)});
}

// The answer arrives after this function may have returned, so the question owns the submit
// callback and keeps the editor by pointer; the editor has to outlive the question. An error from
// submit is shown as a notice.
void AskWorkspaceName(context::Editor& ed, std::string title, std::string initial,
                      std::function<errs::Status(std::string_view)> submit) {
  context::Question q;
  q.Title = std::move(title);
  q.Fields = {i18n::Tr("editor.shell.name", "Name")};
  q.Values = {std::move(initial)};
  q.Buttons = {i18n::Tr("editor.shell.save", "Save"), i18n::Tr("editor.shell.cancel", "Cancel")};
  context::Editor* edp = &ed;
  q.Submit = [edp, submit = std::move(submit)](const std::vector<std::string>& values) {
    // An answer without values is passed on as an empty name, leaving submit to accept or refuse
    // it.
    const std::string name = values.empty() ? std::string() : values.front();
    if (auto st = submit(name); !st) edp->Notify(context::LevelError, st.error().Text());
  };
  ed.Ask(std::move(q));
}

// Presets are registered before commands, and the first error stops everything with the earlier
// registrations left in place. The workspace and registry are required; without an editor the
// save-as and rename commands simply do nothing.
errs::Status RegisterWorkspaces(const WorkspaceDeps& d, const std::vector<Preset>& presets) {
  if (!d.Workspace || !d.Commands) return std::unexpected(errs::New("editor.panel", "workspaces are not available"));
  workspace::Workspace* ws = d.Workspace;
  for (const auto& p : presets)
    if (auto st = ws->RegisterPreset(p); !st) return st;

  std::vector<command::Desc> cmds;
  // Every position gets its command even when fewer presets exist. The lambdas look the preset up
  // when called, so a workspace saved later works at its position without registering again.
  for (int n = 1; n <= kCatalogPositions; ++n) {
    command::Desc c;
    c.ID = catalogPositionID(n);
    c.Name = "Workspace " + std::to_string(n);
    c.Category = "Window";
    c.Order = n + 9;
    // Consecutive key codes: position 1 uses 30 and position 7 uses 36.
    c.Shortcut = {uint16_t(kCatalogDigit1 + n - 1), command::ModPrimary};
    c.Enabled = [ws, n] { return catalogAt(*ws, n) != nullptr; };
    c.Checked = [ws, n] {
      const Preset* p = catalogAt(*ws, n);
      return p && p->ID == ws->Current().ID;
    };
    c.Label = [ws, n] { return PositionLabel(*ws, n); };
    c.Run = [ws, n]() -> errs::Status {
      if (const Preset* p = catalogAt(*ws, n)) ws->Switch(p->ID);
      return {};
    };
    cmds.push_back(std::move(c));
  }
  context::Editor* ed = d.Editor;
  // The returned reference points into the vector, and the next call may reallocate it. Finish
  // setting the extra fields of one command before adding another.
  auto fixed = [&](std::string id, std::string name, int64_t order, std::function<errs::Status()> run) -> command::Desc& {
    command::Desc c;
    c.ID = std::move(id);
    c.Name = std::move(name);
    c.Category = "Window";
    c.Order = order;
    c.Run = std::move(run);
    cmds.push_back(std::move(c));
    return cmds.back();
  };
  fixed("window.workspace_save_as", "Save as Workspace…", 890, [ws, ed]() -> errs::Status {
    if (!ed) return {};
    AskWorkspaceName(*ed, i18n::Tr("editor.shell.save_as_workspace", "Save as workspace"), "",
                     [ws](std::string_view name) -> errs::Status {
                       auto id = ws->SaveAs(name);
                       if (!id) return std::unexpected(id.error());
                       return {};
                     });
    return {};
  });
  fixed("window.workspace_rename", "Rename Workspace…", 891, [ws, ed]() -> errs::Status {
    if (!ed) return {};
    // The workspace current when asked gets the name, even after a switch meanwhile.
    const Preset cur = ws->Current();
    AskWorkspaceName(*ed, i18n::Tr("editor.shell.rename_workspace", "Rename workspace"), cur.Title,
                     [ws, id = cur.ID](std::string_view name) { return ws->Rename(id, name); });
    return {};
  });
  // Enabled reads the current workspace's User flag at each call, so the command turns on and off
  // as the user switches.
  fixed("window.workspace_delete", "Delete Workspace", 892, [ws]() { return ws->Delete(ws->Current().ID); }).Enabled =
      [ws] { return ws->Current().User; };
  auto& toolbar = fixed("window.toolbar", "Toolbar", 880, [ws]() -> errs::Status {
    ws->SetToolbar(!ws->Toolbar());
    return {};
  });
  toolbar.Checked = [ws] { return ws->Toolbar(); };
  // Works as a toggle: it restores a maximised panel, or else maximises the focused panel, falling
  // back to the hovered one. With neither it does nothing.
  auto& maximize = fixed("window.maximize", "Maximize Panel", 870, [ws]() -> errs::Status {
    auto& tree = *ws->Tree;
    // A maximised panel that is no longer present counts as none.
    const std::string max(tree.Maximized());
    // Clearing a stale ID first lets the same key press go on to maximise the target; otherwise
    // that press would be spent on the restore below.
    if (!max.empty() && !tree.Has(max)) tree.Restore();
    if (!std::string(tree.Maximized()).empty()) {
      tree.Restore();
      return {};
    }
    const std::string target = !ws->Focused().empty() ? ws->Focused() : ws->Hovered();
    if (!target.empty()) ws->ToggleMaximize(target);
    return {};
  });
  maximize.Shortcut = {kCatalogSpace, command::ModShift};
  maximize.Checked = [ws] {
    auto& tree = *ws->Tree;
    const std::string max(tree.Maximized());
    return !max.empty() && tree.Has(max);
  };
  // The lambdas copy the whole dependency struct, so its callbacks remain usable after the
  // caller's own struct is gone. Each callback may be unset and is tested before the call.
  auto& full = fixed("play.fullscreen", "Full Screen Play", 140, [d]() -> errs::Status {
    if (d.Full && d.Full()) {
      if (d.ExitFull) d.ExitFull();
      return {};
    }
    return d.EnterFull ? d.EnterFull() : errs::Status{};
  });
  // Replaces the "Window" category that the helper gave it.
  full.Category = "Play";
  full.Shortcut = {kCatalogF11, 0};
  full.Checked = [d] { return d.Full && d.Full(); };
  // Stays enabled while in full screen even if play could not be started that way now, so that the
  // user can always leave it.
  full.Enabled = [d] { return (d.Full && d.Full()) || (d.CanPlayFull && d.CanPlayFull()); };

  // Registration waits until here because the commands are still being adjusted above, and each
  // one is moved out of the vector.
  for (auto& c : cmds)
    if (auto st = d.Commands->Register(std::move(c)); !st) return st;
  return {};
}

// Runs at most one command per call, trying the two create commands before the numbered positions.
// The result tells the caller that a chord matched, even when the command itself returned an
// error.
bool GlobalKeys(command::Registry& r, const platform::input::State* in) {
  for (const char* id : {"scene.create", "edit.add_component"})
    if (r.Pressed(id, in)) {
      (void)r.Run(id);
      return true;
    }
  for (int n = 1; n <= kCatalogPositions; ++n) {
    const std::string id = catalogPositionID(n);
    if (r.Pressed(id, in)) {
      (void)r.Run(id);
      return true;
    }
  }
  return false;
}

// Returns true only while the popup is open and nothing has been picked; a missing service, a
// closed popup and a pick all give false.
bool WorkspacePopup(ui::core::Context& c, std::string_view popup, const WorkspaceDeps& d) {
  if (!d.Workspace || !d.Commands) return false;
  const ui::core::ID id = c.ID(popup);
  if (!c.BeginPopup(id, 240)) return false;
  workspace::Workspace& ws = *d.Workspace;
  const std::string current = ws.Current().ID;
  // Picking switches the workspace, which reorders nothing but may change the list: copy.
  const std::vector<Preset> presets = ws.Presets();
  bool picked = false;
  for (size_t i = 0; i < presets.size() && !picked; ++i) {
    std::string keys;
    // Index 6 shows the chord of "window.workspace.7"; from index 7 on there is no numbered
    // command, so the key column stays blank.
    if (i < size_t(kCatalogPositions)) keys = d.Commands->Shortcut(catalogPositionID(int(i) + 1));
    if (ui::widgets::Entry(c, presets[i].Title, keys, "", "", true, presets[i].ID == current, true)) {
      ws.Switch(presets[i].ID);
      picked = true;
    }
  }
  // After a switch the commands are left out for the rest of this frame, so one pass cannot carry
  // out two choices.
  if (!picked) {
    ui::widgets::Separator(c);
    const bool user = ws.Current().User;
    for (const char* cmd : {"window.workspace_save_as", "window.workspace_rename", "window.workspace_delete",
                            "window.reset_layout", "window.toolbar"}) {
      const std::string_view name(cmd);
      // Rename and delete are hidden, not greyed out, when the current workspace does not have the
      // User flag.
      if (!user && (name == "window.workspace_rename" || name == "window.workspace_delete")) continue;
      if (command::MenuItem(c, *d.Commands, name, "")) {
        picked = true;
        break;
      }
    }
  }
  // Closing comes before EndPopup, which has to run on every path once BeginPopup has returned
  // true.
  if (picked) c.ClosePopup(id);
  c.EndPopup();
  return !picked;
}

}  // namespace vorn::editor::shell::catalog
