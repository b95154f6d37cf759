// The add palette's two commands ("Add Component…" and "Create…"), the guarded opening
// for components that the inspector and the command share, and the palette's place in
// the frame: a queued dialog closes it before it draws.
#include <vector>

#include "vorn/editor/core/command/command.hpp"
#include "vorn/editor/core/context/editor.hpp"
#include "vorn/editor/core/document/manager.hpp"
#include "vorn/editor/core/selection/selection.hpp"
#include "vorn/editor/core/templates/templates.hpp"
#include "vorn/editor/shell/addpalette/addpalette.hpp"
#include "vorn/editor/shell/modals.hpp"
#include "vorn/editor/shell/search.hpp"
#include "vorn/editor/shell/shell.hpp"

namespace vorn::editor::shell {

namespace {
namespace cmdns = vorn::editor::core::command;
constexpr uint16_t kPaletteA = 4, kPaletteN = 17;
}  // namespace

void App::openAdd(std::span<const vorn::core::ids::NodeID> nodes, std::optional<vorn::core::mathx::Vec2> at,
                  std::string_view query) {
  // A queued dialog or the search overlay owns the window: the request is dropped.
  if (!palette_ || !modals_->Empty() || search_->IsOpen()) return;
  if (at)
    palette_->OpenAddComponent(nodes, *at, query);
  else
    palette_->AddComponent(nodes, std::nullopt);
}

errs::Status App::registerPalette() {
  cmdns::Desc add{
      .ID = "edit.add_component",
      .Name = "Add Component…",
      .Category = "Edit",
      .Shortcut = {kPaletteA, cmdns::ModPrimary | cmdns::ModShift},
      .Icon = "edit.add_component",
      .Order = 420,
      .Enabled = [this] { return docs_->Active() != nullptr && !ctx_->Selected().empty(); },
      .Run = [this]() -> errs::Status {
        const auto sel = ctx_->Selected();
        const std::vector<vorn::core::ids::NodeID> nodes(sel.begin(), sel.end());
        openAdd(nodes, std::nullopt, "");
        return {};
      }};
  cmdns::Desc create{
      .ID = "scene.create",
      .Name = "Create…",
      .Category = "Scene",
      .Shortcut = {kPaletteN, cmdns::ModPrimary | cmdns::ModShift},
      .Order = 399,
      .Enabled = [this] { return docs_->Active() != nullptr; },
      .Run = [this]() -> errs::Status {
        docns::SceneDocument* doc = docs_->Active();
        if (doc == nullptr || !palette_ || !modals_->Empty() || search_->IsOpen()) return {};
        // The new node goes under the last selected node, when that one is in this scene.
        vorn::core::ids::NodeID parent{};
        if (const auto& items = sel_->Items(); !items.empty() && items.back().Doc == doc->ID) parent = items.back().Node;
        palette_->CreateNode(parent, {}, std::nullopt, {});
        return {};
      }};
  for (auto* d : {&add, &create}) {
    d->Scope = cmdns::ScopeOf(d->ID);
    if (auto st = cmds_->Register(std::move(*d)); !st) return st;
  }
  return {};
}

void App::drawPalette() {
  if (!palette_) return;
  if (!modals_->Empty() && palette_->Active()) palette_->Close();
  palette_->SyncCreateMenu();
  palette_->Draw();
}

}  // namespace vorn::editor::shell
