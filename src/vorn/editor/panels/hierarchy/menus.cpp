// The scene header line with its menu, the node context menu with the prefab submenu,
// node creation, the question handed to a coding agent, and renaming a node in place.
#include <algorithm>

#include "vorn/editor/core/command/command.hpp"
#include "vorn/editor/core/context/editor.hpp"
#include "vorn/editor/core/document/manager.hpp"
#include "vorn/editor/core/props/access.hpp"
#include "vorn/editor/core/services/prefabs.hpp"
#include "vorn/editor/core/templates/templates.hpp"
#include "vorn/editor/panels/hierarchy/hierarchy.hpp"
#include "vorn/i18n/i18n.hpp"
#include "vorn/project/refactor/prefabs.hpp"
#include "vorn/scene/scene.hpp"
#include "vorn/ui/textedit/textedit.hpp"
#include "vorn/ui/widgets/widgets.hpp"

namespace vorn::editor::panels::hierarchy {

namespace widgets = vorn::ui::widgets;
namespace refactor = vorn::project::refactor;
using scene::NodeHandle;
using PrefabLevel = vorn::scene::prefab::Level;

namespace {

constexpr float kMenuWidth = 220, kPrefabMenuWidth = 260;

// Goes by the path's ending alone and is case-sensitive.
bool isPrefabPath(std::string_view path) { return path.ends_with(".vnprefab"); }

// Describes one change for the prefab service's Apply and Revert: the node it starts from, whether
// it covers that node or everything, and whether it is aimed at the nearest prefab.
refactor::PrefabChange changeOf(NodeID node, PrefabLevel level, bool nearest) {
  refactor::PrefabChange c;
  c.Node = node;
  c.Level = level;
  c.Nearest = nearest;
  return c;
}

// Turns a result into the error that report() takes, with an empty error for success. A menu entry
// can so pass on its result without a branch, and a value in the result is dropped.
template <class T>
errs::Error failure(const std::expected<T, errs::Error>& r) {
  return r ? errs::Error() : r.error();
}

}  // namespace

// Asks for a new node below parent, or at the top level when parent is zero. Opening the parent is
// left to the callback, so a row isn't expanded for a creation that never reports back.
void Panel::create(Document* document, NodeID parent, vorn::core::mathx::Vec2 screen) {
  // The callback may come after the document closed: it finds the table through the
  // document manager's view of the active document, never through a kept pointer.
  auto expanded = document->View.Expanded;
  d.Scenes->Create(parent, {}, screen, [expanded, parent](std::span<const NodeID>) {
    // The top level has no row to open, and writing here would set an entry for the zero id.
    if (!parent.IsZero()) (*expanded)[parent] = true;
  });
}

// Builds the opening of a question from the scene's path and the selected nodes. With C selected
// the result is "In scenes/a.vnscene, C (#cccc…): ", with the id in full, as names may repeat
// while ids tell nodes apart.
std::string Panel::askPrompt(Document* document) {
  scene::Scene& s = *document->Scene();
  std::string forms;
  for (const NodeID n : d.Selection->Selected()) {
    const NodeHandle h = s.Handle(n);
    // The selection holds ids, not nodes, so an id may no longer lead to a living node. Such ids
    // are skipped before their name is read.
    if (h.IsZero() || !s.IsAlive(h)) continue;
    if (!forms.empty()) forms += ", ";
    forms += std::string(s.Name(h)) + " (#" + n.String() + ")";
  }
  // Also reached when nodes were selected but none of them is alive, which avoids a comma with
  // nothing after it.
  if (forms.empty()) return "In " + document->Path + ": ";
  return "In " + document->Path + ", " + forms + ": ";
}

void Panel::drawHeader(services::Frame& f, Document* document, Rect r) {
  auto& c = *f.UI;
  const auto& th = c.Theme;
  const uint64_t id = c.ID("scene");
  c.Rect(r, th.Header);
  std::string text = document->Caption();
  if (!document->OnDisk) text += "  " + i18n::Tr("editor.hierarchy.unsaved", "(unsaved)");
  float x = r.X + th.Padding;
  const bool prefab = isPrefabPath(document->Path);
  if (prefab) {
    // The icon is a square inset by 4 pixels at top and bottom. In a header 22 high it is 14 wide,
    // and the text then starts 14 + 6 = 20 further right.
    widgets::IconAt(c, "file.prefab", {x, r.Y + 4, r.H - 8, r.H - 8}, th.Accent);
    x += r.H - 8 + 6;
  }
  // Keeps a long caption from running out of the header; the tooltip below gives the path.
  c.PushClip(r);
  c.Text(text, x, c.TextY(r), th.Text);
  c.PopClip();
  // A prefab's header takes no double click, so RenameScene is reached this way for scenes only.
  if (c.Pressed(id, r) && c.DoubleClicked(id) && !prefab) d.Scenes->RenameScene(document);
  // This only opens the popup; its entries are drawn by sceneMenu, which has to use the same id.
  if (c.RightClicked(id, r)) c.OpenPopup(sceneMenuID, c.Mouse());
  widgets::TooltipAfter(c, id, document->Path, 0.5);
}

void Panel::sceneMenu(services::Frame& f, Document* document) {
  auto& c = *f.UI;
  // False while the menu is closed. EndPopup belongs to a successful BeginPopup, so this return
  // must skip it.
  if (!c.BeginPopup(sceneMenuID, kMenuWidth)) return;
  core::command::MenuItem(c, *d.Commands, "file.save", i18n::Tr("editor.hierarchy.save_scene", "Save Scene"));
  // The command registry only supplies the shortcut text here. The click calls the scene
  // operations directly with the document whose menu is open.
  if (widgets::Entry(c, i18n::Tr("editor.hierarchy.save_scene_as", "Save Scene As…"), d.Commands->Shortcut("file.save_as"),
                     "file.save", "", true, false, false))
    d.Scenes->SaveSceneAs(document);
  if (widgets::Entry(c, i18n::Tr("editor.hierarchy.rename_scene", "Rename Scene…"), "", "edit.rename", "", true, false,
                     false))
    d.Scenes->RenameScene(document);
  c.EndPopup();
}

// menuNode and menuAt describe the place the menu was opened for. A zero menuNode is the empty
// area: Create then makes a top-level node, and the prefab entries are left out.
void Panel::nodeMenu(services::Frame& f, Document* document) {
  auto& c = *f.UI;
  if (!c.BeginPopup(menuID, kMenuWidth)) return;
  if (widgets::Entry(c, i18n::Tr("editor.hierarchy.create", "Create…"), d.Commands->Shortcut("scene.create"), "ui.plus",
                     "", true, false, false))
    create(document, menuNode, menuAt);
  widgets::Separator(c);
  // prefabItems relies on both checks, as it uses the service and the node without testing them
  // again.
  if (d.Prefabs != nullptr && !menuNode.IsZero()) prefabItems(f, document);
  auto& r = *d.Commands;
  core::command::MenuItem(c, r, "favorites.toggle_node", "");
  core::command::MenuItem(c, r, "edit.rename", "");
  core::command::MenuItem(c, r, "edit.batch_rename", i18n::Tr("editor.hierarchy.batch_rename", "Batch Rename…"));
  for (const char* id : {"edit.duplicate", "edit.copy", "edit.cut", "edit.paste"}) core::command::MenuItem(c, r, id, "");
  // Ask is tested first, so without a handler the entry isn't even drawn.
  if (d.Ask && widgets::Entry(c, i18n::Tr("editor.hierarchy.ask_agent", "Ask Agent…"), "", "panel.agent", "", true,
                              false, false))
    d.Ask(askPrompt(document));
  widgets::Separator(c);
  core::command::MenuItem(c, r, "edit.delete", "");
  c.EndPopup();
}

// Offers to create a prefab when the node has no prefab info, and otherwise draws a submenu for
// its instance. Entries that need the prefab itself are greyed out while it is missing; selecting
// the asset, finding instances and unpacking stay available.
void Panel::prefabItems(services::Frame& f, Document* document) {
  auto& c = *f.UI;
  const auto info = d.Prefabs->Info(document, menuNode);
  if (!info) {
    if (widgets::Entry(c, i18n::Tr("editor.hierarchy.create_prefab", "Create Prefab"), "", "file.prefab", "", true,
                       false, false))
      report(failure(d.Prefabs->CreateFrom(document, d.Selection->Selected(), "")));
    widgets::Separator(c);
    return;
  }
  const bool missing = info->Missing;
  // A missing prefab counts as unchanged, and Touched isn't asked then. This value enables the
  // entries for the single node, while those for the whole instance need only a prefab that is
  // there: an untouched node greys out Apply Node but not Apply All.
  const bool changed = !missing && info->Touched(menuNode);
  const AssetID prefab = info->Prefab;
  if (widgets::SubMenuIcon(c, i18n::Tr("editor.hierarchy.prefab", "Prefab"), "file.prefab", kPrefabMenuWidth)) {
    auto entry = [&](std::string_view key, std::string_view def, std::string_view icon, bool enabled) {
      return widgets::Entry(c, i18n::Tr(key, def), "", icon, "", enabled, false, false);
    };
    if (entry("editor.hierarchy.open_prefab", "Open Prefab", "file.open", !missing))
      report(failure(d.Prefabs->Open(prefab)));
    if (entry("editor.hierarchy.select_prefab_asset", "Select Prefab Asset", "panel.assets", true))
      d.Prefabs->SelectAsset(prefab);
    if (entry("editor.hierarchy.find_instances", "Find Instances", "ui.search", true)) d.Prefabs->FindInstances(prefab);
    widgets::Separator(c);
    const auto targets = d.Prefabs->Targets(document, menuNode);
    for (size_t i = 0; i < targets.size(); ++i) {
      const auto& t = targets[i];
      const std::vector<i18n::Arg> args = {i18n::Arg{.name = "name", .s = t.Name}};
      // Keeps the entries of two targets apart even if their names, and so their labels, are
      // equal. Each push needs the PopID at the end of the same pass.
      c.PushIDInt(int64_t(i));
      if (widgets::Entry(c, i18n::Tr("editor.hierarchy.apply_node_to", "Apply Node to {name}", args), "", "prefab.apply",
                         "", changed, false, false))
        report(failure(d.Prefabs->Apply(document, changeOf(menuNode, PrefabLevel::Node, t.Nearest))));
      if (widgets::Entry(c, i18n::Tr("editor.hierarchy.apply_all_to", "Apply All to {name}", args), "", "prefab.apply",
                         "", !missing, false, false))
        report(failure(d.Prefabs->Apply(document, changeOf(menuNode, PrefabLevel::All, t.Nearest))));
      c.PopID();
    }
    // A revert has no list of targets to choose from, so Nearest is false both here and in the
    // entry below.
    if (entry("editor.hierarchy.revert_node", "Revert Node", "prefab.revert", changed))
      report(failure(d.Prefabs->Revert(document, changeOf(menuNode, PrefabLevel::Node, false))));
    if (entry("editor.hierarchy.revert_all", "Revert All", "prefab.revert", !missing))
      report(failure(d.Prefabs->Revert(document, changeOf(menuNode, PrefabLevel::All, false))));
    widgets::Separator(c);
    if (entry("editor.hierarchy.unpack", "Unpack", "prefab.unpack", true))
      report(failure(d.Prefabs->Unpack(document, menuNode, false)));
    if (entry("editor.hierarchy.unpack_completely", "Unpack Completely", "prefab.unpack", true))
      report(failure(d.Prefabs->Unpack(document, menuNode, true)));
    if (entry("editor.hierarchy.create_variant", "Create Variant", "prefab.variant", !missing))
      report(failure(d.Prefabs->CreateVariant(prefab)));
    widgets::EndSubMenu(c);
  }
  widgets::Separator(c);
}

// Draws the text field that takes the place of a row's name, and commits or ends the renaming. It
// runs in each frame in which the row is being renamed, so the text lives in members between
// frames.
void Panel::drawRename(services::Frame& f, Document* document, const Row& row, Rect r, bool selected) {
  auto& c = *f.UI;
  const auto& th = c.Theme;
  const uint64_t id = c.ID("rename");
  if (selected) c.Rect(r, th.Selection);
  // Starts one indent past the row's own level: at depth 2 with an indent of 14, that is 28 + 14 +
  // 2 = 44 pixels from the row's left edge.
  const float x = r.X + float(row.depth) * th.Indent + th.Indent + 2;
  // At least 40 wide, even if the field then passes the right edge. In a row 60 wide with the text
  // at 44, only 60 - 44 - 2 = 14 would be left.
  const float w = std::max(40.0f, r.X + r.W - x - 2);
  // Runs in the first frame only; repeating it would overwrite what has been typed. The focus must
  // be set before the check at the end, which would otherwise end the renaming at once. With the
  // whole name selected, the first key replaces it.
  if (renameStart) {
    renameStart = false;
    renameText = std::string(document->Scene()->Name(row.h));
    c.SetFocus(id);
    auto& b = c.EditBuffer(id, renameText);
    b.SelectAll();
  }
  const widgets::TextEdit e = widgets::TextFieldRect(c, id, renameText, false, x, r.Y + 1, w, r.H - 2);
  // An empty text keeps the old name, and an unchanged one isn't sent on, so neither adds a step
  // to the history.
  if (e.Committed && !renameText.empty() && renameText != document->Scene()->Name(row.h))
    report(failure(document->Props->Rename(nullptr, row.id, renameText)));
  // A field that lost the focus to a click hands its text back on the next frame, so the
  // row stays a field until that frame has passed.
  if (c.Focus() != id && !c.LostFocus(id)) renaming = {};
}

}  // namespace vorn::editor::panels::hierarchy
