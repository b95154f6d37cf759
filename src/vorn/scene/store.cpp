// The record-independent bookkeeping of the component stores.
#include "vorn/scene/store.hpp"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>

#include "vorn/schema/hash.hpp"
#include "vorn/schema/registry.hpp"

namespace vorn::scene {

namespace detail {

namespace {
std::atomic<uint32_t> componentIndexCounter{0};
}  // namespace

// fetch_add returns the old count, so the first index is 1 and 0 stays the mark of a type never
// registered. Relaxed order is enough, since uniqueness needs just the atomic step.
uint32_t newComponentIndex() { return componentIndexCounter.fetch_add(1, std::memory_order_relaxed) + 1; }
uint32_t componentIndexCount() { return componentIndexCounter.load(std::memory_order_relaxed); }

}  // namespace detail

// ---- record lists ----

recordList::~recordList() {
  shrink(0);
  ::operator delete(data_, std::align_val_t(ops_->align));
}

// Works on raw memory and leaves n_ alone; the caller counts the new records.
void recordList::make(std::byte* p, size_t n) {
  if (ops_->proto) {
    for (size_t i = 0; i < n; i++) std::memcpy(p + i * ops_->size, ops_->proto, ops_->size);
  } else {
    ops_->make(p, n);
  }
}

void recordList::reserve(size_t n) {
  if (n <= cap_) return;
  // Doubling keeps repeated appends cheap, while a larger request is met exactly: from a capacity
  // of 64, reserve(65) gives 128 and reserve(200) gives 200.
  const size_t want = std::max(n, cap_ * 2);
  auto* fresh = static_cast<std::byte*>(::operator new(want * ops_->size, std::align_val_t(ops_->align)));
  if (n_ != 0) {
    if (ops_->proto) {
      std::memcpy(fresh, data_, n_ * ops_->size);
    } else {
      // moveMake constructs new records, so the moved-from ones still have to be destroyed before
      // their storage is released.
      ops_->moveMake(fresh, data_, n_);
      ops_->destroy(data_, n_);
    }
  }
  ::operator delete(data_, std::align_val_t(ops_->align));
  data_ = fresh;
  cap_ = want;
}

void* recordList::emplace() {
  reserve(n_ + 1);
  std::byte* p = at(n_);
  make(p, 1);
  n_++;
  return p;
}

// src must not lie in this list: reserve may release the old storage before src is read.
void recordList::pushMoved(void* src) {
  reserve(n_ + 1);
  std::byte* p = at(n_);
  if (ops_->proto) {
    std::memcpy(p, src, ops_->size);
  } else {
    ops_->moveMake(p, src, 1);
  }
  n_++;
}

void recordList::shrink(size_t n) {
  if (n >= n_) return;
  if (!ops_->proto) ops_->destroy(at(n), n_ - n);
  n_ = n;
}

void recordList::copyFrom(const std::byte* src, size_t n,
                          void (*clone)(const schema::TypeDescriptor*, void*, const void*),
                          const schema::TypeDescriptor* d) {
  // After these steps each of the n places holds a constructed record, which clone and copyAssign
  // need as their target. With n = 3, a list of 5 destroys 2 and a list of 2 makes 1. src is
  // stepped by this list's record size, so it must hold the same type.
  shrink(n);
  reserve(n);
  if (n_ < n) {
    make(at(n_), n - n_);
    n_ = n;
  }
  const size_t sz = ops_->size;
  if (clone) {
    for (size_t i = 0; i < n; i++) clone(d, at(i), src + i * sz);
  } else if (ops_->proto) {
    if (n != 0) std::memcpy(data_, src, n * sz);
  } else {
    for (size_t i = 0; i < n; i++) ops_->copyAssign(at(i), src + i * sz);
  }
}

// i and j must differ, because memcpy does not allow overlap; swapRemove checks this before
// calling.
void recordList::moveAssign(size_t i, size_t j) {
  if (ops_->proto) {
    std::memcpy(at(i), at(j), ops_->size);
  } else {
    ops_->moveAssign(at(i), at(j));
  }
}

void recordList::zero(size_t i) {
  if (ops_->proto) {
    std::memcpy(at(i), ops_->proto, ops_->size);
    return;
  }
  // A fresh record moved in, so the old value's resources go now.
  alignas(std::max_align_t) std::byte tmp[256];
  // A record of up to 256 bytes with ordinary alignment is built on the stack; a larger or
  // over-aligned one takes a heap block, released below.
  std::byte* t = ops_->size <= sizeof tmp && ops_->align <= alignof(std::max_align_t)
                     ? tmp
                     : static_cast<std::byte*>(::operator new(ops_->size, std::align_val_t(ops_->align)));
  ops_->make(t, 1);
  ops_->moveAssign(at(i), t);
  ops_->destroy(t, 1);
  if (t != tmp) ::operator delete(t, std::align_val_t(ops_->align));
}

// ---- the store ----

namespace {
// The keyframe of one store: its lists and a copy of its records.
struct storeKey final : core::rewind::Key {
  explicit storeKey(const recordOps* ops) : data(ops) {}
  std::vector<NodeHandle> nodes;
  recordList data;
  std::vector<int32_t> sparse;
  // Memory that the records own elsewhere is not counted.
  int64_t Size() const override {
    return int64_t(data.size() * data.ops()->size + nodes.size() * sizeof(NodeHandle) + sparse.size() * 4);
  }
};

// The type's deep copy when values of it are not flat and it has one.
void (*storeCloner(const schema::TypeDescriptor* d))(const schema::TypeDescriptor*, void*, const void*) {
  // With null, copyFrom falls back to plain bytes or copy assignment.
  if (d->Flat || !d->CloneInto) return nullptr;
  return [](const schema::TypeDescriptor* t, void* dst, const void* src) { t->CloneInto(dst, src); };
}
}  // namespace

anyStore::anyStore(Scene* s, const schema::TypeDescriptor* d, const recordOps* ops)
    : scene_(s), desc_(d), type_(d->ID), data_(ops) {
  nodes_.reserve(chunkSize);
  deadAt_.reserve(chunkSize);
  data_.reserve(chunkSize);
  // There is at least one chunk from here on; addRaw and chunksReset rely on it.
  chunks_.push_back(std::make_unique<recordList>(ops));
  chunks_.back()->reserve(chunkSize);
}

anyStore::~anyStore() = default;

void* anyStore::addRaw(NodeHandle h) {
  const addStep st = addFind(h);
  switch (st.what) {
    case addStep::None:
      return nullptr;
    case addStep::Live:
      return data_.at(st.pos);
    case addStep::Revived:
      // The entry is already live and zeroed when the event goes out.
      emitAdded(h);
      return data_.at(st.pos);
    case addStep::Pending: {
      const pendingEntry& p = pending_[st.pos];
      return chunks_[p.chunk]->at(p.slot);
    }
    case addStep::New:
      break;
  }
  // A full chunk is not grown, since that would move records whose pointers were handed out. The
  // 65th addition since a flush goes to slot 0 of chunk 1.
  if (chunks_.back()->size() == chunkSize) {
    chunks_.push_back(std::make_unique<recordList>(data_.ops()));
    chunks_.back()->reserve(chunkSize);
  }
  recordList& c = *chunks_.back();
  void* p = c.emplace();
  addedPending(h, uint32_t(chunks_.size() - 1), uint32_t(c.size() - 1));
  return p;
}

// Pending entries refer to chunks by index, so callers clear pending_ together with this. The
// first chunk keeps its storage for the next additions.
void anyStore::chunksReset() {
  chunks_.resize(1);
  chunks_.front()->shrink(0);
}

// A previous key with the same ops is overwritten in place to reuse its buffers, so its old
// contents must no longer be needed.
std::shared_ptr<core::rewind::Key> anyStore::capture(std::shared_ptr<core::rewind::Key> prev) {
  std::shared_ptr<storeKey> k = std::dynamic_pointer_cast<storeKey>(std::move(prev));
  if (!k || k->data.ops() != data_.ops()) k = std::make_shared<storeKey>(data_.ops());
  k->nodes.assign(nodes_.begin(), nodes_.end());
  k->sparse.assign(sparse_.begin(), sparse_.end());
  // Pending additions are not part of a key.
  for (const pendingEntry& e : pending_)
    if (!e.node.IsZero()) k->sparse[e.node.Index] = -1;
  k->data.copyFrom(data_.data(), data_.size(), storeCloner(desc_), desc_);
  return k;
}

// A null key stays null through dynamic_cast and takes the emptying path. Pending work is
// discarded without events.
void anyStore::restore(const core::rewind::Key* key) {
  const auto* k = dynamic_cast<const storeKey*>(key);
  if (k && k->data.ops() != data_.ops()) k = nullptr;
  chunksReset();
  pending_.clear();
  pendingLive_ = 0;
  dead_.clear();
  if (!k) {
    nodes_.clear();
    sparse_.clear();
    deadAt_.clear();
    tombs_ = 0;
    data_.shrink(0);
    return;
  }
  nodes_.assign(k->nodes.begin(), k->nodes.end());
  sparse_.assign(k->sparse.begin(), k->sparse.end());
  // Entries removed at capture time come back as tombstones without a removal queued:
  // hidden, kept by flushes, gone when their node is destroyed.
  deadAt_.assign(nodes_.size(), -1);
  tombs_ = 0;
  // The comparison adds 1 for each tombstone: a node at dense position 2 with sparse value -5
  // differs from 2 and is counted.
  for (size_t i = 0; i < nodes_.size(); i++) tombs_ += sparse_[nodes_[i].Index] != int32_t(i);
  data_.copyFrom(k->data.data(), k->data.size(), storeCloner(desc_), desc_);
}

// Covers the dense entries in their order, tombstones included; pending additions do not enter the
// hash until a flush commits them.
void anyStore::hash(core::rewind::Hasher& hs) const {
  hs.String(desc_->FullName);
  hs.U64(nodes_.size());
  for (size_t i = 0; i < nodes_.size(); i++) {
    hs.U32(nodes_[i].Index);
    hs.U32(nodes_[i].Gen);
    schema::HashFields(hs, *desc_, data_.at(i));
  }
}

void anyStore::grow(uint32_t slot) {
  // Sized like the scene's slot list, so one growth covers the nodes made since.
  const size_t want = std::max<size_t>(size_t(slot) + 1, scene_->flagBytes().size());
  sparse_.resize(want, -1);
}

anyStore::addStep anyStore::addFind(NodeHandle h) {
  // The node check must come first, because nodePending indexes the flag bytes without a bounds
  // check.
  if (!scene_->node(h) || nodePending(h)) return {addStep::None, 0};
  const int32_t v = at(h.Index);
  if (v >= 0) {
    if (nodes_[size_t(v)] == h) return {addStep::Live, uint32_t(v)};
  } else if (isTomb(v)) {
    // Undoes the tombstone encoding: position 0 is stored as -3 and position 4 as -7, and -(-7 +
    // 3) gives 4 again.
    const size_t p = size_t(-(v + 3));
    if (p < nodes_.size() && nodes_[p] == h) {
      // A component added back before the flush returns to its place, from zero.
      if (const int32_t d = deadAt_[p]; d >= 0) dead_[size_t(d)] = {};
      deadAt_[p] = -1;
      data_.zero(p);
      set(h.Index, int32_t(p));
      tombs_--;
      return {addStep::Revived, uint32_t(p)};
    }
  } else if (isPending(v)) {
    // Pending entry 0 is stored as kPendingBase, entry 1 as one less, and so on downwards.
    const size_t e = size_t(kPendingBase - v);
    if (pending_[e].node == h) return {addStep::Pending, uint32_t(e)};
  }
  return {addStep::New, 0};
}

void anyStore::addedPending(NodeHandle h, uint32_t chunk, uint32_t slot) {
  const size_t e = pending_.size();
  // The last entry allowed, 2^30 - 1, is stored as -(2^31 - 1), which still fits int32_t.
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
  // A tombstone is negative too, so a second removal ends here without another event or queue
  // entry.
  if (v < 0 || nodes_[size_t(v)] != h) return;
  set(h.Index, -(v + 3));
  // This back link lets a revival or dropNode blank the queued removal without a search. The
  // record itself is untouched until the flush, so pointers to it stay valid.
  deadAt_[size_t(v)] = int32_t(dead_.size());
  dead_.push_back(h);
  tombs_++;
  scene_->addPending(1);
  scene_->emit(EventKind::ComponentRemoved, h, type_, 0);
}

// The caller clears the removed node's sparse entry first; here just the moved node's entry is
// rewritten. Removing position 1 of 0 1 2 3 leaves 0 3 2, and if the moved entry is a tombstone
// its value becomes -4.
void anyStore::swapRemove(size_t i) {
  const size_t last = nodes_.size() - 1;
  if (i != last) {
    const NodeHandle m = nodes_[last];
    nodes_[i] = m;
    deadAt_[i] = deadAt_[last];
    set(m.Index, isTomb(at(m.Index)) ? -(int32_t(i) + 3) : int32_t(i));
  }
  if (i != last) data_.moveAssign(i, last);
  data_.shrink(last);
  nodes_.pop_back();
  deadAt_.pop_back();
}

// Unlike removeNode this changes the dense lists at once, so it must not run during an iteration
// of the store.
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
    // Blanks the queued removal, so the flush passes over it. A tombstone brought back by restore
    // has none queued.
    if (const int32_t d = deadAt_[p]; d >= 0) dead_[size_t(d)] = {};
    deadAt_[p] = -1;
    tombs_--;
  }
  set(h.Index, -1);
  swapRemove(p);
}

