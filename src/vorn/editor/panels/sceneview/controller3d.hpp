// The interaction core of the scene view's 3D mode. Once per frame it receives a digest of
// the pointer and turns it into camera navigation, gizmo hovering and dragging, click
// picking and rectangle selection. It reaches the editor only through Host3. A gizmo drag
// writes the scene's local transforms live for feedback; on release the scene is put back
// and the whole drag is committed through the host as one undoable step, made only from
// the before and after states.
//
// Rules:
// 1. One state at a time: gizmo drag, navigation, held press, idle; checks run in that
//    order, so a drag ignores navigation buttons and navigation ignores the wheel.
// 2. Nodes that stop resolving during a drag are skipped when applying, comparing and
//    restoring.
// 3. Main thread only. The drag's lists and the scratch lists keep their storage, so a
//    frame allocates nothing once warm.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "vorn/core/ids/ids.hpp"
#include "vorn/core/mathx/bounds.hpp"
#include "vorn/editor/core/gizmo/gizmo3d.hpp"
#include "vorn/editor/core/props/access.hpp"
#include "vorn/editor/core/shape/shape.hpp"
#include "vorn/editor/panels/sceneview/orbit.hpp"
#include "vorn/editor/panels/sceneview/pick3d.hpp"
#include "vorn/scene/transform.hpp"

namespace vorn::render::debug {
class Draw;
}
namespace vorn::editor::core::document {
struct ViewState;
}

namespace vorn::editor::panels::sceneview {

namespace gizmo = vorn::editor::core::gizmo;
using vorn::core::mathx::Color;

// The editor as the 3D controller sees it.
class Host3 {
 public:
  virtual ~Host3() = default;
  // Records the edits as one undoable step named by the label.
  virtual void Commit3D(std::string_view label, std::span<const core::props::Transform3DEdit> edits) = 0;
  virtual bool LocalAxes() = 0;
  virtual scene::Scene* Scene() = 0;
  // Replaces the selection, or adds to it.
  virtual void Select(std::span<const NodeID> nodes, bool add) = 0;
  virtual std::span<const NodeID> Selected() = 0;
  virtual const core::shape::Set& Shapes() = 0;
  virtual bool ShowGizmo() = 0;
  virtual gizmo::Snap3 Snap3() = 0;
  virtual gizmo::Op3 Tool3() = 0;
};

// The pointer digest of one frame; positions in render-target pixels, y down.
struct Input3 {
  Vec2 Mouse{};
  Vec2 Delta{};
  float Wheel = 0;  // steps; positive zooms in
  bool Down[3] = {};     // left, right, middle held
  bool Pressed[3] = {};  // went down this frame over the view
  bool Hovered = false;
  bool Alt = false;
  bool Shift = false;  // add to the selection
  bool Frame = false;
  bool Cancel = false;
  float Scale = 1;  // target pixels per UI unit

  // The drag threshold in target pixels.
  float slop() const { return 4 * (Scale > 1 ? Scale : 1); }
};

// The overlay colours of the 3D view.
struct Theme3 {
  Color Selection, Camera, Box, Grid;
  gizmo::Colors3 Gizmo;
};

enum nav3 : uint8_t { navNone = 0, navOrbit = 1, navPan = 2 };

// One gizmo drag: where it began and, per edited node, its parent's world matrix and
// local transform at the press.
struct edit3 {
  Vec2 pressAt{};
  bool moved = false;
  gizmo::Drag3 drag{};
  std::vector<NodeID> nodes;
  std::vector<vorn::core::mathx::Mat4> parents;
  std::vector<scene::Transform3D> before;
};

class Controller3 {
 public:
  Camera3D Cam = DefaultCamera3D();

  void SetViewport(float width, float height);
  render::view::View View() const { return Cam.View(vp); }
  Ray3 Ray(Vec2 p) const;
  gizmo::Part3 Hot() const { return hot; }
  bool Busy() const { return editing || nav != navNone || pressing; }
  bool Boxing() const { return boxing; }
  Vec2 PressAt() const { return pressAt; }
  Vec2 Mouse() const { return mouse; }
  uint64_t Mask() const { return mask; }
  void SetMask(uint64_t m) { mask = m; }
  // One frame of interaction; whether the input was consumed.
  bool Update(Host3& host, const Input3& in);

  // The node under a pointer position (target pixels): a shape hit, or a 3D node's
  // position within 10 pixels of the ray when that is strictly nearer.
  Hit3D PickAt(Host3& host, Vec2 p);
  // Where a drop or a created node lands; a step above 0 snaps x and z.
  Vec3 DropPoint(Host3& host, Vec2 p, float step);
  void FrameSelection(Host3& host);

  // Draws component overlays, the selection, the gizmo and the selection rectangle.
  void DrawOverlay(Host3& host, render::debug::Draw& d, const Theme3& th);
  // The small orientation view in the lower left corner of the given scene view.
  render::view::View AxesView(const render::view::View& v) const;

  // Copies the camera to and from a document's stored orbit; a stored distance of zero
  // or less loads the default camera with the stored projection.
  void Orbit(core::document::ViewState& vs) const;
  void LoadOrbit(const core::document::ViewState& vs);

  // The gizmo placement for the host's current selection and tool.
  struct Placement {
    gizmo::Frame3 Frame;
    bool Ok = false;
  };
  Placement gizmoFrame(Host3& host);

 private:
  void editable(Host3& host);
  bool beginEdit(Host3& host, const Input3& in, const gizmo::Frame3& f, gizmo::Op3 op);
  bool updateEdit(Host3& host, const Input3& in);
  bool updatePress(Host3& host, const Input3& in);
  void restore(scene::Scene& s);

  vorn::core::mathx::Rect vp{0, 0, 1, 1};
  gizmo::Part3 hot = gizmo::Part3None;
  nav3 nav = navNone;
  edit3 edit;
  bool editing = false;
  bool pressing = false;
  bool boxing = false;
  Vec2 pressAt{};
  Vec2 mouse{};
  uint64_t mask = ~uint64_t(0);
  std::vector<scene::NodeHandle> editable_;  // scratch: the editable set of this frame
  std::vector<core::props::Transform3DEdit> edits_;
  std::vector<NodeID> picked_;
};

Controller3 NewController3();

}  // namespace vorn::editor::panels::sceneview
