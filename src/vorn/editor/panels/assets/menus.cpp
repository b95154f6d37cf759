// The Assets panel's context menus: the asset menu over the selection and the folder menu
// with its New submenu, each entry handing its work to the operation that owns it.
#include <algorithm>

#include "vorn/core/strs/strs.hpp"
#include "vorn/editor/core/assetfiles/files.hpp"
#include "vorn/editor/core/command/command.hpp"
#include "vorn/editor/core/prefabs/prefabs.hpp"
#include "vorn/editor/core/refs/refs.hpp"
#include "vorn/editor/core/services/services.hpp"
#include "vorn/editor/core/sysopen/sysopen.hpp"
#include "vorn/editor/panels/assets/assets.hpp"
#include "vorn/editor/panels/assets/internal.hpp"
#include "vorn/i18n/i18n.hpp"
#include "vorn/schema/registry.hpp"
#include "vorn/project/project.hpp"
#include "vorn/ui/core/core.hpp"
#include "vorn/ui/widgets/widgets.hpp"

namespace vorn::editor::panels::assets {

namespace widgets = vorn::ui::widgets;
namespace ctxns = vorn::editor::core::context;
namespace strs = vorn::core::strs;

namespace {

// Tells by extension whether the asset menu offers a comparison. The match is exact, case and dot
// included; a name without a dot never matches.
bool menuDiffable(std::string_view path) {
  const size_t slash = path.rfind('/');
  const std::string_view base = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const size_t dot = base.rfind('.');
  if (dot == std::string_view::npos) return false;
  const std::string_view ext = base.substr(dot);
  for (std::string_view e : {".vndata", ".vnscene", ".vntable", ".vnprefab", ".vnpreset"})
    if (ext == e) return true;
  return false;
}

}  // namespace

// Without a command service the text is empty and the entry is drawn without a shortcut.
std::string Menus::shortcut(std::string_view command) const {
  const Deps& d = p_.d;
  return d.Commands != nullptr ? d.Commands->Shortcut(command) : std::string();
}

void Menus::copyText(const std::string& text) {
  const Deps& d = p_.d;
  if (d.Files == nullptr) return;
  if (auto* clip = d.Files->Clipboard()) clip->SetText(text);
}

// Opens a folder, never the file itself: for a file the target is its parent, so "/p/assets/a.png"
// opens "/p/assets". A Launch hook, when given, takes the place of the system call.
errs::Status Menus::reveal(const std::string& abs, bool isDir) {
  const Deps& d = p_.d;
  const std::string target = isDir ? abs : std::string(ParentOf(abs));
  if (d.Launch) return d.Launch("xdg-open", target);
  return core::sysopen::Open(target);
}

// Must run before OpenAsset, OpenDir and Draw in a frame: they open and draw the popups by the two
// identifiers worked out here, which have to be the same on both sides.
void Menus::Begin() {
  auto& c = *p_.f.UI;
  assetID_ = c.ID("amenu");
  dirID_ = c.ID("dmenu");
}

void Menus::OpenAsset() {
  auto& c = *p_.f.UI;
  // Closing the others first keeps the asset menu and the folder menu from being open together.
  c.CloseAllPopups();
  c.OpenPopup(assetID_, c.Mouse());
}

void Menus::OpenDir(std::string_view dir) {
  auto& c = *p_.f.UI;
  // The folder is copied because Draw reads it for as long as the menu stays open, when the
  // caller's text may be gone.
  dir_.assign(dir);
  c.CloseAllPopups();
  c.OpenPopup(dirID_, c.Mouse());
}

void Menus::Draw() {
  auto& c = *p_.f.UI;
  // EndPopup is paired only with a BeginPopup that returned true; a closed menu draws nothing.
  if (c.BeginPopup(assetID_, 220)) {
    assetItems();
    c.EndPopup();
  }
  if (c.BeginPopup(dirID_, 220)) {
    dirItems(dir_);
    c.EndPopup();
  }
}

void Menus::assetItems() {
  auto& c = *p_.f.UI;
  const Deps& d = p_.d;
  const Picks& pick = p_.pick;
  const AssetInfo* found = p_.list.Find(pick.Active());
  // The menu is built anew each frame it is open, so the active asset may have left the list or
  // the selection since it was opened. Then no entry is drawn.
  if (found == nullptr || !pick.Has(found->ID)) return;
  const AssetInfo e = *found;  // the actions may rebuild the lists
  const bool single = pick.Count() == 1;
  // Draws one entry and returns whether it was chosen this frame, so each line below both shows an
  // entry and runs its action. An empty command means no shortcut is looked up.
  auto entry = [&](std::string_view key, std::string_view en, std::string_view command, std::string_view icon,
                   bool enabled, bool checked = false) {
    return widgets::Entry(c, i18n::Tr(key, en), command.empty() ? std::string() : shortcut(command), icon, "", enabled,
                          checked, false);
  };
  if (entry("editor.assets.open", "Open", "", "file.open", single && d.Nav != nullptr)) p_.grid.Open(e);
  // Source files come from the preview service and not from the pipeline's assets, so Open is all
  // they get.
  if (e.Kind == "editor.source") return;
  widgets::Separator(c);
  if (entry("editor.assets.copy", "Copy", "assets.copy", "edit.copy", true)) p_.reportStatus(p_.edits.Copy());
  if (entry("editor.assets.cut", "Cut", "assets.cut", "edit.cut", true)) p_.reportStatus(p_.edits.Cut());
  // Pastes beside the active asset, into its folder: for "assets/ui/a.png" that is "assets/ui".
  if (entry("editor.assets.paste", "Paste", "assets.paste", "edit.paste", d.Files != nullptr && d.Files->CanPaste()))
    p_.reportStatus(p_.edits.Paste(ParentOf(e.Path)));
  widgets::Separator(c);
  if (entry("editor.assets.rename", "Rename", "assets.rename", "edit.rename", single)) p_.renames.Start();
  // Needs at least two selected assets and the hook; the enabled flag guards the call to the hook,
  // which may be unset.
  if (entry("editor.assets.batch_rename", "Batch Rename…", "", "edit.batch_rename", pick.Count() >= 2 && bool(d.BatchRename)))
    d.BatchRename(pick.FileSelection());
  if (entry("editor.assets.duplicate", "Duplicate", "assets.duplicate", "edit.duplicate", true))
    p_.reportStatus(p_.edits.Duplicate());
  if (entry("editor.assets.delete", "Delete", "assets.delete", "edit.delete", true)) p_.edits.DeleteSelected();
  if (entry("editor.assets.reimport", "Reimport", "", "ui.reset", true)) p_.reportStatus(p_.edits.Reimport());
  if (entry("editor.assets.find_references", "Find References", "assets.find_references", "panel.references",
            single && bool(d.ShowReferences)))
    d.ShowReferences(e.ID, {});
  // The order of the tests matters: the entry is drawn only once the reason is known to be
  // non-empty, so an asset without a preview problem shows no such row.
  if (single && d.Thumbs != nullptr && !d.Thumbs->Reason(e.ID).empty() &&
      entry("editor.assets.preview_problems", "Preview problems", "", "panel.problems", true) && d.Nav != nullptr)
    d.Nav->Open(ctxns::Location{.Offset = -1, .Target = ctxns::TargetProblems});
  if (single && d.Favorites != nullptr) {
    // The same record is used to ask whether the favorite is held, which picks the label, and to
    // toggle it.
    services::Favorite fav;
    fav.Kind = 0;
    fav.Asset = e.ID;
    fav.Label = std::string(paths::Last(e.Path));
    const bool has = d.Favorites->Holds(fav);
    const std::string label = has ? i18n::Tr("editor.assets.remove_from_favorites", "Remove from Favorites")
                                  : i18n::Tr("editor.assets.add_to_favorites", "Add to Favorites");
    if (widgets::Entry(c, label, "", "ui.star", "", true, false, false)) p_.reportStatus(d.Favorites->Toggle(fav));
  }
  // The entries that depend on the kind act on one asset, so a multiple selection skips them all.
  if (single) {
    if (e.Kind == "scene") {
      widgets::Separator(c);
      // The current startup scene shows its entry checked and disabled, so it can't be set again.
      const bool startup = d.Project != nullptr && d.Project->MainScene == e.ID;
      if (entry("editor.assets.set_as_startup_scene", "Set as Startup Scene", "", "play.start", !startup, startup) &&
          d.Files != nullptr)
        d.Files->SetStartup(e.ID, e.Path);
    } else if (e.Kind == "prefab") {
      widgets::Separator(c);
      // The hook is set on the panel after construction, so it is tested each time the menu is
      // drawn. An open document is needed to receive the instance.
      const bool can = d.Docs != nullptr && d.Docs->Doc() != nullptr && bool(p_.owner.Instantiate);
      if (entry("editor.assets.instantiate_in_scene", "Instantiate in Scene", "", "file.prefab", can))
        p_.owner.Instantiate(e.ID, paths::Last(e.Name));
      if (d.Prefabs != nullptr) {
        if (entry("editor.assets.create_variant", "Create Variant", "", "prefab.variant", true)) {
          p_.reportStatus(d.Prefabs->CreateVariant(e.ID));
          // Makes the next refresh read the lists again, so the new variant shows without waiting
          // for the pipeline's revision to move.
          p_.list.Invalidate();
        }
        if (entry("editor.assets.find_instances", "Find Instances", "", "ui.search", true)) d.Prefabs->FindInstances(e.ID);
      }
    } else if (e.Kind == "script") {
      widgets::Separator(c);
      // The selected nodes are copied into a list of their own, which both enables the entry and
      // is handed to AttachScript. With no node selected the entry is greyed.
      std::vector<vorn::core::ids::NodeID> nodes;
      if (d.Selection != nullptr) {
        auto s = d.Selection->Selected();
        nodes.assign(s.begin(), s.end());
      }
      if (entry("editor.assets.attach_to_selected", "Attach to Selected", "", "comp.script", !nodes.empty()) &&
          d.Scenes != nullptr)
        d.Scenes->AttachScript(nodes, e.ID);
    } else if (e.Kind == "material") {
      if (entry("editor.assets.show_material_on_object", "Show on scene object", "", "comp.sprite",
                d.Refs != nullptr && d.Nav != nullptr))
        showOnObject(e.ID);
    }
  }
  widgets::Separator(c);
  // Unlike the greyed entries, this one is left out altogether when it can't apply: no hook,
  // several assets, or a file type that isn't listed above.
  if (single && d.Compare && menuDiffable(e.Path) &&
      entry("editor.assets.compare_with_head", "Compare with HEAD", "", "panel.diff", true))
    d.Compare(e.Path);
  if (entry("editor.assets.reveal_in_file_manager", "Reveal in File Manager", "", "file.reveal", single) &&
      d.Pipeline != nullptr)
    p_.reportStatus(reveal(d.Pipeline->Abs(e.Path), false));
  // One project-relative path a line, with no newline after the last: two files give
  // "assets/a.png\nassets/b.png". Identifiers the pipeline has no path for are skipped.
  if (entry("editor.assets.copy_path", "Copy Path", "", "edit.copy_path", true)) {
    std::string text;
    for (const auto& id : pick.FileSelection()) {
      auto [path, ok] = d.Pipeline != nullptr ? d.Pipeline->PathOf(id) : std::pair<std::string, bool>{};
      if (!ok) continue;
      if (!text.empty()) text += '\n';
      text += path;
    }
    copyText(text);
  }
}

void Menus::showOnObject(AssetID id) {
  const Deps& d = p_.d;
  if (d.Refs == nullptr || d.Nav == nullptr) return;
  // The first open document that uses the material at a node: its node is selected there.
  for (const auto& hit : d.Refs->Find(id))
    if (hit.Open && !hit.Places.empty()) {
      // Only the first hit that is open and has a place is followed; further uses are not visited.
      d.Nav->Open(ctxns::Location{.Path = hit.Ref.Path, .Offset = -1, .Node = hit.Places.front().Node});
      return;
    }
  // No open document uses the material at a known place, so its references are shown instead, if
  // the hook is there.
  if (d.ShowReferences) d.ShowReferences(id, {});
}

void Menus::dataItems(const std::string& dir) {
  const auto types = p_.create.DataTypes();
  // Without data types neither the separator nor the two submenus appear.
  if (types.empty()) return;
  auto& c = *p_.f.UI;
  widgets::Separator(c);
  // Two submenus over the same types: the first pass makes data assets, the second data tables.
  // The flag goes on to Data to tell them apart.
  for (const bool table : {false, true}) {
    const std::string_view icon = table ? "file.table" : "file.data";
    const std::string title = table ? i18n::Tr("editor.assets.data_table", "Data Table")
                                    : i18n::Tr("editor.assets.data_asset", "Data Asset");
    // A closed submenu is skipped before EndSubMenu, which must only close one that was begun.
    if (!widgets::SubMenuIcon(c, title, icon, 220)) continue;
    // Types are listed by short name: "game.items.Sword" shows as "Sword…".
    for (const schema::TypeDescriptor* t : types)
      if (widgets::Entry(c, std::string(TypeShort(t->FullName)) + "…", "", icon, "", true, false, false))
        p_.create.Data(dir, *t, table);
    widgets::EndSubMenu(c);
  }
}

void Menus::dirItems(const std::string& dir) {
  // The root and the native folders hold sources, so their menu has no entries at all.
  if (SourceFolder(dir)) return;
  auto& c = *p_.f.UI;
  const Deps& d = p_.d;
  // True for a folder directly under the root, such as "assets"; those can't be renamed or deleted
  // from here, while "assets/ui" can.
  const bool top = ParentOf(dir) == ".";
  auto entry = [&](std::string_view key, std::string_view en, std::string_view command, std::string_view icon,
                   bool enabled) {
    return widgets::Entry(c, i18n::Tr(key, en), command.empty() ? std::string() : shortcut(command), icon, "", enabled,
                          false, false);
  };
  if (widgets::SubMenuIcon(c, i18n::Tr("editor.assets.new", "New"), "ui.plus", 200)) {
    if (entry("editor.assets.folder", "Folder", "", "file.folder", true)) p_.create.NewFolder(dir);
    // Tested before each question to the files service, which may be absent; the scene and prefab
    // entries are then greyed.
    const bool files = d.Files != nullptr;
    if (entry("editor.assets.scene", "Scene…", "", "file.scene", files && d.Files->CanNewScene()))
      p_.create.Scene(dir);
    if (entry("editor.assets.prefab", "Prefab…", "", "file.prefab", files && d.Files->CanNewPrefab()))
      p_.create.Prefab(dir);
    if (entry("editor.assets.animation_clip", "Animation Clip (.vnanim)…", "", "anim.key", true))
      p_.create.Animation(dir, false);
    if (entry("editor.assets.animation_controller", "Animation Controller (.vnctrl)…", "", "anim.graph", true))
      p_.create.Animation(dir, true);
    if (d.CreateActions)
      for (const auto& a : d.CreateActions()) {
        // Actions that can't run in a given folder have no place in this submenu.
        if (!a.RunInFolder) continue;
        if (widgets::Entry(c, a.Name, "", a.Icon, "", true, false, false)) {
          p_.reportStatus(a.RunInFolder(dir));
          // The action may have added files, so the lists are read again at the next refresh,
          // whether or not it reported an error.
          p_.list.Invalidate();
        }
      }
    widgets::Separator(c);
    if (entry("editor.assets.script", "Script…", "", "file.script", true)) p_.create.Script(dir);
    if (entry("editor.assets.script_package", "Script Package…", "", "file.package", true)) p_.create.Package(dir);
    dataItems(dir);
    widgets::EndSubMenu(c);
  }
  if (d.ImportFile && entry("editor.assets.import_file", "Import File…", "", "file.open", true)) d.ImportFile(dir);
  if (entry("editor.assets.paste", "Paste", "assets.paste", "edit.paste", d.Files != nullptr && d.Files->CanPaste()))
    p_.reportStatus(p_.edits.Paste(dir));
  widgets::Separator(c);
  if (entry("editor.assets.rename", "Rename", "", "edit.rename", !top)) {
    // The tree makes rows only for folders whose parents are open, so the parent is opened first
    // to give the renamed folder a row. It is never "." here, because top folders have the entry
    // disabled.
    p_.list.Expanded().emplace(ParentOf(dir));
    p_.renames.StartDir(dir);
  }
  if (entry("editor.assets.delete_2", "Delete…", "", "edit.delete", !top)) p_.edits.DeleteDir(dir);
  widgets::Separator(c);
  // The flag marks a folder, so it is opened itself and not its parent.
  if (entry("editor.assets.reveal_in_file_manager", "Reveal in File Manager", "", "file.reveal", true) &&
      d.Pipeline != nullptr)
    p_.reportStatus(reveal(d.Pipeline->Abs(dir), true));
  // Copies the path as the project knows it, not the absolute one used just above.
  if (entry("editor.assets.copy_path", "Copy Path", "", "edit.copy_path", true)) copyText(dir);
}

}  // namespace vorn::editor::panels::assets
