// Rewind keyframes of the bridge: the world's snapshot plus the records that tie nodes to
// bodies, shapes and joints, the touching pairs and the diagnostics.
#include "vorn/core/check/check.hpp"
#include "vorn/modules/physics/systems/sim.hpp"

namespace vorn::modules::physics::systems {

// One keyframe. Outline points of all shapes lie end to end in pts, with npts[i] the number that
// belongs to shapes[i]: counts 4, 0 and 3 mean seven points in all. This spares a separate
// allocation for each shape.
class simKey final : public core::rewind::Key {
 public:
  world::Snapshot snap;
  std::vector<bodyRec> bodies;
  std::vector<shapeRec> shapes;
  std::vector<Vec2> pts;
  std::vector<int32_t> npts;
  std::vector<jointRec> joints;
  std::vector<Touch> touch;
  std::vector<Diag> diags;
  bool dirty = false;
  uint32_t mark = 0;

  int64_t Size() const override {
    return snap.Size() + int64_t(bodies.size() * sizeof(bodyRec) + shapes.size() * sizeof(shapeRec) +
                                 joints.size() * sizeof(jointRec) + pts.size() * sizeof(Vec2) +
                                 npts.size() * sizeof(int32_t) + touch.size() * sizeof(Touch));
  }
};

// Writes the present state into prev when that is a physics keyframe, and into a new one
// otherwise. A reused keyframe loses its old contents but keeps its buffers, so prev must no
// longer be needed as a point to return to.
std::shared_ptr<core::rewind::Key> Sim::Capture(std::shared_ptr<core::rewind::Key> prev) {
  std::shared_ptr<simKey> k = std::dynamic_pointer_cast<simKey>(prev);
  if (!k) k = std::make_shared<simKey>();
  w_->SnapshotInto(k->snap);
  k->bodies.clear();
  k->shapes.clear();
  k->npts.clear();
  k->pts.clear();
  k->joints.clear();
  for (const bodyRec* b : bodies_) k->bodies.push_back(*b);
  for (const shapeRec* r : shapes_) {
    // The count is pushed together with the record, which keeps npts and shapes in step; Restore
    // finds the points by this order alone.
    k->npts.push_back(int32_t(r->sig.pts.size()));
    k->pts.insert(k->pts.end(), r->sig.pts.begin(), r->sig.pts.end());
    k->shapes.push_back(*r);
    // The points were just copied to pts, so the saved record drops its own copy. Its component
    // pointer is null already, cleared by buildShape, so no pointer into the scene is kept.
    k->shapes.back().sig.pts = {};
  }
  for (const jointRec* j : joints_) k->joints.push_back(*j);
  k->touch.assign(touch_.begin(), touch_.end());
  k->diags.assign(diags_.begin(), diags_.end());
  k->dirty = dirty_;
  k->mark = mark_;
  return k;
}

namespace {

// Refills a record list and its map from saved copies, reusing the record objects by
// position.
template <class Rec, class Map, class KeyOf, class After>
void physicsRestoreRecords(std::vector<Rec*>& list, Map& map, const std::vector<Rec>& saved, KeyOf keyOf,
                           After after) {
  // The map owns the records and the list only points at them. Ownership is moved out first, in
  // list order, so that clearing the map does not destroy the objects about to be reused.
  std::vector<std::unique_ptr<Rec>> old;
  old.reserve(list.size());
  for (Rec* r : list) {
    auto it = map.find(keyOf(*r));
    if (it != map.end()) old.push_back(std::move(it->second));
  }
  map.clear();
  list.clear();
  for (size_t i = 0; i < saved.size(); ++i) {
    std::unique_ptr<Rec> r = i < old.size() && old[i] ? std::move(old[i]) : std::make_unique<Rec>();
    // The copy has to come before the insertion below, since the map key is read from the restored
    // record and not from what the object held before. Keys among the saved records must be
    // unique.
    after(*r, saved[i], i);
    list.push_back(r.get());
    map.emplace(keyOf(*r), std::move(r));
  }
}

}  // namespace

// Brings back world and records together. The records hold world handles, which are meaningful
// only next to the snapshot taken at the same moment.
void Sim::Restore(const core::rewind::Key& key) {
  const simKey* k = dynamic_cast<const simKey*>(&key);
  VORN_ASSERT(k != nullptr, "physics keyframe of another kind");
  if (!k) return;
  w_->Restore(&k->snap);
  physicsRestoreRecords(
      bodies_, byBody_, k->bodies, [](const bodyRec& r) { return r.node; },
      [](bodyRec& dst, const bodyRec& src, size_t) { dst = src; });
  // Running offset into the shared points. It relies on the records being restored in saved order:
  // counts 4, 0 and 3 read the ranges 0 to 4, 4 to 4 and 4 to 7.
  size_t at = 0;
  physicsRestoreRecords(
      shapes_, byShape_, k->shapes, [](const shapeRec& r) { return r.key; },
      [&](shapeRec& dst, const shapeRec& src, size_t i) {
        // The plain copy would replace the point buffer with the saved record's empty one. Setting
        // it aside first keeps its memory for the assignment that follows.
        std::vector<Vec2> keep = std::move(dst.sig.pts);
        dst = src;
        const size_t n = size_t(k->npts[i]);
        keep.assign(k->pts.begin() + ptrdiff_t(at), k->pts.begin() + ptrdiff_t(at + n));
        dst.sig.pts = std::move(keep);
        at += n;
      });
  physicsRestoreRecords(
      joints_, byJoint_, k->joints, [](const jointRec& r) { return r.key; },
      [](jointRec& dst, const jointRec& src, size_t) { dst = src; });
  touch_.assign(k->touch.begin(), k->touch.end());
  diags_.assign(k->diags.begin(), k->diags.end());
  // The revision moves forward and is not rewound, so a reader comparing revisions notices that
  // the list was replaced.
  ++diagRev_;
  dirty_ = k->dirty;
  mark_ = k->mark;
  nb_.clear();
  ns_.clear();
  nj_.clear();
}

namespace {

// Index and generation both count: a slot that was freed and used again has the same index but is
// another node.
void physicsHashNode(core::rewind::Hasher& h, NodeHandle n) {
  h.U32(n.Index);
  h.U32(n.Gen);
}
template <class H>
void physicsHashHandle(core::rewind::Hasher& h, H x) {
  h.U32(x.Index);
  h.U32(x.Gen);
}
void physicsHashPose(core::rewind::Hasher& h, const pose& p) {
  h.F32(p.p.X);
  h.F32(p.p.Y);
  h.F32(p.a);
}
void physicsHashMat(core::rewind::Hasher& h, const Mat3& m) {
  for (float f : m.M) h.F32(f);
}

}  // namespace

// Feeds the world's bytes and the bridge's records into the hash in a fixed order. Two runs agree
// only if their records also stand in the same order, as the lists are hashed as they lie.
void Sim::Hash(core::rewind::Hasher& h) {
  h.String("physics");
  // Made on first use and then kept, so later hashes can write into the same snapshot object.
  if (!hashSnap_) hashSnap_ = std::make_shared<world::Snapshot>();
  w_->SnapshotInto(*hashSnap_);
  h.Bytes(hashSnap_->Bytes());
  // Each list is preceded by its length, so that records of one list cannot pass for records of
  // the next.
  h.Int(int64_t(bodies_.size()));
  for (const bodyRec* b : bodies_) {
    physicsHashNode(h, b->node);
    physicsHashNode(h, b->parent);
    physicsHashHandle(h, b->h);
    h.Bool(b->implicit);
    h.Bool(b->excluded);
    h.Bool(b->warned);
    h.U32(b->mark);
    physicsHashPose(h, b->prev);
    physicsHashPose(h, b->cur);
    h.F32(b->local.Position.X);
    h.F32(b->local.Position.Y);
    h.F32(b->local.Rotation);
    h.F32(b->local.Scale.X);
    h.F32(b->local.Scale.Y);
    physicsHashMat(h, b->world);
  }
  h.Int(int64_t(shapes_.size()));
  for (const shapeRec* r : shapes_) {
    physicsHashNode(h, r->key.node);
    h.U64(uint64_t(r->key.kind));
    physicsHashNode(h, r->owner);
    physicsHashHandle(h, r->body);
    physicsHashHandle(h, r->h);
    h.Bool(r->built);
    h.Bool(r->bad);
    h.Bool(r->enabled);
    h.U32(r->mark);
    physicsHashMat(h, r->rel);
  }
  h.Int(int64_t(joints_.size()));
  for (const jointRec* j : joints_) {
    physicsHashNode(h, j->key.node);
    h.U64(uint64_t(j->key.kind));
    physicsHashHandle(h, j->h);
    h.U32(j->a.Index);
    h.U32(j->b.Index);
    h.Bool(j->built);
    h.Bool(j->failed);
    h.U32(j->mark);
  }
  h.Int(int64_t(touch_.size()));
  for (const Touch& t : touch_) {
    physicsHashHandle(h, t.ShapeA);
    physicsHashHandle(h, t.ShapeB);
    h.Bool(t.Fresh);
  }
  h.Bool(dirty_);
  h.U32(mark_);
}

}  // namespace vorn::modules::physics::systems