// Removals run before additions, so new entries land behind the survivors and the freed places are
// used again.
void anyStore::flush() {
  for (size_t d = 0; d < dead_.size(); d++) {
    const NodeHandle h = dead_[d];
    if (h.IsZero()) continue;  // revived or dropped meanwhile
    const int32_t v = at(h.Index);
    if (!isTomb(v)) continue;
    // The position is read afresh because an earlier swap may have moved this tombstone. With 1
    // and 3 removed from 0 1 2 3, the first swap puts 3 at position 1; removing it there brings 2
    // in, leaving 0 2.
    const size_t p = size_t(-(v + 3));
    set(h.Index, -1);
    deadAt_[p] = -1;
    tombs_--;
    swapRemove(p);
  }
  dead_.clear();
  // Room for every pending value at once: a scene loaded in one go moves all of its
  // components here in one flush, and growing by doubling would hold the old and the new
  // arrays, besides the pending chunks, at the peak.
  if (!pending_.empty()) {
    const size_t want = nodes_.size() + pending_.size();
    data_.reserve(want);
    if (want > nodes_.capacity()) {
      // vector::reserve need not grow geometrically, so the doubling is done here;
      // recordList::reserve does its own.
      const size_t grown = std::max(want, nodes_.capacity() * 2);
      nodes_.reserve(grown);
      deadAt_.reserve(grown);
    }
  }
  for (const pendingEntry& e : pending_) {
    if (e.node.IsZero()) continue;
    if (!scene_->IsAlive(e.node)) {
      set(e.node.Index, -1);  // discarded with its node, without an event
      continue;
    }
    set(e.node.Index, int32_t(nodes_.size()));
    nodes_.push_back(e.node);
    deadAt_.push_back(-1);
    // The moved-from record stays in its chunk and is destroyed by chunksReset below.
    data_.pushMoved(chunks_[e.chunk]->at(e.slot));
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
    // A dense entry whose sparse value is not its own position is a tombstone; with none in the
    // store the lookup is skipped.
    if (tombs_ != 0 && sparse_[h.Index] != int32_t(i)) continue;
    const uint8_t f = flags[h.Index];
    if (f & flagPendingDestroy) continue;
    if (!all && !(f & flagActive)) continue;
    out[n++] = h;
  }
  return int64_t(n);
}

// Node flags are not read here, so inactive nodes and those queued for destruction are included,
// unlike in collect.
void anyStore::appendNodes(std::vector<NodeHandle>& out) const {
  for (size_t i = 0; i < nodes_.size(); i++)
    if (sparse_[nodes_[i].Index] == int32_t(i)) out.push_back(nodes_[i]);
  for (const pendingEntry& e : pending_)
    if (!e.node.IsZero()) out.push_back(e.node);
}

// Returns at the first mismatch, so later ones may remain unreported.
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
    // A tombstone with -1 passes, because restore brings tombstones back without a queued removal.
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
