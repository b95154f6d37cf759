// The collider and joint gizmos of the scene view: the box through the shared rectangle
// gizmo; circles, capsules, polygons and edges through their own handle lists, with
// vertices inserted at a midpoint press and removed by an Alt press, both written at the
// press so that the scene view's commit keeps them; joint anchors in their node's frame.
#include <algorithm>
#include <cmath>

#include "vorn/editor/core/context/editor.hpp"
#include "vorn/editor/core/gizmo/rect.hpp"
#include "vorn/modules/physics/editor/plugin.hpp"
#include "vorn/scene/scene.hpp"
#include "vorn/scene/store.hpp"
#include "vorn/schema/registry.hpp"
#include "vorn/schema/value.hpp"
#include "vorn/ui/core/core.hpp"

namespace vorn::modules::physics::editor {

namespace {

// Handle i of a list is part 32 + i, and Begin subtracts the base again. The base must stay above
// zero, because Draw reads an Active of 0 as no handle being dragged.
constexpr gizmo::Part kPhysicsFirstPart = 32;
// The first three are pixel sizes; kPhysicsMin is in the collider's own units and keeps a dragged
// size from reaching zero.
constexpr float kPhysicsPickPx = 9, kPhysicsHandlePx = 8, kPhysicsMidPx = 6, kPhysicsMin = 0.01f;
constexpr Color kPhysicsNotConvex{1.0f, 0.3f, 0.3f, 1.0f}, kPhysicsMidGrey{0.8f, 0.8f, 0.8f, 0.7f};

schema::Value vec2Value(Vec2 v) { return schema::Value{.Kind = schema::Kind::Vec2, .V = v}; }
schema::Value floatValue(float f) { return schema::Value{.Kind = schema::Kind::Float32, .F = double(f)}; }
schema::Value pointsValue(std::span<const Vec2> pts) {
  // Builds a new list on each call, so later changes to the caller's points don't reach a value
  // already written.
  auto list = std::make_shared<std::vector<schema::Value>>();
  list->reserve(pts.size());
  for (Vec2 p : pts) list->push_back(vec2Value(p));
  return schema::Value{.Kind = schema::Kind::List, .List = std::move(list)};
}

// Writes one field by name into the drag's transaction; a name the type lacks writes nothing.
void physicsSet(gizmo::EditCtx* e, const schema::TypeDescriptor* td, std::string_view name, const schema::Value& v) {
  if (td == nullptr) return;
  if (const schema::FieldDescriptor* f = td->Field(name)) gizmo::SetProperty(e, td->ID, f, v);
}

// Circles, capsules, polygons and edges.
class colliderGizmo final : public gizmo::Gizmo {
 public:
  // One gizmo serves one kind. Draw and HitTest read the component afresh, while Begin freezes a
  // start state from which Update works out each new value. The plug-in is borrowed and must
  // outlive the gizmo.
  colliderGizmo(plugin* p, comp::Kind kind) : p_(p), kind_(kind), td_(p->types[kind]) {}

  void Draw(gizmo::DrawCtx* c) override {
    if (c == nullptr || c->Scene == nullptr) return;
    const scene::NodeHandle n = c->Scene->Handle(c->Node);
    if (!c->Scene->IsAlive(n) || !comp::Read(*c->Scene, n, kind_, col_)) return;
    const Mat3 m = c->Scene->World(n);
    const bool closed = outline(col_, line_);
    Color colour = c->Colors.Rotate;
    // Tints a polygon that fails the convexity test, outline and vertex handles alike. A vertex
    // just inserted at a midpoint lies straight between its neighbours, so the polygon shows this
    // colour until the vertex is dragged outwards.
    if (kind_ == comp::KindPolygon && !convex(line_)) colour = kPhysicsNotConvex;
    if (c->Debug != nullptr) drawPoly(*c->Debug, line_, closed, colour, m);
    handles(col_, list_);
    for (size_t i = 0; i < list_.size(); ++i) {
      const gizmo::Part part = gizmo::Part(kPhysicsFirstPart + i);
      // Hover counts while no part is active, so passing over another handle during a drag doesn't
      // light it up.
      const bool hot = c->Active == part || (c->Active == 0 && c->Hot == part);
      const Vec2 w = m.Apply(list_[i].at);
      if (list_[i].kind == hMid)
        c->Handle(w, kPhysicsMidPx, hot ? c->Colors.Hot : kPhysicsMidGrey);
      else
        c->FillHandle(w, kPhysicsHandlePx, hot ? c->Colors.Hot : colour);
    }
  }

