// The gameplay service in rewind: an empty keyframe (all gameplay state lives in the
// component records the scene captures), and the private per-node state added to the
// world hash in a fixed order and encoding.
#include "vorn/modules/gameplay/gameplay.hpp"
#include "vorn/scene/scene.hpp"
#include "vorn/scene/store.hpp"

namespace vorn::modules::gameplay {

namespace rewind = vorn::core::rewind;

namespace {

// Carries no data; its type is the message. Capture recognises it by dynamic_cast.
class noKey final : public rewind::Key {
 public:
  int64_t Size() const override { return 0; }
};

// Both parts count: two handles with the same Index but another Gen name different nodes and must
// hash differently.
void hashNode(rewind::Hasher& h, NodeHandle n) {
  h.U32(n.Index);
  h.U32(n.Gen);
}

void hashVec(rewind::Hasher& h, Vec2 v) {
  h.F32(v.X);
  h.F32(v.Y);
}

// The length goes in ahead of the handles, so the end of one list cannot be mistaken for the start
// of the next record.
void hashZone(rewind::Hasher& h, NodeHandle n, const zoneState& z) {
  hashNode(h, n);
  h.Bool(z.used);
  h.U64(z.inside.size());
  for (NodeHandle i : z.inside) hashNode(h, i);
}

// Visits the entries still mapped to their node, in dense order, whatever the node's
// state: the store's own walk over every live entry.
template <class T, class Fn>
void gameplayHashStore(scene::Scene& s, Fn&& fn) {
  // A scene without a store for T contributes nothing.
  if (auto* st = scene::storeOf<T>(s)) st->EachAll(fn);
}

}  // namespace

// Hands back the previous key when it is already an empty one. A null or foreign key leads to the
// shared instance instead, so no call allocates after the first.
std::shared_ptr<rewind::Key> Service::Capture(std::shared_ptr<rewind::Key> prev) {
  if (prev && dynamic_cast<noKey*>(prev.get())) return prev;
  static const std::shared_ptr<rewind::Key> empty = std::make_shared<noKey>();
  return empty;
}

// Holds only while the service itself keeps no value that decides later steps; such a value would
// need a real key.
void Service::Restore(const rewind::Key&) {}

void Service::Hash(rewind::Hasher& h) {
  // A label in front separates these bytes from whatever was hashed before.
  h.String("gameplay.service");
  hh = &h;
  // The sequence of stores, and of fields within each, is part of the result: swapping two lines
  // changes the hash for the same world.
  gameplayHashStore<Motion2D>(*scene, [&](NodeHandle n, Motion2D* m) {
    const motionState& s = m->st;
    hashNode(h, n);
    // Grouped by type rather than in declaration order, so check a new vector against this list by
    // name.
    for (Vec2 v : {s.move, s.dashVel, s.addVel, s.teleportTo, s.floorN, s.platVel, s.wallN, s.disp, s.climbFrom,
                   s.climbRise, s.climbFwd})
      hashVec(h, v);
    h.F32(s.climbLeft);
    hashNode(h, s.climbFloor);
    h.F32(s.dashLeft);
    h.F32(s.coyote);
    h.F32(s.buffer);
    h.F32(s.landSpeed);
    hashNode(h, s.ground);
    h.U64(s.events);
    for (bool b : {s.jumpReq, s.jumpRel, s.jumping, s.stop, s.teleport, s.keepVel, s.grounded}) h.Bool(b);
    // Lies outside st but is hashed with it.
    h.Bool(m->Climbing);
  });
  gameplayHashStore<Health>(*scene, [&](NodeHandle n, Health* x) {
    hashNode(h, n);
    // The cast keeps the bit pattern, so negative values remain distinct: -1 becomes 4294967295.
    h.U32(uint32_t(x->st.dmg));
    h.U32(uint32_t(x->st.healed));
    hashNode(h, x->st.dmgSrc);
    hashNode(h, x->st.diedSrc);
    h.F32(x->st.invuln);
    for (bool b : {x->st.ready, x->st.died, x->st.revived, x->st.arm}) h.Bool(b);
  });
  gameplayHashStore<Hitbox2D>(*scene, [&](NodeHandle n, Hitbox2D* x) {
    hashNode(h, n);
    h.Bool(x->st.pulse);
    // The count comes first here too, as the number of records varies by hitbox.
    h.U64(x->st.recs.size());
    for (const hitRec& r : x->st.recs) {
      hashNode(h, r.node);
      h.F32(r.timer);
      h.Bool(r.inside);
      h.Bool(r.seen);
      h.Bool(r.hit);
    }
  });
  gameplayHashStore<KillZone2D>(*scene, [&](NodeHandle n, KillZone2D* x) { hashZone(h, n, x->st); });
  gameplayHashStore<Checkpoint2D>(*scene, [&](NodeHandle n, Checkpoint2D* x) { hashZone(h, n, x->st); });
  gameplayHashStore<Pickup2D>(*scene, [&](NodeHandle n, Pickup2D* x) { hashZone(h, n, x->st); });
  gameplayHashStore<Respawn>(*scene, [&](NodeHandle n, Respawn* x) {
    hashNode(h, n);
    hashVec(h, x->st.point);
    h.U32(uint32_t(x->st.priority));
    h.F32(x->st.pending);
    h.Bool(x->st.hasPoint);
    h.Bool(x->st.hasPri);
    h.Bool(x->st.waiting);
  });
  gameplayHashStore<Lifetime>(*scene, [&](NodeHandle n, Lifetime* x) {
    hashNode(h, n);
    h.Bool(x->st.started);
    h.Bool(x->st.done);
  });
  gameplayHashStore<StateMachine>(*scene, [&](NodeHandle n, StateMachine* x) {
    hashNode(h, n);
    // Index stands in for the strings Current and Previous.
    h.U32(uint32_t(x->Index));
    h.F32(x->Time);
    h.U32(uint32_t(x->st.queued));
    h.Bool(x->st.started);
  });
  // Clears the borrowed pointer before the caller's hasher can go away.
  hh = nullptr;
}

}  // namespace vorn::modules::gameplay
