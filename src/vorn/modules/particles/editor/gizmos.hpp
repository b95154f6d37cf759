// The emitter shape gizmo of "particles.ParticleSystem2D": the emission shape and
// direction of the selected node, with handles that drag the offset, the direction, the
// radius, the rectangle size and the edge's end points. Only the package's own sources
// (and its tests) include this header.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "vorn/editor/core/gizmo/gizmo.hpp"
#include "vorn/modules/particles/particles.hpp"

namespace vorn::schema {
struct TypeDescriptor;
}

namespace vorn::modules::particles::editor {

namespace gz = vorn::editor::core::gizmo;

inline constexpr gz::Part kPartOffset = 0x60, kPartDirection = 0x61, kPartRadius = 0x62, kPartSize = 0x63,
                          kPartEdgeA = 0x64, kPartEdgeB = 0x65;

// One handle: its part and its position in the node's local space.
struct shapeHandle {
  gz::Part part = 0;
  mathx::Vec2 at{};
};
// The handles of the component's shape, in pick order (a later one wins a tie).
std::vector<shapeHandle> handles(const ParticleSystem2D& p);
// The direction handle's distance from the offset.
float directionDistance(const ParticleSystem2D& p);
// The direction angle (radians) snapped to the rotate step, which is in degrees.
float snapDirection(float angle, float stepDegrees);

class shapeGizmo final : public gz::Gizmo {
 public:
  explicit shapeGizmo(const schema::TypeDescriptor* t) : td(t) {}
  void Begin(gz::EditCtx* e, gz::Hit h) override;
  void Draw(gz::DrawCtx* c) override;
  void End(gz::EditCtx* e) override;
  std::pair<gz::Hit, bool> HitTest(gz::HitCtx* c) override;
  void Update(gz::EditCtx* e) override;

  const schema::TypeDescriptor* td = nullptr;
};

}  // namespace vorn::modules::particles::editor