  std::pair<gizmo::Hit, bool> HitTest(gizmo::HitCtx* c) override {
    if (c == nullptr || c->Scene == nullptr) return {{}, false};
    const scene::NodeHandle n = c->Scene->Handle(c->Node);
    if (!c->Scene->IsAlive(n) || !comp::Read(*c->Scene, n, kind_, col_)) return {{}, false};
    handles(col_, list_);
    const Mat3 m = c->Scene->World(n);
    int best = -1;
    float radius = c->Space.Px(kPhysicsPickPx);
    // Vertices are tried first, and midpoints when no vertex is in reach: a vertex 8 pixels away
    // beats a midpoint 2 pixels away. Without this, a small polygon would gain points where the
    // user meant to move one.
    for (hkind pass : {hPoint, hMid}) {
      for (size_t i = 0; i < list_.size(); ++i) {
        if (list_[i].kind != pass) continue;
        const float d = c->Space.ToPixels(m.Apply(list_[i].at)).Sub(c->MousePx).Len();
        if (d <= radius) {
          best = int(i);
          // The reach shrinks to the nearest handle so far, and its last value is the distance
          // returned with the hit.
          radius = d;
        }
      }
      if (best >= 0) break;
    }
    if (best < 0) return {{}, false};
    return {{gizmo::Part(kPhysicsFirstPart + best), radius}, true};
  }

  void Begin(gizmo::EditCtx* e, gizmo::Hit h) override {
    if (e == nullptr) return;
    e->Part = h.Part;
    // Set before the checks so that any early return leaves Update idle; it is cleared once the
    // part has led to a real handle.
    done_ = true;
    if (e->Scene == nullptr) return;
    const scene::NodeHandle n = e->Scene->Handle(e->Node);
    if (!e->Scene->IsAlive(n) || !comp::Read(*e->Scene, n, kind_, col_)) return;
    start_ = col_;
    // Read gives a pointer to the component's own points, which the drag itself rewrites. The copy
    // keeps the starting points fixed, and start_ is turned to it before the handles are listed.
    pts_.assign(col_.Pts().begin(), col_.Pts().end());
    start_.Points = &pts_;
    handles(start_, list_);
    const int at = int(h.Part) - int(kPhysicsFirstPart);
    if (at < 0 || at >= int(list_.size())) return;
    active_ = list_[size_t(at)];
    done_ = false;
    if (kind_ != comp::KindPolygon && kind_ != comp::KindEdge) return;
    // Without an editor or its UI the press counts as one without Alt, so it starts a plain drag.
    const bool alt = p_->ed != nullptr && p_->ed->UI != nullptr && (p_->ed->UI->Mods() & 4) != 0;
    if (active_.kind == hPoint && alt) {
      // A polygon keeps at least three points and an edge two. Alt on a square's corner leaves a
      // triangle; a further Alt press removes nothing, but still ends the drag.
      const size_t least = kind_ == comp::KindPolygon ? 3 : 2;
      if (pts_.size() > least) {
        pts_.erase(pts_.begin() + active_.index);
        physicsSet(e, td_, "points", pointsValue(pts_));
        e->Committed = true;
      }
      done_ = true;
      return;
    }
    if (active_.kind == hMid) {
      // The new point goes right after its segment's first point, which keeps the ring in order.
      // In a triangle, segment 2 joins points 2 and 0, so its midpoint goes in at index 3, the end
      // of the list.
      const size_t i = size_t(active_.index);
      const Vec2 mid = pts_[i].Add(pts_[(i + 1) % pts_.size()]).Scale(0.5f);
      pts_.insert(pts_.begin() + ptrdiff_t(i + 1), mid);
      start_.Points = &pts_;
      physicsSet(e, td_, "points", pointsValue(pts_));
      e->Committed = true;
      // The new vertex becomes the active handle, so the same drag goes on to move it without a
      // second press.
      active_ = {start_.Common.Offset.Add(mid), hPoint, int(i + 1), 0, 0};
    }
  }

