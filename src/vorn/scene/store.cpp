// The record-independent bookkeeping of the component stores.
#include "vorn/scene/store.hpp"

#include <algorithm>
#include <atomic>
#include <string>

#include "vorn/schema/hash.hpp"
#include "vorn/schema/registry.hpp"

namespace vorn::scene {

namespace detail {

namespace {
std::atomic<uint32_t> componentIndexCounter{0};
}  // namespace

uint32_t newComponentIndex() { return componentIndexCounter.fetch_add(1, std::memory_order_relaxed) + 1; }
uint32_t componentIndexCount() { return componentIndexCounter.load(std::memory_order_relaxed); }

void hashStoreEntries(core::rewind::Hasher& hs, const schema::TypeDescriptor* d, std::span<const NodeHandle> nodes,
                      const void* data, size_t stride) {
  const auto* bytes = static_cast<const uint8_t*>(data);
  for (size_t i = 0; i < nodes.size(); i++) {
    hs.U32(nodes[i].Index);
    hs.U32(nodes[i].Gen);
    schema::HashFields(hs, *d, bytes + i * stride);
  }
}

bool clonesDeep(const schema::TypeDescriptor* d) { return !d->Flat && d->CloneInto; }

void cloneInto(const schema::TypeDescriptor* d, void* dst, const void* src) { d->CloneInto(dst, src); }

}  // namespace detail

anyStore::anyStore(Scene* s, const schema::TypeDescriptor* d) : scene_(s), desc_(d), type_(d->ID) {
  nodes_.reserve(chunkSize);
  deadAt_.reserve(chunkSize);
}

anyStore::~anyStore() = default;

void anyStore::grow(uint32_t slot) {
  // Sized like the scene's slot list, so one growth covers the nodes made since.
  const size_t want = std::max<size_t>(size_t(slot) + 1, scene_->flagBytes().size());
  sparse_.resize(want, -1);
}

anyStore::addStep anyStore::addFind(NodeHandle h) {
  if (!scene_->node(h) || nodePending(h)) return {addStep::None, 0};
  const int32_t v = at(h.Index);
  if (v >= 0) {
    if (nodes_[size_t(v)] == h) return {addStep::Live, uint32_t(v)};
  } else if (isTomb(v)) {
    const size_t p = size_t(-(v + 3));
    if (p < nodes_.size() && nodes_[p] == h) {
      // A component added back before the flush returns to its place, from zero.
      if (const int32_t d = deadAt_[p]; d >= 0) dead_[size_t(d)] = {};
      deadAt_[p] = -1;
      dataZero(p);
      set(h.Index, int32_t(p));
      tombs_--;
      return {addStep::Revived, uint32_t(p)};
    }
  } else if (isPending(v)) {
    const size_t e = size_t(kPendingBase - v);
    if (pending_[e].node == h) return {addStep::Pending, uint32_t(e)};
  }
  return {addStep::New, 0};
}

void anyStore::addedPending(NodeHandle h, uint32_t chunk, uint32_t slot) {
  const size_t e = pending_.size();
  if (e >= size_t(1) << 30) throw core::errs::Panic("scene: more than 2^30 pending component additions");
  pending_.push_back({h, chunk, slot});
  set(h.Index, kPendingBase - int32_t(e));
  pendingLive_++;
  scene_->addPending(1);
  scene_->markStore(h, bit_);
  emitAdded(h);
}

void anyStore::emitAdded(NodeHandle h) { scene_->emit(EventKind::ComponentAdded, h, type_, 0); }

void anyStore::removeNode(NodeHandle h) {
  const int32_t v = at(h.Index);
  if (isPending(v)) {
    pendingEntry& e = pending_[size_t(kPendingBase - v)];
    if (e.node != h) return;
    e.node = {};  // its record stays in the chunk, unreferenced, until the flush
    set(h.Index, -1);
    pendingLive_--;
    scene_->emit(EventKind::ComponentRemoved, h, type_, 0);
    return;
  }
  if (v < 0 || nodes_[size_t(v)] != h) return;
  set(h.Index, -(v + 3));
  deadAt_[size_t(v)] = int32_t(dead_.size());
  dead_.push_back(h);
  tombs_++;
  scene_->addPending(1);
  scene_->emit(EventKind::ComponentRemoved, h, type_, 0);
}

void anyStore::swapRemove(size_t i) {
  const size_t last = nodes_.size() - 1;
  if (i != last) {
    const NodeHandle m = nodes_[last];
    nodes_[i] = m;
    deadAt_[i] = deadAt_[last];
    set(m.Index, isTomb(at(m.Index)) ? -(int32_t(i) + 3) : int32_t(i));
  }
  dataMoveLast(i);
  nodes_.pop_back();
  deadAt_.pop_back();
}

void anyStore::dropNode(NodeHandle h) {
  const int32_t v = at(h.Index);
  if (isPending(v)) {
    pendingEntry& e = pending_[size_t(kPendingBase - v)];
    if (e.node != h) return;
    e.node = {};
    set(h.Index, -1);
    pendingLive_--;
    return;
  }
  if (v == -1) return;
  const size_t p = v >= 0 ? size_t(v) : size_t(-(v + 3));
  if (p >= nodes_.size() || nodes_[p] != h) return;
  if (v < 0) {
    if (const int32_t d = deadAt_[p]; d >= 0) dead_[size_t(d)] = {};
    deadAt_[p] = -1;
    tombs_--;
  }
  set(h.Index, -1);
  swapRemove(p);
}

void anyStore::flush() {
  for (size_t d = 0; d < dead_.size(); d++) {
    const NodeHandle h = dead_[d];
    if (h.IsZero()) continue;  // revived or dropped meanwhile
    const int32_t v = at(h.Index);
    if (!isTomb(v)) continue;
    const size_t p = size_t(-(v + 3));
    set(h.Index, -1);
    deadAt_[p] = -1;
    tombs_--;
    swapRemove(p);
  }
  dead_.clear();
  for (const pendingEntry& e : pending_) {
    if (e.node.IsZero()) continue;
    if (!scene_->IsAlive(e.node)) {
      set(e.node.Index, -1);  // discarded with its node, without an event
      continue;
    }
    set(e.node.Index, int32_t(nodes_.size()));
    nodes_.push_back(e.node);
    deadAt_.push_back(-1);
    dataCommit(e.chunk, e.slot);
  }
  pending_.clear();
  pendingLive_ = 0;
  chunksReset();
}

int64_t anyStore::collect(std::span<NodeHandle> out, bool all) const {
  const std::vector<uint8_t>& flags = scene_->flagBytes();
  size_t n = 0;
  for (size_t i = 0; i < nodes_.size() && n < out.size(); i++) {
    const NodeHandle h = nodes_[i];
    if (tombs_ != 0 && sparse_[h.Index] != int32_t(i)) continue;
    const uint8_t f = flags[h.Index];
    if (f & flagPendingDestroy) continue;
    if (!all && !(f & flagActive)) continue;
    out[n++] = h;
  }
  return int64_t(n);
}

void anyStore::captureLists(std::vector<NodeHandle>& nodes, std::vector<int32_t>& sparse) const {
  nodes.assign(nodes_.begin(), nodes_.end());
  sparse.assign(sparse_.begin(), sparse_.end());
  // Pending additions are not part of a key.
  for (const pendingEntry& e : pending_)
    if (!e.node.IsZero()) sparse[e.node.Index] = -1;
}

void anyStore::restoreLists(const std::vector<NodeHandle>* nodes, const std::vector<int32_t>* sparse) {
  pending_.clear();
  pendingLive_ = 0;
  dead_.clear();
  if (!nodes) {
    nodes_.clear();
    sparse_.clear();
    deadAt_.clear();
    tombs_ = 0;
    return;
  }
  nodes_.assign(nodes->begin(), nodes->end());
  sparse_.assign(sparse->begin(), sparse->end());
  // Entries removed at capture time come back as tombstones without a removal queued:
  // hidden, kept by flushes, gone when their node is destroyed.
  deadAt_.assign(nodes_.size(), -1);
  tombs_ = 0;
  for (size_t i = 0; i < nodes_.size(); i++) tombs_ += sparse_[nodes_[i].Index] != int32_t(i);
}

void anyStore::appendNodes(std::vector<NodeHandle>& out) const {
  for (size_t i = 0; i < nodes_.size(); i++)
    if (sparse_[nodes_[i].Index] == int32_t(i)) out.push_back(nodes_[i]);
  for (const pendingEntry& e : pending_)
    if (!e.node.IsZero()) out.push_back(e.node);
}

void anyStore::hashHeader(core::rewind::Hasher& hs) const {
  hs.String(desc_->FullName);
  hs.U64(nodes_.size());
}

std::string anyStore::validate() const {
  const std::string name = desc_->FullName;
  int64_t tombs = 0;
  for (size_t i = 0; i < nodes_.size(); i++) {
    const NodeHandle h = nodes_[i];
    if (!scene_->node(h)) return name + ": dense entry " + std::to_string(i) + " names no current node";
    const int32_t v = at(h.Index);
    if (v == int32_t(i)) {
      if (deadAt_[i] != -1) return name + ": live entry " + std::to_string(i) + " listed as removed";
      continue;
    }
    if (!isTomb(v) || size_t(-(v + 3)) != i) return name + ": sparse entry of dense " + std::to_string(i) + " differs";
    tombs++;
    if (deadAt_[i] >= 0 && dead_[size_t(deadAt_[i])] != h) return name + ": removal list differs at " + std::to_string(i);
  }
  if (tombs != tombs_) return name + ": tombstone count differs";
  int64_t live = 0;
  for (size_t e = 0; e < pending_.size(); e++) {
    const NodeHandle h = pending_[e].node;
    if (h.IsZero()) continue;
    live++;
    if (at(h.Index) != kPendingBase - int32_t(e)) return name + ": pending entry " + std::to_string(e) + " not indexed";
  }
  if (live != pendingLive_) return name + ": pending count differs";
  return {};
}

}  // namespace vorn::scene
