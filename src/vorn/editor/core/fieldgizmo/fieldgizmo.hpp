// Handles in the 2D scene view for component and script fields that carry a gizmo hint:
// a Vec2 field as a point or as a vector from the node, a float field as a radius around
// it. One gizmo is registered for every component type with such a field and one for the
// script component; the fields of a node are collected afresh on every call.
#pragma once

#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "vorn/core/errs/errs.hpp"
#include "vorn/editor/core/gizmo/gizmo.hpp"

namespace vorn::schema {
struct TypeDescriptor;
struct FieldDescriptor;
}  // namespace vorn::schema
namespace vorn::editor::core::context {
class Editor;
struct VectorSink;
}

namespace vorn::editor::core::fieldgizmo {

using vorn::core::mathx::Vec2;

// The first handle's part; field i of a node's list is part kFirstPart + i.
inline constexpr gizmo::Part kFirstPart = 32;

struct Field {
  const schema::TypeDescriptor* T = nullptr;
  const schema::FieldDescriptor* FD = nullptr;
};

enum ShapeKind : uint8_t { ShapeNone = 0, ShapePoint = 1, ShapeVector = 2, ShapeRadius = 3 };

struct Shape {
  ShapeKind Kind = ShapeNone;
  Vec2 Origin{}, Handle{};
  float Radius = 0;
};

// Appends the gizmo fields of one component of the node (of its script attachments, in
// attachment order, for the script component).
void collect(scene::Scene& s, scene::NodeHandle n, uint64_t type, bool script, std::vector<Field>& list);
// The field's shape with a vector length factor k; false when it cannot be read or its
// hint has no shape.
std::pair<Shape, bool> shapeOf(scene::Scene& s, scene::NodeHandle n, const Field& f, float k);
// Both values to the nearest multiple of step (halves away from zero).
Vec2 snapGrid(Vec2 v, float step);
// The vector turned to the nearest multiple of step radians, keeping its length.
Vec2 snapAngle(Vec2 v, float step);

class Gizmo final : public gizmo::Gizmo {
 public:
  Gizmo(context::Editor* ed, uint64_t type, bool script) : ctx_(ed), t_(type), script_(script) {}
  void Begin(gizmo::EditCtx* e, gizmo::Hit h) override;
  void Draw(gizmo::DrawCtx* c) override;
  void End(gizmo::EditCtx*) override {}
  std::pair<gizmo::Hit, bool> HitTest(gizmo::HitCtx* c) override;
  void Update(gizmo::EditCtx* e) override;

 private:
  float factor() const;
  void rebuild(scene::Scene& s, scene::NodeHandle n);

  context::Editor* ctx_;
  uint64_t t_;
  bool script_;
  std::vector<Field> list_;
  Field active_{};
};

// The "Fields" vector layer: the shapes of every active node's gizmo fields, drawn as
// an overlay (a cross at a point, a circle for a radius, an arrow for a vector).
inline constexpr std::string_view kLayerID = "fields";
class Layer {
 public:
  explicit Layer(context::Editor* ed) : ctx_(ed) {}
  void draw(context::VectorSink& sink);

 private:
  context::Editor* ctx_;
  std::vector<Field> list_;  // reused for every node
  std::vector<scene::NodeHandle> stack_;
};

// Registers a gizmo for every component type with a gizmo field and one for the script
// component (a type that already has a gizmo is refused), and the "Fields" layer.
vorn::core::errs::Status Register(context::Editor& ed, gizmo::Registry& reg);

}  // namespace vorn::editor::core::fieldgizmo