  void Update(gizmo::EditCtx* e) override {
    if (e == nullptr || done_ || e->Scene == nullptr) return;
    const scene::NodeHandle n = e->Scene->Handle(e->Node);
    if (!e->Scene->IsAlive(n)) return;
    // The mouse is brought into node coordinates, where the collider's fields are kept. A world
    // matrix with no inverse, such as one with a zero scale, leaves the fields as they are.
    const auto inv = e->Scene->World(n).Inverse();
    if (!inv.Ok) return;
    Vec2 p = inv.Value.Apply(e->Mouse);
    // Snapping comes after the inverse, so the step counts in the node's own units and turns with
    // the node; the joint gizmo snaps in world space instead.
    if (e->Snap.Enabled) p = snap(p, e->Snap.Move);
    const Vec2 o = start_.Common.Offset;
    switch (kind_) {
      case comp::KindCircle:
        // The distance from the offset in any direction: offset {1, 0} and mouse {4, 4} differ by
        // {3, 4}, which gives radius 5.
        physicsSet(e, td_, "radius", floatValue(std::max(p.Sub(o).Len(), kPhysicsMin)));
        break;
      case comp::KindCapsule:
        // Index 2 is the radius handle. The other two set the length, doubled because each end
        // lies half a length from the offset: a mouse 0.75 to the side gives 1.5, and both ends
        // move.
        if (active_.index == 2)
          physicsSet(e, td_, "radius", floatValue(std::max(std::fabs(p.Y - o.Y), kPhysicsMin)));
        else
          physicsSet(e, td_, "length", floatValue(std::max(2 * std::fabs(p.X - o.X), kPhysicsMin)));
        break;
      case comp::KindPolygon:
      case comp::KindEdge:
        // Starts from the frozen points on each update, so one vertex is replaced and earlier
        // updates of the drag don't add up. The offset is taken off because points are stored
        // relative to it.
        work_.assign(pts_.begin(), pts_.end());
        if (active_.index >= 0 && size_t(active_.index) < work_.size()) work_[size_t(active_.index)] = p.Sub(o);
        physicsSet(e, td_, "points", pointsValue(work_));
        break;
      default:
        break;
    }
  }

  // Nothing is left to do here, since Begin and Update have already written their values through
  // the edit context.
  void End(gizmo::EditCtx*) override {}

 private:
  plugin* p_;
  comp::Kind kind_;
  const schema::TypeDescriptor* td_;
  std::vector<handle> list_;
  // col_ is scratch that Draw, HitTest and Begin overwrite; start_ holds the state at the press,
  // and Update must read from that one.
  comp::Collider col_{}, start_{};
  // pts_ is the base of the current drag and start_.Points leads to it, so it has to keep its
  // content until the next Begin. work_ and line_ are buffers kept to reuse their memory.
  std::vector<Vec2> pts_, work_, line_;
  handle active_{};
  bool done_ = true;
};

// The anchors of a joint: the target's handle, whether the component is there, A and B.
struct jointAnchors {
  // Stays empty, with b at zero, when the joint has no living target.
  scene::NodeHandle target{};
  bool found = false;
  Vec2 a{}, b{};
};

// Works out both anchors in world coordinates. A joint without a target still counts as found, so
// its own anchor can be drawn and dragged.
jointAnchors physicsAnchors(scene::Scene& s, scene::NodeHandle n, bool revolute) {
  jointAnchors out;
  const Mat3 m = s.World(n);
  NodeID target{};
  Vec2 anchorB{};
  if (revolute) {
    const comp::RevoluteJoint2D* j = scene::Get<comp::RevoluteJoint2D>(s, n);
    if (j == nullptr) return out;
    out.a = m.Apply(j->Anchor);
    target = j->Target.ID;
  } else {
    const comp::DistanceJoint2D* j = scene::Get<comp::DistanceJoint2D>(s, n);
    if (j == nullptr) return out;
    out.a = m.Apply(j->AnchorA);
    anchorB = j->AnchorB;
    target = j->Target.ID;
  }
  out.found = true;
  const scene::NodeHandle t = target.IsZero() ? scene::NodeHandle{} : s.Handle(target);
  if (s.IsAlive(t)) {
    out.target = t;
    const Mat3 tm = s.World(t);
    // A revolute joint stores one anchor, so its B is the target's origin, taken from the
    // translation in the matrix; a distance joint's B is a point in the target's frame.
    out.b = revolute ? Vec2{tm.M[6], tm.M[7]} : tm.Apply(anchorB);
  }
  return out;
}

class jointGizmo final : public gizmo::Gizmo {
 public:
  jointGizmo(plugin* p, bool revolute) : td_(revolute ? p->revolute : p->distance), revolute_(revolute) {}

  void Draw(gizmo::DrawCtx* c) override {
    if (c == nullptr || c->Scene == nullptr) return;
    const scene::NodeHandle n = c->Scene->Handle(c->Node);
    if (!c->Scene->IsAlive(n)) return;
    const jointAnchors j = physicsAnchors(*c->Scene, n, revolute_);
    if (!j.found) return;
    const Color col = c->Colors.Rotate;
    const Mat3 m = c->Scene->World(n);
    c->Line({m.M[6], m.M[7]}, j.a, col);
    if (c->Scene->IsAlive(j.target)) {
      c->Line(j.a, j.b, col);
      // B gets a handle for a distance joint alone, as a revolute joint has no second anchor to
      // write.
      if (!revolute_) c->FillHandle(j.b, kPhysicsHandlePx, c->ColorOf(kPhysicsFirstPart + 1, col));
    }
    if (revolute_) c->Circle(j.a, 10, col);
    c->FillHandle(j.a, kPhysicsHandlePx, c->ColorOf(kPhysicsFirstPart, col));
  }

