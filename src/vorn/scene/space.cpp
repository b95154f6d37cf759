// Node spaces: 2D and 3D nodes, the parent and component rules and the conversion.
#include "vorn/scene/internal.hpp"
#include "vorn/scene/scene.hpp"
#include "vorn/scene/store.hpp"
#include "vorn/schema/registry.hpp"

namespace vorn::scene {

namespace errs = core::errs;

void Scene::SetDefaultSpace(scene::Space s) {
  if (s == defaultSpace_) return;
  defaultSpace_ = s;
  revision_++;
}

// A stale handle answers TwoD, so the result does not tell a dead node from a 2D one.
scene::Space Scene::Space(NodeHandle h) const {
  return nodes_.Valid(h) ? spaceAt(h.Index) : scene::Space::TwoD;
}

// This query may do work: for a world-dirty node it runs UpdateTransforms first and reads
// flagUnder3D after that pass. A stale handle, or a node that is itself 3D, gives false without
// it.
bool Scene::Under3D(NodeHandle h) {
  if (!nodes_.Valid(h) || (flags_[h.Index] & flag3D)) return false;
  if (flags_[h.Index] & flagWorldDirty) UpdateTransforms();
  return flags_[h.Index] & flagUnder3D;
}

bool Scene::AllowsSpace(NodeHandle parent, scene::Space s) const {
  if (s == scene::Space::TwoD) return true;
  if (parent.Gen == 0 || parent == root_) return true;
  return nodes_.Valid(parent) && (flags_[parent.Index] & flag3D);
}

// A stale node is judged as 2D, so a true answer does not prove that the node is alive.
bool Scene::Accepts(NodeHandle h, schema::TypeID type) const {
  if (!registry_) return false;
  auto d = registry_->ByID(type);
  if (!d) return false;
  const schema::SpaceKind want = d->Space;
  if (want == schema::SpaceKind::Any) return true;
  const scene::Space s = nodes_.Valid(h) ? spaceAt(h.Index) : scene::Space::TwoD;
  return want == Kind(s);
}

errs::Error Scene::spaceError(std::string_view nodeName, NodeHandle parent) const {
  return errs::New("scene.space_mismatch", "a 3D node needs a 3D parent or the scene root",
                   errs::F("node", nodeName), errs::F("parent", Name(parent)));
}

// The caller must keep the returned index through setRec3. push_back may move three_, so no node3
// reference may be held across this call.
int32_t Scene::alloc3(NodeHandle h, const Transform3D& t) {
  const node3 r{h, t, core::mathx::Mat4Identity()};
  if (!free3_.empty()) {
    const int32_t slot = free3_.back();
    free3_.pop_back();
    three_[size_t(slot)] = r;
    return slot;
  }
  three_.push_back(r);
  return int32_t(three_.size() - 1);
}

// The refusals come before the first change to the space or the transform, so a failed call leaves
// both as they were.
errs::Status Scene::SetSpace(NodeHandle h, scene::Space s) {
  nodeData* n = nodeMut(h);
  if (!n || (flags_[h.Index] & flagPendingDestroy)) return std::unexpected(errs::New("scene.dead_node", "node is not alive"));
  if (h == root_) return std::unexpected(errs::New("scene.space_mismatch", "the scene root has no space of its own"));
  nodeXform& x = xf_[h.Index];
  if (spaceAt(h.Index) == s) return {};
  if (n->childCount > 0)
    return std::unexpected(
        errs::New("scene.space_mismatch", "a node with children cannot change its space", errs::F("node", Name(h))));
  if (!AllowsSpace(linked(n->parent), s)) return std::unexpected(spaceError(Name(h), linked(n->parent)));
  // hasNode sees pending additions but not tombstones, so a component removed since the last flush
  // no longer blocks the change.
  for (anyStore* st : storeList_) {
    if (!st->hasNode(h)) continue;
    const schema::SpaceKind k = st->descriptor()->Space;
    if (k != schema::SpaceKind::Any && k != Kind(s))
      return std::unexpected(errs::New("scene.space_mismatch", "a component on the node is tied to its current space",
                                       errs::F("node", Name(h)), errs::F("component", st->descriptor()->FullName)));
  }
  if (s == scene::Space::ThreeD) {
    setRec3(h.Index, alloc3(h, Lift(x.local)));
    x.local = Identity2D;
  } else {
    const int32_t rec = rec3(h.Index);
    node3& r = three_[size_t(rec)];
    // Flatten must read the record before it is cleared and its slot freed; alloc3 hands out the
    // last freed slot first.
    x.local = Flatten(r.local);
    r = node3{};
    free3_.push_back(rec);
    setRec3(h.Index, -1);
  }
  // flagWorldDirty goes together with the old space bit, so markWorldDirty below meets a node that
  // is not yet marked.
  flags_[h.Index] = uint8_t((flags_[h.Index] & ~(flagWorldDirty | flag3D)) | (s == scene::Space::ThreeD ? flag3D : 0));
  markWorldDirty(h);
  revision_++;
  emit(EventKind::SpaceChanged, h, 0, 0);
  return {};
}

}  // namespace vorn::scene
