// Poses across the border between the world and the scene: writeback after each step,
// interpolated presentation, teleports, reparenting; and the diagnostics list.
#include <cmath>

#include "vorn/modules/physics/systems/sim.hpp"
#include "vorn/scene/scene.hpp"
#include "vorn/scene/store.hpp"

namespace vorn::modules::physics::systems {

namespace {

// Exact comparison on purpose: any change at all, however small, must reach the scene in
// Writeback. The negated equalities matter, because a NaN compares unequal to everything and so
// always reports a difference.
bool physicsPoseDiffers(const pose& a, const pose& b) {
  // A NaN anywhere counts as different.
  return !(a.p.X == b.p.X) || !(a.p.Y == b.p.Y) || !(a.a == b.a);
}

}  // namespace

// Converts a world pose into the local transform of n under its current parent. A pose has no
// scale, so the scale is taken from the node's present local transform; a dead node falls back to
// the identity.
scene::Transform2D Sim::toLocal(NodeHandle n, Vec2 pos, float angle) const {
  scene::Transform2D t = s_->IsAlive(n) ? s_->Local(n) : scene::Transform2D{{0, 0}, 0, {1, 1}};
  const Mat3 p = s_->World(s_->Parent(n));
  auto inv = p.Inverse();
  // A parent scaled to zero on an axis has no inverse. The node then keeps the local transform it
  // already has.
  if (!inv.Ok) return t;
  t.Position = inv.Value.Apply(pos);
  const double pa = std::atan2(double(p.M[1]), double(p.M[0]));
  // Under a mirrored parent (negative determinant) a local turn shows as the opposite
  // world turn, so the local angle is the parent's minus the world angle; the node's own
  // negative x scale turns its x axis by half a turn.
  const double det = double(p.M[0]) * double(p.M[4]) - double(p.M[1]) * double(p.M[3]);
  // With a parent angle of 0.5 and a world angle of 2.0 the local angle is 1.5. Under a mirrored
  // parent it is -1.5, and a negative x scale on the node then adds half a turn, giving about
  // 1.64.
  double r = double(angle) - pa;
  if (det < 0 || t.Scale.X < 0) {
    if (det < 0) r = pa - double(angle);
    if (t.Scale.X < 0) r += M_PI;
    if (r > M_PI) r -= 2 * M_PI;
    if (r < -M_PI) r += 2 * M_PI;
  }
  t.Rotation = float(r);
  return t;
}

// Copies the result of a step from the world to the components and the scene. It also shifts cur
// into prev, which gives Present its two ends, so it has to run once for each step.
void Sim::Writeback() {
  for (bodyRec* b : bodies_) {
    if (!b->moves() || b->h.IsZero()) continue;
    Vec2 v{};
    float w = 0;
    w_->BodyVelocity(b->h, v, w);
    const bool awake = w_->BodyAwake(b->h);
    if (comp::Body2D* c = scene::Get<comp::Body2D>(*s_, b->node)) {
      c->Velocity = v;
      c->AngularVelocity = w;
      c->Awake = awake;
    }
    pose np{};
    w_->BodyTransform(b->h, np.p, np.a);
    const pose old = b->cur;
    b->prev = old;
    b->cur = np;
    const Mat3 pw = s_->World(s_->Parent(b->node));
    // A parent that moved needs a new local transform even when the body stood still, or the node
    // would be carried along and leave its body behind.
    if (physicsPoseDiffers(np, old) || !(pw == b->parentWorld)) {
      const scene::Transform2D l = toLocal(b->node, np.p, np.a);
      s_->SetLocal(b->node, l);
      // Remembering the written transform is what lets Present tell the bridge's own writes from a
      // change made by someone else.
      b->local = l;
      b->parentWorld = pw;
    }
  }
}

void Sim::unpresent(bodyRec& b) {
  if (!b.presented) return;
  s_->DropPresentationLocal(b.node);
  b.presented = false;
}

// Draws moving bodies between the last two steps: alpha 0 gives prev and alpha 1 gives cur. Only
// the presentation transform is set, so the simulated local transform stays as Writeback left it.
void Sim::Present(float alpha) {
  for (bodyRec* b : bodies_) {
    if (!b->moves() || b->h.IsZero()) {
      unpresent(*b);
      continue;
    }
    const scene::Transform2D now = s_->Local(b->node);
    if (now == b->local) {
      if (b->cfg.Interpolate && physicsPoseDiffers(b->prev, b->cur)) {
        // The turn takes the shorter way round. From 3.0 to -3.0 the raw difference is -6.0, which
        // wraps to about 0.283, so half way the angle is about 3.14 and not 0.
        float d = b->cur.a - b->prev.a;
        while (d > 3.1415927f) d -= 6.2831855f;
        while (d < -3.1415927f) d += 6.2831855f;
        const Vec2 p{b->prev.p.X + (b->cur.p.X - b->prev.p.X) * alpha,
                     b->prev.p.Y + (b->cur.p.Y - b->prev.p.Y) * alpha};
        s_->SetPresentationLocal(b->node, toLocal(b->node, p, b->prev.a + d * alpha));
        b->presented = true;
      } else {
        unpresent(*b);
      }
      continue;
    }
    // The local transform is no longer the one the bridge wrote. The flag limits the report to one
    // for each record, and the node is shown where it was put, without interpolation.
    if (!b->warned) {
      b->warned = true;
      report(b->node, "update", "PHY007",
             "Transform2D of a moving physics body was changed outside FixedUpdate; it is applied as a teleport at "
             "the next physics step",
             false);
    }
    unpresent(*b);
  }
}

// Moves body and node together to a world pose. The world goes first, so a refused pose returns
// its error with scene and record untouched.
errs::Status Sim::Teleport(NodeHandle n, Vec2 pos, float angle) {
  auto it = byBody_.find(n);
  if (it == byBody_.end() || it->second->h.IsZero()) return std::unexpected(ErrNoBody);
  bodyRec& b = *it->second;
  if (auto ok = w_->SetBodyTransform(b.h, pos, angle); !ok) return ok;
  const scene::Transform2D l = toLocal(n, pos, angle);
  s_->SetLocal(n, l);
  b.local = l;
  b.world = s_->World(n);
  // Equal ends leave nothing to interpolate, so the jump is not drawn as a slide.
  b.prev = b.cur = pose{pos, angle};
  b.parentWorld = s_->World(s_->Parent(n));
  return {};
}

// The opposite direction to Teleport: the node's world matrix leads and the body follows. When the
// world refuses the pose, the record keeps its old values.
void Sim::teleport(bodyRec& b) {
  const Mat3 wm = s_->World(b.node);
  const pose p = frame(wm);
  if (auto ok = w_->SetBodyTransform(b.h, p.p, p.a); !ok) {
    report(b.node, "body", "PHY003", "Body2D: " + ok.error().Text(), true);
    return;
  }
  b.local = s_->IsAlive(b.node) ? s_->Local(b.node) : scene::Transform2D{{0, 0}, 0, {1, 1}};
  b.world = wm;
  b.prev = b.cur = p;
  b.parentWorld = s_->World(s_->Parent(b.node));
}

// Velocity and pose must be read before dropBody, while the old handle still answers. The pose is
// then written as a local transform under the new parent before createBody runs, so the node keeps
// its place in the world.
void Sim::reparent(bodyRec& b) {
  Vec2 v;
  float w;
  velocity(b, v, w);
  pose p{};
  const bool found = w_->BodyTransform(b.h, p.p, p.a);
  dropBody(b);
  if (found) s_->SetLocal(b.node, toLocal(b.node, p.p, p.a));
  report(b.node, "reparent", "PHY006",
         "Body2D was reparented during Play; the body was recreated with its world pose and velocity", false);
  createBody(b, v, w);
}

// ---- diagnostics -------------------------------------------------------------------------

void Sim::logDiag(const Diag& d) {
  if (d.Error)
    log_.Error(d.Message, core::log::F("node", d.Path), core::log::F("code", d.Code));
  else
    log_.Warn(d.Message, core::log::F("node", d.Path), core::log::F("code", d.Code));
}

// Keeps at most one entry for each pair of node and key. An identical repeat is silent, which lets
// callers report the same trouble on every pass; a changed text, code or severity replaces the
// entry and is logged again.
void Sim::report(NodeHandle n, std::string_view key, std::string_view code, std::string msg, bool error) {
  for (Diag& d : diags_) {
    if (d.h != n || d.key != key) continue;
    if (d.Code == code && d.Message == msg && d.Error == error) return;
    d.Code = std::string(code);
    d.Message = std::move(msg);
    d.Error = error;
    ++diagRev_;
    logDiag(d);
    return;
  }
  Diag d;
  d.Node = s_->IsAlive(n) ? s_->ID(n) : core::ids::NodeID{};
  d.Path = s_->Path(n);
  d.Code = std::string(code);
  d.Message = std::move(msg);
  d.Error = error;
  // Both prefixes are six characters long, so "shape/X" and "joint/X" each give the component name
  // X. Other keys, such as "body" or "update", name no component.
  if (key.starts_with("shape/")) d.Component = std::string(key.substr(6));
  else if (key.starts_with("joint/")) d.Component = std::string(key.substr(6));
  d.h = n;
  d.key = std::string(key);
  diags_.push_back(std::move(d));
  ++diagRev_;
  logDiag(diags_.back());
}

// Removes the entry that report made under the same key. Stopping at the first match is enough
// since the pair is unique, and the revision moves only when something was removed.
void Sim::resolve(NodeHandle n, std::string_view key) {
  for (size_t i = 0; i < diags_.size(); ++i)
    if (diags_[i].h == n && diags_[i].key == key) {
      diags_.erase(diags_.begin() + ptrdiff_t(i));
      ++diagRev_;
      return;
    }
}

// Entries of a living node stay, as resolve is the way to clear those.
void Sim::forget(NodeHandle n) {
  if (s_->IsAlive(n)) return;
  const size_t before = diags_.size();
  std::erase_if(diags_, [&](const Diag& d) { return d.h == n; });
  if (diags_.size() != before) ++diagRev_;
}

}  // namespace vorn::modules::physics::systems