  std::pair<gizmo::Hit, bool> HitTest(gizmo::HitCtx* c) override {
    if (c == nullptr || c->Scene == nullptr) return {{}, false};
    const scene::NodeHandle n = c->Scene->Handle(c->Node);
    if (!c->Scene->IsAlive(n)) return {{}, false};
    const jointAnchors j = physicsAnchors(*c->Scene, n, revolute_);
    if (!j.found) return {{}, false};
    const float radius = c->Space.Px(kPhysicsPickPx);
    const float da = c->Space.ToPixels(j.a).Sub(c->MousePx).Len();
    // A is tested first and wins whenever it is in reach, even if B is nearer.
    if (da <= radius) return {{kPhysicsFirstPart, da}, true};
    if (!revolute_ && c->Scene->IsAlive(j.target)) {
      const float db = c->Space.ToPixels(j.b).Sub(c->MousePx).Len();
      if (db <= radius) return {{kPhysicsFirstPart + 1, db}, true};
    }
    return {{}, false};
  }

  void Begin(gizmo::EditCtx* e, gizmo::Hit h) override {
    if (e == nullptr) return;
    e->Part = h.Part;
    // 0 stands for anchor A and 1 for anchor B, matching the parts that HitTest returns.
    active_ = int(h.Part) - int(kPhysicsFirstPart);
  }

  void Update(gizmo::EditCtx* e) override {
    if (e == nullptr || e->Scene == nullptr) return;
    const scene::NodeHandle n = e->Scene->Handle(e->Node);
    if (!e->Scene->IsAlive(n)) return;
    const jointAnchors j = physicsAnchors(*e->Scene, n, revolute_);
    if (!j.found) return;
    Vec2 p = e->Mouse;
    // Snaps in world space, before the conversion, so both anchors land on the same grid whatever
    // frame they are stored in.
    if (e->Snap.Enabled) p = snap(p, e->Snap.Move);
    std::string_view field = "anchorA";
    scene::NodeHandle frame = n;
    if (revolute_) {
      field = "anchor";
    } else if (active_ == 1) {
      // Anchor B is stored in the target's frame, so without a living target there is nothing to
      // convert into.
      if (!e->Scene->IsAlive(j.target)) return;
      field = "anchorB";
      frame = j.target;
    }
    const auto inv = e->Scene->World(frame).Inverse();
    if (!inv.Ok) return;
    // Converts into the frame of the node that the anchor belongs to: with that node at x = 1,
    // neither turned nor scaled, a world x of 3 is written as 2.
    physicsSet(e, td_, field, vec2Value(inv.Value.Apply(p)));
  }

  void End(gizmo::EditCtx*) override {}

 private:
  const schema::TypeDescriptor* td_;
  bool revolute_;
  int active_ = 0;
};

}  // namespace

std::shared_ptr<gizmo::Gizmo> newColliderGizmo(plugin* p, comp::Kind kind) {
  // Every kind but the box has its own handle list; the box is described to the shared rectangle
  // gizmo through Read and Write, which must mirror each other.
  if (kind != comp::KindBox) return std::make_shared<colliderGizmo>(p, kind);
  gizmo::RectSpec sp;
  sp.First = kPhysicsFirstPart;
  sp.MinSize = kPhysicsMin;
  sp.HandlePx = kPhysicsHandlePx;
  sp.PickPx = kPhysicsPickPx;
  sp.ThemeColor = true;
  sp.Local = true;
  sp.Read = [p](scene::Scene& s, scene::NodeHandle n) -> std::pair<gizmo::Rect, bool> {
    // Reads into the plug-in's shared record, so the numbers are copied into the rectangle at
    // once. The captured p must outlive the gizmo.
    if (!comp::Read(s, n, comp::KindBox, p->col)) return {{}, false};
    const Vec2 o = p->col.Common.Offset, z = p->col.Size;
    // Turns centre and size into corner and size: offset {1, 1} with size {2, 4} becomes the
    // rectangle 0, -1, 2, 4. Write goes back with 0 + 1 and -1 + 2.
    return {{o.X - z.X / 2, o.Y - z.Y / 2, z.X, z.Y}, true};
  };
  const schema::TypeDescriptor* td = p->types[comp::KindBox];
  sp.Write = [td](gizmo::EditCtx* e, const gizmo::Rect& r) {
    // Both fields are written because dragging one side while the opposite one stays put moves the
    // centre as well as the size.
    physicsSet(e, td, "offset", vec2Value({r.X + r.W / 2, r.Y + r.H / 2}));
    physicsSet(e, td, "size", vec2Value({r.W, r.H}));
  };
  return std::make_shared<gizmo::RectGizmo>(std::move(sp));
}

std::shared_ptr<gizmo::Gizmo> newJointGizmo(plugin* p, bool revolute) {
  return std::make_shared<jointGizmo>(p, revolute);
}

}  // namespace vorn::modules::physics::editor
