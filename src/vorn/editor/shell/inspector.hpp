// The inspector panel as the shell makes it: its services taken from the editor hub.
#pragma once

#include <functional>
#include <memory>
#include <span>
#include <string_view>

#include "vorn/core/ids/ids.hpp"
#include "vorn/core/mathx/vec.hpp"
#include "vorn/editor/ext/ext.hpp"

namespace vorn::editor::core::context {
class Editor;
}
namespace vorn::editor::core::workspace {
class Panel;
}
namespace vorn::editor::core::services {
class AssetOps;
class SceneOps;
class Prefabs;
class Presets;
}  // namespace vorn::editor::core::services

namespace vorn::editor::panels::inspector {
class DataService;
class Presence;
struct Spot;
}  // namespace vorn::editor::panels::inspector
namespace vorn::editor::core::selection {
class Service;
}

namespace vorn::editor::ext::inspect {
class Registry;
}

namespace vorn::editor::shell {

// Also registers the hover commands "inspector.copy", "inspector.paste" and
// "inspector.watch" (scope "inspector"), and "inspector.lock" when lockCommand is set (the
// host may bring a lock of its own); show brings the panel forward.
// The shell's authoring services the inspector acts through (asset files, script
// attachment, prefab instances); each may be absent.
struct InspectorServices {
  core::services::AssetOps* Assets = nullptr;
  core::services::SceneOps* Scenes = nullptr;
  core::services::Prefabs* Prefabs = nullptr;
  core::services::Presets* Presets = nullptr;
  // The custom inspectors of the editor; absent: the panel keeps an empty registry.
  std::shared_ptr<ext::inspect::Registry> Inspectors{};
  // The data editing service's inspector side; absent: no data asset view.
  panels::inspector::DataService* Data = nullptr;
  // Adds a watch of a hovered field; absent: no watch command.
  std::function<void(std::string_view)> Watch{};
  // The coding agent's presence and selection, the follow service's deferred field
  // actions and the user working in the panel (it pauses following); each may be absent.
  panels::inspector::Presence* Presence = nullptr;
  core::selection::Service* AgentSel = nullptr;
  std::function<void(const panels::inspector::Spot&, std::function<void()>)> Defer{};
  std::function<void()> StopFollowing{};
  // Draws a non-data asset in the inspector's place and says whether it did; absent:
  // every inspected asset goes to the data view.
  std::function<bool(vorn::core::ids::AssetID)> AssetView{};
  // Opens the add-component palette on nodes (at a point, with a query); absent: the
  // hub's palette directly.
  std::function<void(std::span<const vorn::core::ids::NodeID>, vorn::core::mathx::Vec2, std::string_view)> AddComponent{};
};

std::shared_ptr<core::workspace::Panel> NewInspector(core::context::Editor& ed, bool lockCommand,
                                                     std::function<void()> show, const InspectorServices& svc = {});

// Inspectors for data asset panels: each call makes one with its own state over the same
// registry and services as the inspector panel, drawing one asset. Empty when the panel
// is not one NewInspector made.
std::function<ext::DocumentDraw(vorn::core::ids::AssetID)> InspectorAssetViews(
    const std::shared_ptr<core::workspace::Panel>& inspector);

// The card of the component type with this full name scrolls into view; nothing when the
// panel is not one NewInspector made.
void InspectorScrollTo(const std::shared_ptr<core::workspace::Panel>& inspector, std::string_view fullName);

}  // namespace vorn::editor::shell
