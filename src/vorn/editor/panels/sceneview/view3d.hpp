// The scene view's 3D mode as the panel drives it: choosing 2D or 3D per document and
// loading its stored viewpoint, the 2D/3D switch, turning the UI's input into the
// controller's pointer digest with mouse capture and the right-click menu, the point the
// context menu acts on, and placing dropped assets; plus the adapter through which the
// controller reaches the editor. The panel owns one View3D for all documents; the camera
// inside is swapped when the shown document changes. view3d_panel.cpp adapts Side3D to the
// panel's own interface for its 3D side.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "vorn/core/ids/ids.hpp"
#include "vorn/editor/panels/sceneview/controller3d.hpp"

namespace vorn::ui::core {
class Context;
}
namespace vorn::editor::core::context {
struct SceneSettings;
}
namespace vorn::editor::core::document {
class SceneDocument;
}
namespace vorn::editor::core::templates {
class Registry;
}
namespace vorn::editor::core::services {
class SceneOps;
class Selection;
class Notices;
}

namespace vorn::editor::panels::sceneview {

class View3D;  // the panel's interface for its 3D side
// The panel's 3D side (view3d_panel.cpp), for the shell to hand to the panel.
std::unique_ptr<View3D> NewView3D();

// What the scene view's host for the controller reaches of the editor; any may be absent.
struct Host3Deps {
  core::services::Selection* Selection = nullptr;
  const core::context::SceneSettings* Settings = nullptr;
  core::services::Notices* Notices = nullptr;
  core::props::Access* Props = nullptr;  // of the shown scene document
};

// The Host3 the scene view gives its controller: the editor's selection, scene settings
// and the document's property access over the scene of the shown document, with the
// bounds set whose hide rule is the view's isolation filter.
class EditorHost3 final : public Host3 {
 public:
  // ctrl: Ctrl is held this frame (it inverts snapping).
  EditorHost3(Host3Deps d, scene::Scene* s, core::shape::Set shapes, bool ctrl)
      : d_(d), scene_(s), shapes_(std::move(shapes)), ctrl_(ctrl) {}

  void Commit3D(std::string_view label, std::span<const core::props::Transform3DEdit> edits) override;
  bool LocalAxes() override { return false; }
  scene::Scene* Scene() override { return scene_; }
  void Select(std::span<const NodeID> nodes, bool add) override;
  std::span<const NodeID> Selected() override;
  const core::shape::Set& Shapes() override { return shapes_; }
  bool ShowGizmo() override;
  gizmo::Snap3 Snap3() override;
  gizmo::Op3 Tool3() override;

 private:
  Host3Deps d_;
  scene::Scene* scene_;
  core::shape::Set shapes_;
  bool ctrl_;
};

// The move step for drops and menu points: snapping is on when the setting differs from
// Ctrl being held; 0 when off.
float SnapStep3(bool snap, float move, bool ctrl);
// The node name of a dropped asset: the last element of its slash-separated name;
// trailing slashes dropped, "." for an empty name, "/" for slashes only.
std::string DropName(std::string_view name);
// The pointer digest from the UI's input; every missing input counts as zero.
Input3 ReadInput3(const ui::core::Context& ui, vorn::core::mathx::Rect view, float scale, bool hovered);

class Side3D {
 public:
  Controller3 c3 = NewController3();
  uint32_t c3Doc = 0;  // the document whose orbit c3 holds
  bool mode3D = false;
  Vec2 rightAt{};
  bool rightArmed = false;
  Vec3 menuAt3{};

  // Loads the document's orbit when the shown document changed and follows its mode;
  // whether the view shows 3D.
  bool syncMode(core::document::SceneDocument& doc);
  // The 2D/3D switch; host is given when the panel has a current world, and the first
  // switch of a document to 3D frames its selection.
  void toggleMode(core::document::SceneDocument& doc, Host3* host);
  // One frame of 3D input over the view rectangle (UI units) below the toolbar strip;
  // true when the context menu should open now at c3.Mouse().
  // A press on the gizmo while the history is locked is withdrawn and the lock reason
  // shown as a warning.
  bool input3(ui::core::Context& ui, core::document::SceneDocument& doc, vorn::core::mathx::Rect view,
              vorn::core::mathx::Rect bar, float scale, Host3& host, core::services::Notices* notices);
  // Prepares the context menu at a point (target pixels): a hit on an unselected node
  // selects only it; menuAt3 becomes the drop point there. The caller opens the popup.
  Vec3 prepareMenu3(Host3& host, Vec2 at, float snapStep);
  // As prepareMenu3, then opens the popup menuID at the UI pointer, closing others first.
  void openMenu3(ui::core::Context& ui, Host3& host, Vec2 at, float snapStep, uint64_t menuID);
  // Places an asset dropped at a point (target pixels) into the 3D scene; an error is
  // shown as an error notice. Returns whether a node was made.
  bool drop3(core::services::Notices* notices, const core::templates::Registry* reg, core::services::SceneOps* ops,
             Host3& host, Vec2 at, float snapStep, vorn::core::ids::AssetID asset, std::string_view kind,
             std::string_view name);
  // Whether an asset of the kind can be dropped into the 3D view: a prefab needs the
  // registry's prefab source, any other kind an asset drop registered for 3D.
  static bool acceptable3(const core::templates::Registry* reg, std::string_view kind);
};

}  // namespace vorn::editor::panels::sceneview
