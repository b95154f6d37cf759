// Gizmos of the 2D scene view: handles drawn over the selected node that turn a drag into
// undoable edits. A gizmo draws itself into a DrawCtx, answers whether the mouse is over
// one of its handles, and while a handle is dragged writes the node's transform or fields
// live; on release the live changes become commands of one history transaction, so a whole
// drag is one undo step. The Registry holds the gizmos of component types.
//
// Units: world units (scene), logical pixels (every gizmo size) and physical pixels of the
// view's target (mouse positions, hit distances). Space carries the two factors.
//
// Rules:
// 1. UI thread only; nothing is locked.
// 2. Once EditCtx::Err is set, later writes of the drag are skipped; the driver aborts.
// 3. The registry holds at most one gizmo per component type, in registration order.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

#include "vorn/core/errs/errs.hpp"
#include "vorn/core/ids/ids.hpp"
#include "vorn/core/mathx/mat.hpp"
#include "vorn/core/mathx/vec.hpp"
#include "vorn/render/view/view.hpp"
#include "vorn/scene/node_handle.hpp"
#include "vorn/scene/transform.hpp"

namespace vorn::scene {
class Scene;
}
namespace vorn::render::debug {
class Draw;
}
namespace vorn::schema {
struct FieldDescriptor;
struct Value;
}  // namespace vorn::schema
namespace vorn::editor::core::history {
class Transaction;
}

namespace vorn::editor::core::gizmo {

namespace errs = vorn::core::errs;
using vorn::core::ids::NodeID;
using vorn::core::mathx::Color;
using vorn::core::mathx::Mat3;
using vorn::core::mathx::Vec2;

// A handle of one gizmo; 0 is none.
using Part = uint8_t;

struct Hit {
  gizmo::Part Part = 0;
  float Dist = 0;  // physical pixels; 0 for handles hit by a box test
};

struct Space {
  render::view::View View{};
  float Zoom = 0;   // logical pixels per world unit
  float Scale = 0;  // physical pixels per logical pixel

  // Logical to physical pixels.
  float Px(float x) const { return Scale > 0 ? x * Scale : x; }
  // Logical pixels to world units.
  float PxToWorld(float x) const { return Zoom > 0 ? x / Zoom : x; }
  Vec2 ToPixels(Vec2 p) const { return View.WorldToScreen(p); }
};

struct HitCtx {
  gizmo::Space Space{};
  scene::Scene* Scene = nullptr;
  NodeID Node{};
  Vec2 Pivot{};
  float Rotation = 0;
  Vec2 MousePx{};  // physical pixels from the view's top-left corner
};

struct Colors {
  Color X{}, Y{}, Center{}, Rotate{}, Hot{}, Field{};
};

struct DrawCtx {
  render::debug::Draw* Debug = nullptr;
  gizmo::Space Space{};
  scene::Scene* Scene = nullptr;
  NodeID Node{};
  Vec2 Pivot{};
  float Rotation = 0;
  Part Hot = 0;
  Part Active = 0;
  gizmo::Colors Colors{};

  // Hot when the part is being dragged, or nothing is dragged and it is under the mouse.
  Color ColorOf(Part p, Color c) const { return (p == Active || (Active == 0 && p == Hot)) ? Colors.Hot : c; }
  float PxToWorld(float len) const { return Space.PxToWorld(len); }
  void Line(Vec2 a, Vec2 b, Color c) const;
  void Arrow(Vec2 from, Vec2 to, Color c) const;
  void Circle(Vec2 centre, float radius, Color c) const;
  void Handle(Vec2 centre, float size, Color c) const;
  void Thick(Vec2 a, Vec2 b, Color c, float width) const;
  void Triangle(Vec2 tip, Vec2 dir, float length, float width, Color c) const;
  void FillHandle(Vec2 centre, float size, Color c) const;
  void Ring(Vec2 centre, float radius, float width, Color c) const;
};

struct Snap {
  bool Enabled = false;
  float Move = 0;    // world units
  float Rotate = 0;  // degrees
  float Scale = 0;
};

// One node moved by a transform drag, captured at the press.
struct Target {
  NodeID Node{};
  scene::Transform2D Start{};
  Vec2 StartWorld{};
  Mat3 ParentInv{};
};

struct EditCtx {
  scene::Scene* Scene = nullptr;
  history::Transaction* Tx = nullptr;  // null: nothing of the drag is recorded
  NodeID Node{};
  std::vector<Target> Targets;
  Vec2 Pivot{};
  float Rotation = 0;
  Vec2 AxisX{}, AxisY{};
  Vec2 Start{};
  Vec2 Mouse{};
  gizmo::Snap Snap{};
  gizmo::Part Part = 0;
  errs::Error Err{};
  // Set by a gizmo whose edit is made at Begin (a click that removes a polygon vertex):
  // a release without movement then commits the gesture instead of cancelling it.
  bool Committed = false;

  // Writes a target's local transform straight into the scene (the live preview).
  void set(size_t i, Vec2 position, float rotation, Vec2 scale);
  // Puts every target back to its start transform.
  void Restore();
};

class Gizmo {
 public:
  virtual ~Gizmo() = default;
  virtual void Begin(EditCtx* e, Hit h) = 0;
  virtual void Draw(DrawCtx* c) = 0;
  virtual void End(EditCtx* e) = 0;
  virtual std::pair<Hit, bool> HitTest(HitCtx* c) = 0;
  virtual void Update(EditCtx* e) = 0;
};

// The edit context of a transform drag of the nodes (the top-level selected ones).
std::unique_ptr<EditCtx> NewEdit(scene::Scene* s, const std::vector<NodeID>& nodes, NodeID active, Vec2 start,
                                 Snap snap);
// Turns the targets' live changes into SetTransform commands of Tx.
void Commit(EditCtx* e);
// Turns one node's live change of its local transform since start into a SetTransform
// command of Tx (nothing when it did not change); an error goes to Err.
void RecordTransform(EditCtx* e, NodeID node, const scene::Transform2D& start);
// v rounded to a multiple of step, halves away from zero; v itself for a step that is not
// positive or not finite. The gizmos' grid snap.
float SnapStep(float v, float step);
// Writes one field of a component of the active node inside Tx.
void SetProperty(EditCtx* e, uint64_t type, const schema::FieldDescriptor* field, const schema::Value& v);
// The distance from p to the segment a–b.
float segDist(Vec2 p, Vec2 a, Vec2 b);

class Registry {
 public:
  errs::Status Register(uint64_t type, std::shared_ptr<Gizmo> g);
  void Unregister(uint64_t type);
  void Remove(uint64_t type) { Unregister(type); }
  // The gizmo of a type; null when none is registered.
  Gizmo* For(uint64_t type) const;
  bool Has(uint64_t type) const { return byType_.contains(type); }
  const std::vector<uint64_t>& Order() const { return order_; }
  // Calls fn with the gizmo of every registered type the node carries, in registration
  // order.
  void Each(scene::Scene* s, scene::NodeHandle n, const std::function<void(Gizmo&)>& fn) const;
  // The same without a std::function, for the frame's hot paths.
  template <class Fn>
  void ForEach(scene::Scene* s, scene::NodeHandle n, Fn&& fn) const {
    for (uint64_t t : order_)
      if (has(s, n, t)) fn(*byType_.at(t));
  }
  size_t Len() const { return order_.size(); }

 private:
  bool has(scene::Scene* s, scene::NodeHandle n, uint64_t t) const;
  std::unordered_map<uint64_t, std::shared_ptr<Gizmo>> byType_;
  std::vector<uint64_t> order_;
};

}  // namespace vorn::editor::core::gizmo
