// The eight-handle rectangle gizmo that module editor parts share for every rectangle a
// component carries (collider boxes, gameplay areas, camera bounds and zones, audio
// zones): four corners and four edge middles, a pick that gives ties to the later
// handle, and a drag in which only the edges of the dragged handle move, each stopping a
// minimum size short of the opposite edge. The rectangle is X, Y, W, H in the node's
// local space (or in world space), whatever the component stores; Read and Write convert.
//
// Every drag starts from the rectangle read at Begin, never from the previous frame, so
// the moved edge goes to the pointer itself; the drag is written through the edit
// context's transaction and the scene view commits it as one undo step.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string_view>
#include <utility>

#include "vorn/core/mathx/bounds.hpp"
#include "vorn/editor/core/gizmo/gizmo.hpp"

namespace vorn::schema {
struct TypeDescriptor;
}

namespace vorn::editor::core::gizmo {

using vorn::core::mathx::Rect;

// One handle's direction in half extents from the centre.
struct RectDir {
  int8_t X, Y;
};
// The handle table: the corners in outline order (0-1-2-3-0), then the middles of the
// X+W, X, Y+H and Y edges.
inline constexpr std::array<RectDir, 8> kRectHandles = {
    RectDir{-1, -1}, RectDir{1, -1}, RectDir{1, 1}, RectDir{-1, 1},
    RectDir{1, 0},   RectDir{-1, 0}, RectDir{0, 1}, RectDir{0, -1}};

// Handle i of r (0 to 7) in r's own space.
Vec2 RectPoint(const Rect& r, int i);
// The handle of r (mapped by m, drawn by the view of sp) nearest to mousePx within radius
// physical pixels, a later handle winning ties; -1 when none is within reach. dist gets
// the winner's distance.
int PickRectHandle(const Space& sp, const Mat3& m, const Rect& r, Vec2 mousePx, float radius, float* dist);
// start after handle i was dragged to p: the edges the handle's direction names go to p,
// each stopping minSize short of the opposite edge; the other edges stay.
Rect DragRect(const Rect& start, int i, Vec2 p, float minSize);
// Both coordinates to the nearest multiple of step, halves away from zero; p itself for
// a step that is not positive.
Vec2 SnapPoint(Vec2 p, float step);

// What one rectangle gizmo is: its parts, sizes, colour and how it reads and writes.
struct RectSpec {
  Part First = 32;        // handle i is part First + i
  float MinSize = 0.1f;   // the narrowest a dragged dimension becomes
  float HandlePx = 7;     // the filled handles' width in logical pixels
  float PickPx = 9;       // pick radius in logical pixels
  Color Col{};            // outline and idle handles
  bool ThemeColor = false;  // take the drawing context's Rotate colour instead of Col
  bool Local = true;        // the rectangle is in node space (else world space)
  // The rectangle of the node; false: nothing to draw, pick or drag.
  std::function<std::pair<Rect, bool>(scene::Scene&, scene::NodeHandle)> Read;
  // Writes the dragged rectangle into the edit's transaction (SetProperty).
  std::function<void(EditCtx*, const Rect&)> Write;
  // Drawn before the rectangle, whether Read finds one or not; may be absent.
  std::function<void(DrawCtx*, scene::Scene&, scene::NodeHandle)> Before;
  // Drawn after the handles when Read found a rectangle; may be absent.
  std::function<void(DrawCtx*, scene::Scene&, scene::NodeHandle)> After;
};

// A writer of one rectangle field of a component type, found by the field's file name;
// a type without that field writes nothing.
std::function<void(EditCtx*, const Rect&)> RectField(const schema::TypeDescriptor* td, std::string_view field);

class RectGizmo final : public Gizmo {
 public:
  explicit RectGizmo(RectSpec spec) : spec_(std::move(spec)) {}
  void Begin(EditCtx* e, Hit h) override;
  void Draw(DrawCtx* c) override;
  void End(EditCtx*) override {}
  std::pair<Hit, bool> HitTest(HitCtx* c) override;
  void Update(EditCtx* e) override;

  const RectSpec& Spec() const { return spec_; }
  // The handle being dragged (0 to 7), or -1.
  int Active() const { return active_; }

 private:
  // The node's rectangle and its matrix; false when the node or the rectangle is missing.
  bool read(scene::Scene* s, NodeID id, Rect& r, Mat3& m) const;

  RectSpec spec_;
  Rect start_{};
  int active_ = -1;
};

}  // namespace vorn::editor::core::gizmo
