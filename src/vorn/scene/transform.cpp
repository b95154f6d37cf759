// Local transforms, world matrices, enabled state and layers, and the transform pass.
#include "vorn/scene/transform.hpp"

#include <cmath>
#include <cstring>

#include "vorn/scene/internal.hpp"
#include "vorn/scene/scene.hpp"
#include "vorn/schema/registry.hpp"

namespace vorn::scene {

namespace mathx = core::mathx;

std::string_view String(Space s) { return s == Space::ThreeD ? "3d" : "2d"; }

schema::SpaceKind Kind(Space s) { return s == Space::ThreeD ? schema::SpaceKind::ThreeD : schema::SpaceKind::TwoD; }

mathx::Mat3 Transform2D::Matrix() const {
  // Most nodes keep the identity: its matrix is made once, the same bits without a sine
  // and a cosine per node. Compared bit for bit, as a rotation of -0 has a sine of -0.
  static const mathx::Mat3 identity = mathx::Mat3TRS(Identity2D.Position, Identity2D.Rotation, Identity2D.Scale);
  // The memcmp below needs a struct without padding, whose bytes could differ between equal
  // transforms.
  static_assert(sizeof(Transform2D) == 5 * sizeof(float));
  if (std::memcmp(this, &Identity2D, sizeof(Transform2D)) == 0) return identity;
  mathx::Vec2 s = Scale;
  // A scale of zero on both axes counts as unset and becomes 1. With just one axis at zero, as in
  // {0, 2}, it is kept and flattens the node.
  if (s.X == 0 && s.Y == 0) s = {1, 1};
  return mathx::Mat3TRS(Position, Rotation, s);
}

// As in 2D, all-zero parts count as unset: a zero quaternion becomes the identity, and a scale of
// zero on all three axes becomes 1.
mathx::Mat4 Transform3D::Matrix() const {
  mathx::Quat q = Rotation;
  if (q.IsZero()) q = mathx::QuatIdentity();
  mathx::Vec3 s = Scale;
  if (s.X == 0 && s.Y == 0 && s.Z == 0) s = {1, 1, 1};
  return mathx::Mat4TRS(Position, q, s);
}

// The Y axis points the other way in 3D, so Y changes sign, and with it the sense of rotation:
// position {3, 4} with rotation 0.5 becomes {3, -4, 0} with -0.5 about Z.
Transform3D Lift(const Transform2D& t) {
  Transform3D o;
  o.Position = {t.Position.X, -t.Position.Y, 0};
  o.Rotation = mathx::QuatAxisAngle({0, 0, 1}, -t.Rotation);
  o.Scale = (t.Scale.X == 0 && t.Scale.Y == 0) ? mathx::Vec3{1, 1, 1} : mathx::Vec3{t.Scale.X, t.Scale.Y, 1};
  return o;
}

// Undoes Lift for transforms that lie in the plane. Z position, Z scale and the rotations about X
// and Y are lost.
Transform2D Flatten(const Transform3D& t) {
  Transform2D o;
  o.Position = {t.Position.X, -t.Position.Y};
  o.Rotation = -t.Rotation.Euler().Z;
  o.Scale = {t.Scale.X, t.Scale.Y};
  return o;
}

// ---- accessors ------------------------------------------------------------------------

nodeXform* Scene::local2D(NodeHandle h) {
  // Null for a 3D node too, so the 2D setters do nothing on one.
  if (!node(h) || (flags_[h.Index] & flag3D)) return nullptr;
  return &xf_[h.Index];
}

// Null when the node has no 3D record, which makes the 3D setters do nothing on such a node.
node3* Scene::local3D(NodeHandle h) {
  if (!node(h)) return nullptr;
  const int32_t r = rec3(h.Index);
  return r >= 0 ? &three_[size_t(r)] : nullptr;
}

Transform2D Scene::Local(NodeHandle h) const { return nodes_.Valid(h) ? xf_[h.Index].local : Identity2D; }

void Scene::SetLocal(NodeHandle h, Transform2D t) {
  if (nodeXform* x = local2D(h)) {
    x->local = t;
    markWorldDirty(h);
  }
}
void Scene::SetPosition(NodeHandle h, mathx::Vec2 p) {
  if (nodeXform* x = local2D(h)) {
    x->local.Position = p;
    markWorldDirty(h);
  }
}
void Scene::SetRotation(NodeHandle h, float r) {
  if (nodeXform* x = local2D(h)) {
    x->local.Rotation = r;
    markWorldDirty(h);
  }
}
void Scene::SetScale(NodeHandle h, mathx::Vec2 s) {
  if (nodeXform* x = local2D(h)) {
    x->local.Scale = s;
    markWorldDirty(h);
  }
}

Transform3D Scene::Local3D(NodeHandle h) const {
  const int32_t r = nodes_.Valid(h) ? rec3(h.Index) : -1;
  return r >= 0 ? three_[size_t(r)].local : Identity3D;
}

void Scene::SetLocal3D(NodeHandle h, Transform3D t) {
  if (node3* r = local3D(h)) {
    r->local = t;
    markWorldDirty(h);
  }
}
void Scene::SetPosition3D(NodeHandle h, mathx::Vec3 p) {
  if (node3* r = local3D(h)) {
    r->local.Position = p;
    markWorldDirty(h);
  }
}
void Scene::SetRotation3D(NodeHandle h, mathx::Quat q) {
  if (node3* r = local3D(h)) {
    r->local.Rotation = q;
    markWorldDirty(h);
  }
}
void Scene::SetScale3D(NodeHandle h, mathx::Vec3 s) {
  if (node3* r = local3D(h)) {
    r->local.Scale = s;
    markWorldDirty(h);
  }
}

scene::Pose Scene::Pose(NodeHandle h) const {
  if (!nodes_.Valid(h)) return {scene::Space::TwoD, Identity2D, Identity3D};
  return {spaceAt(h.Index), xf_[h.Index].local, Local3D(h)};
}

void Scene::SetPose(NodeHandle h, const scene::Pose& p) {
  const scene::Space cur = Space(h);
  // A pose never converts a node: one from the other space is ignored. Of a matching pose, just
  // the transform of that space is applied.
  if (p.Space != cur) return;
  if (cur == scene::Space::ThreeD) {
    SetLocal3D(h, p.T3);
  } else {
    SetLocal(h, p.T2);
  }
}

void Scene::markWorldDirty(NodeHandle top) {
  // Every descendant of a dirty node is dirty: the walk does not enter dirty nodes. It
  // follows the child and sibling links, so a node with many children needs no stack.
  const nodeData* n = nodes_.Get(top);
  if (!n) return;
  // Set even if top is already dirty; without it UpdateTransforms could return early.
  passStale_ = true;
  NodeHandle h = top;
  for (;;) {
    // With children a and b under top, and a1 under a, the walk goes top, a, a1, back up to a,
    // across to b, then up to top and ends.
    if (!(flags_[h.Index] & flagWorldDirty)) {
      flags_[h.Index] |= flagWorldDirty;
      if (n->firstChild != 0) {
        h = linked(n->firstChild);
        n = nodes_.Get(h);
        continue;
      }
    }
    // Up to the nearest node below top with a next sibling.
    while (h != top && n->nextSib == 0) {
      h = linked(n->parent);
      n = nodes_.Get(h);
    }
    // Stops before top's own next sibling, which is outside the subtree.
    if (h == top) return;
    h = linked(n->nextSib);
    n = nodes_.Get(h);
  }
}

// A dirty node triggers the pass for the whole scene, not for this node alone, so many changes
// followed by many reads cost one pass. The pass also recomputes the active flags.
mathx::Mat3 Scene::World(NodeHandle h) {
  if (!nodes_.Valid(h)) return mathx::Mat3Identity();
  if (flags_[h.Index] & flagWorldDirty) UpdateTransforms();
  return xf_[h.Index].world.Mat();
}

mathx::Vec2 Scene::WorldPosition(NodeHandle h) {
  const mathx::Mat3 w = World(h);
  // Matrices are stored by columns, so the translation sits in the last one: elements 6 and 7
  // here, 12 to 14 in a Mat4.
  return {w.M[6], w.M[7]};
}

mathx::Mat4 Scene::World4(NodeHandle h) {
  if (!nodes_.Valid(h)) return mathx::Mat4Identity();
  if (flags_[h.Index] & flagWorldDirty) UpdateTransforms();
  const nodeData* n = nodes_.Get(h);
  if (const int32_t r = rec3(h.Index); r >= 0) return three_[size_t(r)].world;
  const mathx::Mat4 e = mathx::Mat4Lift(xf_[h.Index].world.Mat());
  if (!(flags_[h.Index] & flagUnder3D)) return e;
  // The pass starts 2D matrices afresh below a 3D node, so e is relative to the nearest 3D
  // ancestor. For 3D node g, 2D child a and its 2D child b, World4(b) is g's world times the
  // lifted product of a's and b's locals.
  for (NodeHandle p = linked(n->parent);;) {
    const nodeData* pn = nodes_.Get(p);
    if (!pn) return e;
    if (const int32_t r = rec3(p.Index); r >= 0 && (flags_[p.Index] & flag3D)) return three_[size_t(r)].world.Mul(e);
    p = linked(pn->parent);
  }
}

mathx::Vec3 Scene::WorldPosition3D(NodeHandle h) {
  const mathx::Mat4 w = World4(h);
  return {w.M[12], w.M[13], w.M[14]};
}

bool Scene::Enabled(NodeHandle h) const { return nodes_.Valid(h) && (flags_[h.Index] & flagEnabled); }

void Scene::SetEnabled(NodeHandle h, bool on) {
  if (!node(h)) return;
  uint8_t& f = flags_[h.Index];
  if (bool(f & flagEnabled) == on) return;
  f = on ? uint8_t(f | flagEnabled) : uint8_t(f & ~flagEnabled);
  // The matrices do not depend on the enabled state, but the pass must run again to carry it down
  // into flagActive.
  markWorldDirty(h);
  revision_++;
}

// Reads the result of the last pass, in which disabled ancestors count as well; Enabled reads the
// node's own switch.
bool Scene::EffectiveEnabled(NodeHandle h) const { return nodes_.Valid(h) && (flags_[h.Index] & flagActive); }

uint64_t Scene::Layers(NodeHandle h) const {
  if (!nodes_.Valid(h)) return 0;
  // The default mask 1 is not stored. flagLayers is set exactly when the map has an entry, so the
  // find below can be dereferenced.
  if (!(flags_[h.Index] & flagLayers)) return 1;
  return *maps_->layers.find(h.Index);
}

void Scene::SetLayers(NodeHandle h, uint64_t mask) {
  if (!node(h)) return;
  uint8_t& f = flags_[h.Index];
  // Going back to the default drops the entry and its flag together. A mask of 0 is not the
  // default and is stored.
  if (mask == 1) {
    if (f & flagLayers) maps_->layers.erase(h.Index);
    f &= uint8_t(~flagLayers);
  } else {
    maps_->layers.set(h.Index, mask);
    f |= flagLayers;
  }
  revision_++;
}

// ---- the pass -------------------------------------------------------------------------

void Scene::UpdateTransforms() {
  // One run over the nodes, parents before children, brings matrices and active flags up to date.
  // Matrices are recomputed for dirty nodes, active flags for each attached node reached.
  if (!passStale_ && !orderDirty_ && !presDirty_) return;
  // Presentation runs while overrides exist, and once more after the last one went, so
  // that the render slots are cleared.
  // Without a render slot ever given there is nothing to clear.
  const bool presOn = !pres_.empty() || (presActive_ && !rslot_.empty());
  render_.clear();
  // Must come before preOrder_ and orderParent_ are read, as both are indexed by i below.
  if (orderDirty_) rebuildOrder();
  const size_t n = preOrder_.size();
  for (size_t i = 0; i < n; i++) {
    const NodeHandle h = preOrder_[i];
    if (!nodes_.Valid(h)) continue;
    uint8_t f = flags_[h.Index];
    if (!(f & flagAttached)) continue;
    nodeXform& x = xf_[h.Index];
    // The root has no parent to combine with: its world is its local matrix, and its own enabled
    // flag decides whether it is active.
    if (h == root_) {
      if (f & flagWorldDirty) {
        x.world = world2::From(x.local.Matrix());
        f &= uint8_t(~flagWorldDirty);
      }
      const uint8_t was = f & flagActive;
      f = uint8_t((f & ~flagActive) | ((f & flagEnabled) ? flagActive : 0));
      // inactive_ is adjusted by the change: active to inactive adds 1, the reverse subtracts 1,
      // no change adds 0.
      inactive_ += int64_t(was != 0) - int64_t((f & flagActive) != 0);
      flags_[h.Index] = f;
      if (!rslot_.empty()) rslot_[h.Index] = 0;
      continue;
    }
    const uint32_t p = orderParent_[i];
    // The order lists parents first, so a parent that is gone has been skipped already.
    if (p >= flags_.size() || !(flags_[p] & flagAttached)) continue;
    // The parent's flags were written back earlier in this run, so they are already current. That
    // is why each node stores its flags before its children come up.
    const uint8_t pf = flags_[p];
    const nodeXform& px = xf_[p];
    const bool parentIs3D = pf & flag3D;
    const bool is3D = f & flag3D;
    // Set for a 2D node with a 3D node somewhere above it through 2D parents. Worked out for clean
    // nodes as well, as World4 relies on it.
    if (!is3D && (parentIs3D || (pf & flagUnder3D))) {
      f |= flagUnder3D;
    } else {
      f &= uint8_t(~flagUnder3D);
    }
    if (f & flagWorldDirty) {
      if (is3D) {
        node3& r = three_[size_t(rec3(h.Index))];
        mathx::Mat4 m = r.local.Matrix();
        // Under a 2D parent, m stays the local matrix: the parent's 2D world is not applied to a
        // 3D node.
        if (parentIs3D) {
          // The order's parent slot is the parent's, which the pass has just brought up to date.
          if (const int32_t pr = rec3(p); pr >= 0) m = three_[size_t(pr)].world.Mul(m);
        }
        r.world = m;
        // The 2D world of a 3D node keeps its position alone, with Y turned back: a node at (3, 4,
        // 5) gets (3, -4).
        x.world = world2::From(mathx::Mat3TRS({m.M[12], -m.M[13]}, 0, {1, 1}));
      } else if (parentIs3D) {
        // The 3D parent's matrix is left out here; World4 multiplies it in.
        x.world = world2::From(x.local.Matrix());
      } else {
        // A clean node can skip this because markWorldDirty marks descendants too: if the parent's
        // matrix had changed, this node would be dirty.
        x.world = world2::From(px.world.Mat().Mul(x.local.Matrix()));
      }
      f &= uint8_t(~flagWorldDirty);
    }
    // Inactivity passes down one level at a time: an inactive parent makes its children inactive,
    // whatever their own flag says.
    const bool active = (f & flagEnabled) && (pf & flagActive) && !(f & flagPendingDestroy);
    inactive_ += int64_t((f & flagActive) != 0) - int64_t(active);
    f = uint8_t((f & ~flagActive) | (active ? flagActive : 0));
    flags_[h.Index] = f;
    if (presOn) renderOf(h, p, parentIs3D);
  }
  // Remembers whether overrides existed in this pass, which gives the next one its clearing run
  // after the last override is gone.
  presActive_ = !pres_.empty();
  presDirty_ = false;
  passStale_ = false;
}

}  // namespace vorn::scene
