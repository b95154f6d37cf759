// The engine's physics query contract in node terms: filters, hits and node lists are
// converted between nodes and world handles through the user data of bodies and shapes.
#include "vorn/modules/physics/systems/sim.hpp"
#include "vorn/scene/scene.hpp"

namespace vorn::modules::physics::systems {

// User data holds the packed node, so no search through the records is needed. A handle the world
// does not know gives the zero node.
NodeHandle Sim::BodyNode(world::BodyHandle h) const {
  uint64_t ud = 0;
  return w_->BodyUserData(h, ud) ? Unpack(ud) : NodeHandle{};
}

NodeHandle Sim::ShapeNode(world::ShapeHandle h) const {
  uint64_t ud = 0;
  return w_->ShapeUserData(h, ud) ? Unpack(ud) : NodeHandle{};
}

// Translates a filter from nodes to world handles. ExcludeBody wins when both exclusions are set;
// ExcludeNode is read only when the former is zero. A node without a body record excludes nothing.
world::QueryFilter Sim::filter(const q2d::QueryFilter& f) const {
  world::QueryFilter out{};
  out.LayerMask = f.LayerMask;
  out.IncludeTriggers = f.IncludeTriggers;
  out.SkipDynamic = f.SkipDynamic;
  const NodeHandle n = !f.ExcludeBody.IsZero() ? f.ExcludeBody : f.ExcludeNode;
  if (!n.IsZero())
    if (bodyRec* b = bodyAt(n)) out.ExcludeBody = b->h;
  return out;
}

q2d::RayHit Sim::hit(const world::RayHit& h) const {
  return q2d::RayHit{h.Point, h.Normal, h.Distance, BodyNode(h.Body), ShapeNode(h.Shape)};
}

q2d::CastHit Sim::castHit(const world::CastHit& h) const {
  return q2d::CastHit{h.Point, h.Normal, h.Fraction, h.Depth, BodyNode(h.Body), ShapeNode(h.Shape), h.Initial};
}

// The shared lookup of the calls below that start from a node. They test it first and leave the
// world alone when it fails, because the handle has no usable value then.
bool Sim::simBody(NodeHandle n, world::BodyHandle& h) const { return BodyOf(n, h); }

// A miss overwrites out with the empty record, so a result from an earlier query cannot be
// mistaken for a new one.
bool Sim::Raycast(Vec2 o, Vec2 d, float max, const q2d::QueryFilter& f, q2d::RayHit& out) {
  world::RayHit h{};
  if (!w_->Raycast(o, d, max, filter(f), h)) {
    out = q2d::RayHit{};
    return false;
  }
  out = hit(h);
  return true;
}

// Fills out with up to out.size() hits and returns how many were written, in the order the world
// gave them.
int64_t Sim::RaycastAll(Vec2 o, Vec2 d, float max, const q2d::QueryFilter& f, std::span<q2d::RayHit> out) {
  if (out.empty()) return 0;
  // The staging buffer grows and is not shrunk here, so repeated queries of the same size stop
  // allocating. It may be longer than out, which is why the span handed to the world is cut to
  // out.size().
  if (qhits_.size() < out.size()) qhits_.resize(out.size());
  const int64_t n = w_->RaycastAll(o, d, max, filter(f), std::span<world::RayHit>(qhits_.data(), out.size()));
  for (int64_t i = 0; i < n; ++i) out[size_t(i)] = hit(qhits_[size_t(i)]);
  return n;
}

// Reduces the first n shapes in qshapes_ to distinct body nodes, in order of first appearance.
// Shapes A1, A2 and B1 on bodies A and B give A, B and the count 2. At most one node is written
// for each shape, so k never passes n and out needs room for n nodes.
int64_t Sim::nodes(int64_t n, std::span<NodeHandle> out) const {
  int64_t k = 0;
  for (int64_t i = 0; i < n; ++i) {
    world::BodyHandle b;
    // A shape whose body cannot be found is skipped and takes no place in the result.
    if (!w_->ShapeBody(qshapes_[size_t(i)], b)) continue;
    const NodeHandle node = BodyNode(b);
    bool seen = false;
    for (int64_t j = 0; j < k && !seen; ++j) seen = out[size_t(j)] == node;
    if (!seen) out[size_t(k++)] = node;
  }
  return k;
}

// The world reports shapes while the caller wants nodes, so the result is staged in qshapes_ and
// condensed by nodes. The size of out limits the shapes gathered, before those of one body are
// merged; the returned count can therefore be smaller than the number of shapes found.
int64_t Sim::OverlapPoint(Vec2 p, const q2d::QueryFilter& f, std::span<NodeHandle> out) {
  if (out.empty()) return 0;
  if (qshapes_.size() < out.size()) qshapes_.resize(out.size());
  const int64_t n = w_->OverlapPoint(p, filter(f), std::span<world::ShapeHandle>(qshapes_.data(), out.size()));
  return nodes(n, out);
}

int64_t Sim::OverlapCircle(Vec2 c, float r, const q2d::QueryFilter& f, std::span<NodeHandle> out) {
  if (out.empty()) return 0;
  if (qshapes_.size() < out.size()) qshapes_.resize(out.size());
  const int64_t n = w_->OverlapCircle(c, r, filter(f), std::span<world::ShapeHandle>(qshapes_.data(), out.size()));
  return nodes(n, out);
}

// The box is given by its half extents, so a box 4 wide and 2 high is passed as (2, 1).
int64_t Sim::OverlapBox(Vec2 c, Vec2 half, float angle, const q2d::QueryFilter& f, std::span<NodeHandle> out) {
  if (out.empty()) return 0;
  if (qshapes_.size() < out.size()) qshapes_.resize(out.size());
  const int64_t n =
      w_->OverlapBox(c, half, angle, filter(f), std::span<world::ShapeHandle>(qshapes_.data(), out.size()));
  return nodes(n, out);
}

// Both steps must succeed: a shape at the point, then the body it belongs to. Otherwise out is the
// zero node.
bool Sim::BodyAt(Vec2 p, const q2d::QueryFilter& f, NodeHandle& out) {
  world::ShapeHandle sh;
  world::BodyHandle b;
  if (w_->ShapeAt(p, filter(f), sh) && w_->ShapeBody(sh, b)) {
    out = BodyNode(b);
    return true;
  }
  out = {};
  return false;
}

// The sweep runs from c along delta, so delta carries both direction and length. The other casts
// follow the same pattern, with a miss clearing out.
bool Sim::CastCircle(Vec2 c, float r, Vec2 delta, const q2d::QueryFilter& f, q2d::CastHit& out) {
  world::CastHit h{};
  if (!w_->CastCircle(c, r, delta, filter(f), h)) {
    out = {};
    return false;
  }
  out = castHit(h);
  return true;
}

bool Sim::CastBox(Vec2 c, Vec2 half, float angle, Vec2 delta, const q2d::QueryFilter& f, q2d::CastHit& out) {
  world::CastHit h{};
  if (!w_->CastBox(c, half, angle, delta, filter(f), h)) {
    out = {};
    return false;
  }
  out = castHit(h);
  return true;
}

bool Sim::CastCapsule(Vec2 a, Vec2 b, float r, Vec2 delta, const q2d::QueryFilter& f, q2d::CastHit& out) {
  world::CastHit h{};
  if (!w_->CastCapsule(a, b, r, delta, filter(f), h)) {
    out = {};
    return false;
  }
  out = castHit(h);
  return true;
}

// Casts the body's own shapes, shifted by offset. A node without a body gives the same answer as a
// miss.
bool Sim::CastBody(NodeHandle n, Vec2 offset, Vec2 delta, const q2d::QueryFilter& f, q2d::CastHit& out) {
  world::BodyHandle b;
  world::CastHit h{};
  if (!simBody(n, b) || !w_->CastBody(b, offset, delta, filter(f), h)) {
    out = {};
    return false;
  }
  out = castHit(h);
  return true;
}

// Overlaps are returned as cast hits, whose Depth and Normal go through castHit unchanged. Without
// a body or without room in out the count is 0.
int64_t Sim::Penetration(NodeHandle n, const q2d::QueryFilter& f, std::span<q2d::CastHit> out) {
  world::BodyHandle b;
  if (out.empty() || !simBody(n, b)) return 0;
  if (qcasts_.size() < out.size()) qcasts_.resize(out.size());
  const int64_t k = w_->Penetration(b, filter(f), std::span<world::CastHit>(qcasts_.data(), out.size()));
  for (int64_t i = 0; i < k; ++i) out[size_t(i)] = castHit(qcasts_[size_t(i)]);
  return k;
}

// On failure the outputs are zeroed, so a caller that ignores the result reads the origin and not
// a stale pose.
bool Sim::BodyPose(NodeHandle n, Vec2& pos, float& angle) {
  world::BodyHandle b;
  if (!simBody(n, b) || !w_->BodyTransform(b, pos, angle)) {
    pos = {0, 0};
    angle = 0;
    return false;
  }
  return true;
}

bool Sim::BodyType(NodeHandle n, q2d::BodyType& t) {
  world::BodyHandle b;
  world::BodyType wt;
  if (!simBody(n, b) || !w_->BodyType(b, wt)) {
    t = 0;
    return false;
  }
  // The value is cast and not mapped, so both sides have to number the body types alike.
  t = q2d::BodyType(wt);
  return true;
}

bool Sim::BodyVelocity(NodeHandle n, Vec2& v, float& w) {
  world::BodyHandle b;
  if (!simBody(n, b) || !w_->BodyVelocity(b, v, w)) {
    v = {0, 0};
    w = 0;
    return false;
  }
  return true;
}

// Unlike the queries, commands return a status: a missing body is ErrNoBody, and a refusal by the
// world is passed on as it is.
errs::Status Sim::MoveKinematic(NodeHandle n, Vec2 pos, float angle, float dt) {
  world::BodyHandle b;
  if (!simBody(n, b)) return std::unexpected(ErrNoBody);
  return w_->MoveKinematic(b, world::Transform{pos, angle}, dt);
}

errs::Status Sim::ApplyImpulse(NodeHandle n, Vec2 impulse) {
  world::BodyHandle b;
  if (!simBody(n, b)) return std::unexpected(ErrNoBody);
  return w_->ApplyImpulse(b, impulse);
}

}  // namespace vorn::modules::physics::systems
