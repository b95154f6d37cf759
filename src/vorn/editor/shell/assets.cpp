// The Assets menu, the asset browser's folder per workspace and asset inspection.
#include <algorithm>

#include "vorn/editor/core/assetfiles/files.hpp"
#include "vorn/editor/core/command/command.hpp"
#include "vorn/editor/core/context/editor.hpp"
#include "vorn/editor/core/services/assetbrowser.hpp"
#include "vorn/editor/core/workspace/workspace.hpp"
#include "vorn/editor/shell/assets.hpp"
#include "vorn/ui/dock/dock.hpp"

namespace vorn::editor::shell {

namespace cmdns = vorn::editor::core::command;
namespace logx = vorn::core::log;
namespace wsns = vorn::editor::core::workspace;

// Builds the shell's asset commands, opens an asset for inspection and keeps a browser folder per
// workspace. Register puts closures over the browser and the file log into the command registry,
// so those objects and the menu have to outlive the commands. A click goes from Clicked through
// the reveal rule here to Inspect, which may bring the Inspector forward. SyncFolder compares the
// current workspace with the one it last handled, so repeated calls without a switch change
// nothing.
bool clickMayRevealInspector(wsns::Workspace* ws, std::string_view from) {
  if (ws == nullptr || !ws->Tree) return false;
  auto& t = *ws->Tree;
  // Reading the maximised id drops one whose panel left the layout.
  if (!t.Maximized().empty()) return false;
  // A user workspace derived from art has its own ID, so its Base is tested as well.
  const wsns::Preset p = ws->Current();
  if (p.ID == "art" || (p.User && p.Base == "art")) return false;
  // FindPanel gives 0 for a panel outside the layout. Panels tabbed together share a node: source
  // 4 and inspector 4 gives false, since showing the Inspector would cover the clicked panel,
  // while source 0 and inspector 4 gives true.
  const ui::dock::NodeID source = t.FindPanel(from), inspector = t.FindPanel("inspector");
  if (inspector == 0) return false;
  return source == 0 || source != inspector;
}

bool assetClickMayRevealInspector(wsns::Workspace* ws) { return clickMayRevealInspector(ws, "assets"); }

// The transparent comparator std::less<> lets find take the string_view without building a string.
// A name outside the map, the empty one included, gives "assets".
std::string defaultAssetsFolder(std::string_view workspace) {
  static const std::map<std::string, std::string, std::less<>> folders = {{"programming", "scripts"}};
  if (auto it = folders.find(workspace); it != folders.end()) return it->second;
  return "assets";
}

// Collects the descriptions first and registers them at the end. Without a browser or a file log,
// the commands that need it are left out.
errs::Status AssetMenu::Register() {
  static constexpr uint16_t kC = 6, kD = 7, kV = 25, kX = 27, kZ = 29, kF2 = 59, kDelete = 76;
  auto* b = d_.Browser;
  auto focused = [this] { return d_.Workspace->Focused() == "assets"; };
  std::vector<cmdns::Desc> all;
  if (b != nullptr) {
    // The closures capture focused and b by value because they run long after this call has
    // returned.
    auto some = [focused, b] { return focused() && b->Selected() >= 1; };
    // Reimport has no Scope and no focus test, so a selection in the browser is enough while
    // another panel is focused.
    all = {
        {.ID = "assets.reimport",
         .Name = "Reimport Asset",
         .Category = "Assets",
         .Order = 100,
         .Enabled = [b] { return b->Selected() > 0; },
         .Run = [b] { return b->ReimportSelected(); }},
        {.ID = "assets.rename",
         .Name = "Rename Asset",
         .Category = "Assets",
         .Scope = "assets",
         .Shortcut = {kF2, 0},
         .Order = 110,
         .Enabled = [focused, b] { return focused() && b->Selected() == 1; },
         .Run =
             [b]() -> errs::Status {
               b->StartRename();
               return {};
             }},
        {.ID = "assets.duplicate",
         .Name = "Duplicate Asset",
         .Category = "Assets",
         .Scope = "assets",
         .Shortcut = {kD, cmdns::ModPrimary},
         .Order = 115,
         .Enabled = some,
         .Run = [b] { return b->DuplicateSelected(); }},
        {.ID = "assets.delete",
         .Name = "Delete Asset",
         .Category = "Assets",
         .Scope = "assets",
         .Shortcut = {kDelete, 0},
         .Order = 120,
         .Enabled = some,
         .Run =
             [b]() -> errs::Status {
               b->DeleteSelected();
               return {};
             }},
    };
  }
  // The asset file undo log: one for the editor, whichever panel changed the files.
  if (auto* files = d_.Files) {
    // Relists after a failed step too. It asks d_.Browser for null because the file log can be
    // there without a browser.
    auto step = [this, files](bool undo) -> errs::Status {
      auto st = undo ? files->Undo() : files->Redo();
      if (auto* br = d_.Browser) br->Relist();
      return st;
    };
    all.push_back({.ID = "assets.undo",
                   .Name = "Undo File Operation",
                   .Category = "Assets",
                   .Scope = "assets",
                   .Shortcut = {kZ, cmdns::ModPrimary},
                   .Order = 200,
                   .Enabled = [focused, files] { return focused() && files->CanUndo(); },
                   .Run = [step] { return step(true); }});
    all.push_back({.ID = "assets.redo",
                   .Name = "Redo File Operation",
                   .Category = "Assets",
                   .Scope = "assets",
                   .Shortcut = {kZ, cmdns::ModPrimary | cmdns::ModShift},
                   .Order = 210,
                   .Enabled = [focused, files] { return focused() && files->CanRedo(); },
                   .Run = [step] { return step(false); }});
  }
  if (b != nullptr) {
    auto some = [focused, b] { return focused() && b->Selected() >= 1; };
    // Orders up to 140 share the hundred 1 and undo starts at 200, so the menu bar, which compares
    // Order / 100 of neighbours, separates the two sets.
    all.push_back({.ID = "assets.copy",
                   .Name = "Copy Asset",
                   .Category = "Assets",
                   .Scope = "assets",
                   .Shortcut = {kC, cmdns::ModPrimary},
                   .Order = 130,
                   .Enabled = some,
                   .Run = [b] { return b->CopySelected(); }});
    all.push_back({.ID = "assets.cut",
                   .Name = "Cut Asset",
                   .Category = "Assets",
                   .Scope = "assets",
                   .Shortcut = {kX, cmdns::ModPrimary},
                   .Order = 135,
                   .Enabled = some,
                   .Run = [b] { return b->CutSelected(); }});
    // Needs focus but no selection. The target folder is read when the command runs, not when it
    // is registered.
    all.push_back({.ID = "assets.paste",
                   .Name = "Paste into Folder",
                   .Category = "Assets",
                   .Scope = "assets",
                   .Shortcut = {kV, cmdns::ModPrimary},
                   .Order = 140,
                   .Enabled = focused,
                   .Run = [b] { return b->Paste(b->Folder()); }});
  }
  // Stops at the first refusal; commands registered before it stay registered.
  for (auto& d : all)
    if (auto st = d_.Commands->Register(std::move(d)); !st) return st;
  return {};
}

// The Inspected callback runs before the document is requested. A document error is merely logged,
// so the Inspector can still be revealed for an asset without one.
void AssetMenu::Inspect(vorn::core::ids::AssetID id, bool reveal) {
  if (id.IsZero()) return;
  if (d_.Inspected) d_.Inspected(id);
  if (auto d = d_.Hub->DocumentForAsset(id); !d) d_.Log->Debug("no document for the asset", logx::F("err", d.error().Text()));
  if (reveal) d_.Workspace->Show("inspector");
}

// The rule is evaluated as an argument, so it judges the layout as it was before Inspect does
// anything.
void AssetMenu::Clicked(vorn::core::ids::AssetID id) { Inspect(id, assetClickMayRevealInspector(d_.Workspace)); }

void AssetMenu::SyncFolder() {
  auto* browser = d_.Browser;
  if (browser == nullptr) return;
  const std::string cur = d_.Workspace->Current().ID;
  // While no preset is current the browser is left alone.
  const auto& ps = d_.Workspace->Presets();
  if (std::none_of(ps.begin(), ps.end(), [&](const wsns::Preset& p) { return p.ID == cur; })) return;
  // Must come before the folder is set, or a later call would undo the user's browsing within the
  // same workspace.
  if (cur == folderWS_) return;
  // The browser still shows the old workspace's folder here, so it is saved before folderWS_
  // changes. On the first sync folderWS_ is empty and there is nothing to save.
  if (!folderWS_.empty()) folders_[folderWS_] = browser->Folder();
  folderWS_ = cur;
  std::string folder;
  if (auto it = folders_.find(cur); it != folders_.end()) folder = it->second;
  // An empty remembered folder counts as none and gives the workspace's default.
  if (folder.empty()) folder = defaultAssetsFolder(cur);
  browser->SetFolder(folder);
}

}  // namespace vorn::editor::shell
