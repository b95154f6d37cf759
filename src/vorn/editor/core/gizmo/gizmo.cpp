/*
 * Draws the 2D handles out of plain debug lines and turns a drag into recorded edits. NewEdit
 * captures the start transform of each usable node, set and Restore write previews straight into
 * the scene, and Commit or RecordTransform replays the difference as commands of the transaction.
 * Replaying needs the scene back at its start state first, so the order of writes there matters.
 * The registry pairs a map for lookup with a vector that keeps registration order.
 */
#include "vorn/editor/core/gizmo/gizmo.hpp"

#include <cmath>
#include <numbers>
#include <span>

#include "vorn/editor/core/history/commands/commands.hpp"
#include "vorn/editor/core/history/history.hpp"
#include "vorn/editor/core/props/access.hpp"
#include "vorn/render/debug/debug.hpp"
#include "vorn/scene/scene.hpp"

namespace vorn::editor::core::gizmo {

namespace {

constexpr float kGizmoLineGap = 0.75f;  // logical pixels between the strokes of a thick line

// The number of strokes of a width and the index of the middle one.
std::pair<int, float> strokes(float width) {
  // A width of 2 gives int(2.67) = 2 strokes with middle 0.5, so they sit 0.375 pixels to either
  // side. Widths below one gap still get one stroke.
  const int n = int(width / kGizmoLineGap);
  const float c = n >= 2 ? float(n - 1) / 2 : 0;
  return {n < 1 ? 1 : n, c};
}

}  // namespace

// ---- drawing ------------------------------------------------------------------------------

void DrawCtx::Line(Vec2 a, Vec2 b, Color c) const {
  if (Debug) Debug->Line(a, b, c);
}

void DrawCtx::Arrow(Vec2 from, Vec2 to, Color c) const {
  if (Debug) Debug->Arrow(from, to, c);
}

void DrawCtx::Circle(Vec2 centre, float radius, Color c) const {
  // The centre is in world units but the radius in logical pixels, so the circle keeps its size on
  // screen while zooming.
  if (Debug) Debug->Circle(centre, PxToWorld(radius), 48, c);
}

void DrawCtx::Handle(Vec2 c, float size, Color col) const {
  const float h = PxToWorld(size / 2);
  if (Debug) Debug->Rect({c.X - h, c.Y - h, 2 * h, 2 * h}, col);
}

void DrawCtx::Thick(Vec2 a, Vec2 b, Color c, float width) const {
  const Vec2 d = b.Sub(a);
  const float len = d.Len();
  // A segment of no length has no normal, and the division below would fail.
  if (len == 0) return;
  const Vec2 normal{-d.Y / len, d.X / len};
  auto [n, mid] = strokes(width);
  for (int i = 0; i < n; ++i) {
    const Vec2 off = normal.Scale((float(i) - mid) * PxToWorld(kGizmoLineGap));
    Line(a.Add(off), b.Add(off), c);
  }
}

void DrawCtx::Triangle(Vec2 tip, Vec2 dir, float length, float width, Color c) const {
  const float l = dir.Len();
  if (l == 0) return;
  const Vec2 d = dir.Scale(1 / l);
  const Vec2 p{-d.Y, d.X};
  // The triangle is filled by a fan of k + 1 lines from the tip to its base. The added 1 keeps k
  // above zero for the division below: a width of 6 gives k = 9 and ten lines.
  const int k = int(width / kGizmoLineGap) + 1;
  const Vec2 back = tip.Sub(d.Scale(PxToWorld(length)));
  for (int i = 0; i <= k; ++i) {
    const float t = (float(i) / float(k)) * 2 - 1;
    Line(tip, back.Add(p.Scale(t * PxToWorld(width / 2))), c);
  }
}

void DrawCtx::FillHandle(Vec2 c, float size, Color col) const {
  const float h = size / 2;
  // Counted steps rather than a float accumulator, so the last row is never lost to rounding.
  const int rows = int(std::floor(size / kGizmoLineGap + 1e-4f));
  // Both ends are included: size 7.5 gives 10 steps and 11 rows, from -3.75 to 3.75.
  for (int i = 0; i <= rows; ++i) {
    const float y = PxToWorld(-h + float(i) * kGizmoLineGap);
    Line({c.X - PxToWorld(h), c.Y + y}, {c.X + PxToWorld(h), c.Y + y}, col);
  }
}

void DrawCtx::Ring(Vec2 centre, float radius, float width, Color c) const {
  auto [n, mid] = strokes(width);
  // The strokes are spread evenly around the radius: a width of 3 gives four circles, at -1.125,
  // -0.375, 0.375 and 1.125 pixels.
  for (int i = 0; i < n; ++i)
    if (Debug) Debug->Circle(centre, PxToWorld(radius + (float(i) - mid) * kGizmoLineGap), 64, c);
}

// ---- edits --------------------------------------------------------------------------------

void EditCtx::set(size_t i, Vec2 position, float rotation, Vec2 scale) {
  // A node may die during a drag, so its handle is looked up again on each write and a dead one is
  // skipped.
  if (Scene == nullptr || i >= Targets.size()) return;
  const scene::NodeHandle h = Scene->Handle(Targets[i].Node);
  if (!Scene->IsAlive(h)) return;
  Scene->SetLocal(h, {position, rotation, scale});
}

void EditCtx::Restore() {
  for (size_t i = 0; i < Targets.size(); ++i) {
    const auto& s = Targets[i].Start;
    set(i, s.Position, s.Rotation, s.Scale);
  }
}

std::unique_ptr<EditCtx> NewEdit(scene::Scene* s, const std::vector<NodeID>& nodes, NodeID active, Vec2 start,
                                 Snap snap) {
  auto e = std::make_unique<EditCtx>();
  e->Scene = s;
  e->Node = active;
  e->Start = e->Mouse = start;
  e->Snap = snap;
  if (s == nullptr) return e;
  // World matrices are read below and must reflect the latest local transforms.
  s->UpdateTransforms();
  for (NodeID id : nodes) {
    const scene::NodeHandle h = s->Handle(id);
    if (!s->IsAlive(h)) continue;
    const scene::NodeHandle parent = s->Parent(h);
    // A node without a living parent is placed directly in the world, hence the identity.
    const Mat3 pw = s->IsAlive(parent) ? s->World(parent) : vorn::core::mathx::Mat3Identity();
    const auto inv = pw.Inverse();
    // Without an inverse, for example under a parent scaled to zero, world movement cannot be
    // turned into local movement, so the node is left out.
    if (!inv.Ok) continue;
    const Mat3 w = s->World(h);
    e->Targets.push_back({id, s->Local(h), {w.M[6], w.M[7]}, inv.Value});
  }
  const scene::NodeHandle a = s->Handle(active);
  // The active node sets the pivot and rotation even when it is not among the targets. If it is
  // dead, the first target supplies the pivot and the rotation stays 0.
  if (s->IsAlive(a)) {
    const Mat3 w = s->World(a);
    e->Pivot = {w.M[6], w.M[7]};
    e->Rotation = std::atan2(w.M[1], w.M[0]);
  } else if (!e->Targets.empty()) {
    e->Pivot = e->Targets.front().StartWorld;
  }
  return e;
}

namespace {

// Exact comparison on purpose of recording: any change of a component, however small, counts as an
// edit.
bool sameTransform(const scene::Transform2D& a, const scene::Transform2D& b) {
  return a.Position.X == b.Position.X && a.Position.Y == b.Position.Y && a.Rotation == b.Rotation &&
         a.Scale.X == b.Scale.X && a.Scale.Y == b.Scale.Y;
}

}  // namespace

void RecordTransform(EditCtx* e, NodeID node, const scene::Transform2D& start) {
  if (e == nullptr || e->Err || e->Tx == nullptr || e->Scene == nullptr) return;
  const scene::NodeHandle h = e->Scene->Handle(node);
  if (!e->Scene->IsAlive(h)) return;
  const scene::Transform2D now = e->Scene->Local(h);
  if (sameTransform(now, start)) return;
  // The command must run from the state it will undo to, so the preview is taken back first. If
  // Exec fails, the live value is put back and Err is set.
  e->Scene->SetLocal(h, start);
  if (auto st = e->Tx->Exec(std::make_unique<history::commands::SetTransform>(node, start, now)); !st) {
    e->Err = st.error();
    e->Scene->SetLocal(h, now);
  }
}

// Records the targets in order and skips those that did not change. On the first failure the whole
// group returns to its start transforms; the transaction itself is left to the caller.
void Commit(EditCtx* e) {
  if (e == nullptr || e->Tx == nullptr || e->Scene == nullptr) return;
  for (const Target& t : e->Targets) {
    const scene::NodeHandle h = e->Scene->Handle(t.Node);
    if (!e->Scene->IsAlive(h)) continue;
    const scene::Transform2D now = e->Scene->Local(h);
    if (sameTransform(now, t.Start)) continue;
    e->Scene->SetLocal(h, t.Start);
    auto st = e->Tx->Exec(std::make_unique<history::commands::SetTransform>(t.Node, t.Start, now));
    if (!st) {
      e->Err = st.error();
      e->Restore();
      return;
    }
  }
}

float SnapStep(float v, float step) {
  // Written as a negation so that a NaN step also returns v. With step 5, 7.5 becomes 10 and -7.5
  // becomes -10.
  if (!(step > 0) || !std::isfinite(step)) return v;
  return std::round(v / step) * step;
}

void SetProperty(EditCtx* e, uint64_t type, const schema::FieldDescriptor* field, const schema::Value& v) {
  if (e == nullptr || e->Err || e->Tx == nullptr || field == nullptr || e->Scene == nullptr) return;
  if (!e->Scene->IsAlive(e->Scene->Handle(e->Node))) return;
  props::Access access(e->Scene, nullptr);
  // Access takes a list of nodes; the edit goes to the active node alone, not to the other
  // targets.
  const NodeID one[] = {e->Node};
  if (auto st = access.Set(e->Tx, one, type, field->ID, v); !st) e->Err = st.error();
}

float segDist(Vec2 p, Vec2 a, Vec2 b) {
  const Vec2 ab = b.Sub(a);
  const float l2 = ab.LenSq();
  if (l2 == 0) return p.Sub(a).Len();
  float t = p.Sub(a).Dot(ab) / l2;
  // Clamping keeps the nearest point on the segment. For p (5, 3) and the segment (0, 0) to (4,
  // 0), t is 1.25 and becomes 1, so the distance is measured from (4, 0).
  t = t < 0 ? 0 : (t > 1 ? 1 : t);
  return p.Sub(a.Add(ab.Scale(t))).Len();
}

// ---- registry -----------------------------------------------------------------------------

errs::Status Registry::Register(uint64_t type, std::shared_ptr<Gizmo> g) {
  if (!g) return std::unexpected(errs::New("editor.panel", "gizmo is nil"));
  if (byType_.contains(type))
    return std::unexpected(errs::New("editor.panel", "a gizmo is already registered for this component"));
  byType_.emplace(type, std::move(g));
  // The map and the order must hold the same types: ForEach walks order_ and looks each one up
  // with at, which throws on a missing key.
  order_.push_back(type);
  return {};
}

// The pointer is borrowed; the registry's shared ownership of it ends at Unregister.
Gizmo* Registry::For(uint64_t type) const {
  auto it = byType_.find(type);
  return it == byType_.end() ? nullptr : it->second.get();
}

void Registry::Unregister(uint64_t type) {
  if (byType_.erase(type) == 0) return;
  std::erase(order_, type);
}

bool Registry::has(scene::Scene* s, scene::NodeHandle n, uint64_t t) const {
  return s != nullptr && s->IsAlive(n) && s->GetByType(n, t) != nullptr;
}

// The callback must not register or unregister gizmos, because the loop iterates order_ directly.
// The node is checked again for each type, so a callback that destroys it ends the calls.
void Registry::Each(scene::Scene* s, scene::NodeHandle n, const std::function<void(Gizmo&)>& fn) const {
  if (s == nullptr || !s->IsAlive(n)) return;
  ForEach(s, n, fn);
}

}  // namespace vorn::editor::core::gizmo
