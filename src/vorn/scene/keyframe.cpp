// Scene keyframes and the state hash.
#include "vorn/core/strs/interner.hpp"
#include "vorn/scene/internal.hpp"
#include "vorn/scene/scene.hpp"
#include "vorn/scene/store.hpp"

namespace vorn::scene {

// The state of a scene; storage is reused when a key is passed back to Capture.
struct sceneKey final : core::rewind::Key {
  core::handle::Arena<nodeData> nodes;
  std::vector<nodeXform> xf;
  std::vector<uint8_t> flags;
  layerTable layers;
  std::shared_ptr<const snapshotIndex> index;  // shared with the scene's cache and other keys
  std::vector<node3> three;
  std::vector<int32_t> rec3;
  std::vector<int32_t> free3;
  std::vector<presEntry> pres;
  std::vector<int32_t> presAt;
  std::vector<int32_t> rslot;
  scene::Space space{};
  std::vector<std::shared_ptr<core::rewind::Key>> stores;  // in the scene's store order
  int64_t size = 0;

  int64_t Size() const override { return size; }
};

namespace {
template <class V>
void copyKeyList(std::vector<V>& dst, const std::vector<V>& src) {
  dst.assign(src.begin(), src.end());
}
}  // namespace

const snapshotIndex& Scene::frozenSnapshotIndex() {
  if (frozen_) return *frozen_;
  auto idx = std::make_shared<snapshotIndex>();
  maps_->byID.saveTo(idx->byID);
  maps_->byName.saveTo(idx->byName);
  frozen_ = std::move(idx);
  return *frozen_;
}

std::shared_ptr<core::rewind::Key> Scene::Capture(std::shared_ptr<core::rewind::Key> prev) {
  std::shared_ptr<sceneKey> k = std::dynamic_pointer_cast<sceneKey>(std::move(prev));
  if (!k) k = std::make_shared<sceneKey>();
  nodes_.CopyTo(k->nodes);
  copyKeyList(k->xf, xf_);
  copyKeyList(k->flags, flags_);
  k->layers = maps_->layers;
  frozenSnapshotIndex();
  k->index = frozen_;
  copyKeyList(k->three, three_);
  copyKeyList(k->rec3, rec3_);
  copyKeyList(k->free3, free3_);
  copyKeyList(k->pres, pres_);
  copyKeyList(k->presAt, presAt_);
  copyKeyList(k->rslot, rslot_);
  k->space = defaultSpace_;
  k->stores.resize(storeList_.size());
  const size_t slots = xf_.size();
  k->size = int64_t(slots * (sizeof(nodeData) + sizeof(nodeXform) + sizeof(uint8_t)) + k->layers.bytes() +
                    (k->index->byID.slots.size() + k->index->byName.slots.size()) * sizeof(uint32_t) +
                    three_.size() * sizeof(node3) + (rec3_.size() + presAt_.size() + rslot_.size()) * sizeof(int32_t) +
                    sizeof(sceneKey));
  for (size_t i = 0; i < storeList_.size(); i++) {
    k->stores[i] = storeList_[i]->capture(std::move(k->stores[i]));
    k->size += k->stores[i]->Size();
  }
  return k;
}

void Scene::Restore(const core::rewind::Key& key) {
  const auto* k = dynamic_cast<const sceneKey*>(&key);
  if (!k) throw core::errs::Panic("scene: restore with a key that is not a scene keyframe");
  nodes_.RestoreFrom(k->nodes);
  copyKeyList(xf_, k->xf);
  copyKeyList(flags_, k->flags);
  maps_->layers = k->layers;
  inactive_ = 0;
  for (size_t i = 0; i < flags_.size(); i++) inactive_ += (flags_[i] & (flagAttached | flagActive)) == flagAttached;
  // The index maps equal the key's frozen index when nothing wrote them since the
  // capture; only otherwise are they copied back. The frozen tables hold slots of the
  // node records just restored, so they read the same keys as when they were taken.
  if (frozen_ != k->index) {
    maps_->byID.restoreFrom(k->index->byID);
    maps_->byName.restoreFrom(k->index->byName);
    frozen_ = k->index;
  }
  maps_->nameHints.clear();
  copyKeyList(three_, k->three);
  copyKeyList(rec3_, k->rec3);
  copyKeyList(free3_, k->free3);
  copyKeyList(pres_, k->pres);
  copyKeyList(presAt_, k->presAt);
  copyKeyList(rslot_, k->rslot);
  render_.clear();
  presDirty_ = true;
  presActive_ = true;
  defaultSpace_ = k->space;
  for (size_t i = 0; i < storeList_.size(); i++)
    storeList_[i]->restore(i < k->stores.size() ? k->stores[i].get() : nullptr);
  ops_.clear();
  orderDirty_ = true;
  passStale_ = true;
  revision_++;
  structureRev_++;
  tags_.reset();
  tagsChecked_ = false;
  // A key taken between a Destroy and its Flush holds nodes marked for destruction; the
  // queue is not part of the key, so their destruction is queued again, or they would
  // stay in the tree, neither alive nor freed. No NodeDestroyed: it was sent back then.
  rebuildOrder();
  for (size_t i = 0; i < preOrder_.size(); i++) {
    const NodeHandle h = preOrder_[i];
    if (!(flags_[h.Index] & flagPendingDestroy)) continue;
    if (flags_[orderParent_[i]] & flagPendingDestroy) continue;  // queued with its ancestor
    ops_.push_back({opKind::Destroy, h, {}, 0});
  }
  pendingOps_ = int64_t(ops_.size());
  emit(EventKind::HierarchyChanged, {}, 0, 0);
}

void Scene::Hash(core::rewind::Hasher& hs) {
  hs.String("scene");
  nodes_.HashTo(hs);
  hs.U64(uint8_t(defaultSpace_));
  if (orderDirty_) rebuildOrder();
  for (const NodeHandle h : preOrder_) {
    const nodeData* n = nodes_.Get(h);
    if (!n) continue;
    hs.U32(h.Index);
    hs.U32(h.Gen);
    if (h != root_) {
      hs.U64(n->id.Hi);
      hs.U64(n->id.Lo);
    }
    hs.String(interner_->String(n->name));
    for (NodeHandle l : {linked(n->parent), linked(n->firstChild), linked(n->nextSib)}) {
      hs.U32(l.Index);
      hs.U32(l.Gen);
    }
    const nodeXform& x = xf_[h.Index];
    hs.F32(x.local.Position.X);
    hs.F32(x.local.Position.Y);
    hs.F32(x.local.Rotation);
    hs.F32(x.local.Scale.X);
    hs.F32(x.local.Scale.Y);
    hs.U64(Layers(h));
    hs.U64(flags_[h.Index] & (flagAttached | flagEnabled | flagPendingDestroy));
    hs.U64(uint8_t(spaceAt(h.Index)));
    hs.I64(n->childCount);
    if (const int32_t r = rec3(h.Index); r >= 0) {
      const Transform3D& t = three_[size_t(r)].local;
      for (float f : {t.Position.X, t.Position.Y, t.Position.Z, t.Rotation.X, t.Rotation.Y, t.Rotation.Z,
                      t.Rotation.W, t.Scale.X, t.Scale.Y, t.Scale.Z})
        hs.F32(f);
    }
  }
  hs.U64(free3_.size());
  for (int32_t s : free3_) hs.U32(uint32_t(s));
  for (const anyStore* s : storeList_)
    if (s->count() > 0) s->hash(hs);
}

}  // namespace vorn::scene
