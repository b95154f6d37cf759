// The component store: every instance of one component type in one scene, a sparse set
// keyed by node slot, and the typed access functions Add, Get, Has and Remove.
//
// Rules of the store:
// 1. Lookups are O(1): the sparse index maps a node's slot to its entry, and every use
//    compares the full handle held in the entry. A sparse value v >= 0 is a live entry at
//    dense position v; -1 is none; -3 >= v > kPendingBase a tombstone of position
//    -(v + 3); v <= kPendingBase the pending addition kPendingBase - v.
// 2. Additions are deferred: a new component lives in a chunk of 64 records that never
//    grows, so its pointer stays valid until the next flush, and joins the dense lists at
//    the flush in the order the additions were made.
// 3. Removals are deferred: the entry stays as a tombstone, hidden from lookups and
//    iteration, until the flush swap-removes it; adding the component again before the
//    flush revives it in place with the zero value.
// 4. Between two flushes the dense lists never change length or order, so systems may
//    add and remove components while iterating. Nothing may flush the scene or restore a
//    keyframe from inside an iteration of the same store.
// 5. Every dense entry names a current node: the flush commits only alive nodes and the
//    destruction of a node drops its entries. So an entry whose node carries flagActive
//    is alive, and iteration reads only the node's flag byte.
// 6. The typed functions find T's store through T's component index, fixed when T was
//    registered: no hash lookup and no cast check per call, and no exception: a type that
//    was never registered as a component has no store, Get gives null and Add does
//    nothing.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "vorn/core/rewind/rewind.hpp"
#include "vorn/scene/fwd.hpp"
#include "vorn/scene/scene.hpp"

namespace vorn::scene {

// The type-erased face of one scene's store of one component type, with the bookkeeping
// that does not depend on the record type (compiled once, in store.cpp).
class anyStore {
 public:
  anyStore(Scene* s, const schema::TypeDescriptor* d);
  virtual ~anyStore();
  anyStore(const anyStore&) = delete;
  anyStore& operator=(const anyStore&) = delete;

  // The node's component, adding a zero one when it has none; null when the node is
  // stale or queued for destruction.
  virtual void* addRaw(NodeHandle h) = 0;
  virtual std::shared_ptr<core::rewind::Key> capture(std::shared_ptr<core::rewind::Key> prev) = 0;
  // Fills out from its start with the nodes of committed entries in dense order,
  // skipping nodes queued for destruction and, unless all, inactive ones.
  int64_t collect(std::span<NodeHandle> out, bool all) const;
  // Committed entries (tombstones included) plus pending additions.
  int64_t count() const { return int64_t(nodes_.size()) + pendingLive_; }
  const schema::TypeDescriptor* descriptor() const { return desc_; }
  // Forgets a node that the flush finalises, without events.
  void dropNode(NodeHandle h);
  // Applies tombstones and pending additions.
  void flush();
  bool hasNode(NodeHandle h) const {
    const int32_t v = at(h.Index);
    if (v >= 0) return nodes_[size_t(v)] == h && !nodePending(h);
    return isPending(v) && pending_[size_t(kPendingBase - v)].node == h && !nodePending(h);
  }
  virtual void hash(core::rewind::Hasher& hs) const = 0;
  // The node's component (committed or pending); null when it has none or is not alive.
  virtual void* pointer(NodeHandle h) = 0;
  void removeNode(NodeHandle h);
  // Puts a key back; no key (or one of another store type) empties the store.
  virtual void restore(const core::rewind::Key* key) = 0;
  schema::TypeID typeID() const { return type_; }

  // The dense node handles, parallel to the values; tombstones included until the flush.
  const std::vector<NodeHandle>& Nodes() const { return nodes_; }
  int64_t Len() const { return int64_t(nodes_.size()); }
  schema::TypeID Type() const { return type_; }

  // Appends the nodes of the live entries in dense order, then those of the pending
  // additions in the order they were made.
  void appendNodes(std::vector<NodeHandle>& out) const;

  // Checks the store's cross-references; "" when they hold.
  std::string validate() const;

 protected:
  friend class Scene;
  static constexpr int32_t kPendingBase = -(int32_t(1) << 30);
  static constexpr size_t chunkSize = 64;

  static bool isTomb(int32_t v) { return v <= -3 && v > kPendingBase; }
  static bool isPending(int32_t v) { return v <= kPendingBase; }
  int32_t at(uint32_t slot) const { return slot < sparse_.size() ? sparse_[slot] : -1; }
  void set(uint32_t slot, int32_t v) {
    if (slot >= sparse_.size()) grow(slot);
    sparse_[slot] = v;
  }
  void grow(uint32_t slot);
  bool nodePending(NodeHandle h) const { return scene_->flagBytes()[h.Index] & flagPendingDestroy; }

  // What the add step decided for the node.
  struct addStep {
    enum What : uint8_t { None, Live, Pending, Revived, New } what;
    uint32_t pos;  // dense position (Live, Revived) or pending entry (Pending)
  };
  // Finds or revives the node's entry; New when a pending addition must be made (the
  // caller appends the record, then calls addedPending).
  addStep addFind(NodeHandle h);
  void addedPending(NodeHandle h, uint32_t chunk, uint32_t slot);
  // Removes dense entry i, moving the last entry into its place.
  void swapRemove(size_t i);
  void emitAdded(NodeHandle h);
  // Captures and restores the record-independent lists.
  void captureLists(std::vector<NodeHandle>& nodes, std::vector<int32_t>& sparse) const;
  void restoreLists(const std::vector<NodeHandle>* nodes, const std::vector<int32_t>* sparse);
  void hashHeader(core::rewind::Hasher& hs) const;

  // The record-dependent steps.
  virtual void dataMoveLast(size_t i) = 0;  // position i takes the last value, the last is popped
  virtual void dataCommit(uint32_t chunk, uint32_t slot) = 0;  // appends a pending record
  virtual void dataZero(size_t i) = 0;
  virtual void chunksReset() = 0;

  struct pendingEntry {
    NodeHandle node;  // zero once removed: the record stays unreferenced until the flush
    uint32_t chunk;
    uint32_t slot;
  };

  Scene* scene_;
  const schema::TypeDescriptor* desc_;
  schema::TypeID type_;
  uint32_t bit_ = 63;  // the nodes' store-mask bit; set when the scene enters the store
  std::vector<int32_t> sparse_;
  std::vector<NodeHandle> nodes_;
  std::vector<int32_t> deadAt_;  // per dense position: its entry in dead_, -1 for none
  std::vector<pendingEntry> pending_;
  std::vector<NodeHandle> dead_;  // removals waiting for the flush; zero once revived or dropped
  int64_t pendingLive_ = 0;
  int64_t tombs_ = 0;  // tombstoned dense entries
};

// The keyframe of one store.
template <class T>
struct storeKey final : core::rewind::Key {
  std::vector<NodeHandle> nodes;
  std::vector<T> data;
  std::vector<int32_t> sparse;
  int64_t Size() const override {
    return int64_t(data.size() * sizeof(T) + nodes.size() * sizeof(NodeHandle) + sparse.size() * 4);
  }
};

namespace detail {
// The record-independent parts of keyframes and hashing.
void hashStoreEntries(core::rewind::Hasher& hs, const schema::TypeDescriptor* d, std::span<const NodeHandle> nodes,
                      const void* data, size_t stride);
// Whether values of the type are copied by CloneInto (not flat and one is given).
bool clonesDeep(const schema::TypeDescriptor* d);
void cloneInto(const schema::TypeDescriptor* d, void* dst, const void* src);
// A process-wide index for a component record type, assigned at its first registration.
uint32_t newComponentIndex();
// How many component indexes were given out so far.
uint32_t componentIndexCount();
template <class T>
inline std::atomic<uint32_t> componentIndex{0};
}  // namespace detail

template <class T>
class ComponentStore final : public anyStore {
 public:
  ComponentStore(Scene* s, const schema::TypeDescriptor* d) : anyStore(s, d) {
    data_.reserve(chunkSize);
    chunks_.emplace_back().reserve(chunkSize);
  }

  // Visits the live entries of active nodes in dense order. Entries added during the walk
  // are not visited; one removed before the walk reaches it is skipped.
  template <class Fn>
  void Each(Fn&& fn) {
    // The dense lists keep their storage until the next flush (rule 4).
    const size_t n = data_.size();
    T* const data = data_.data();
    const NodeHandle* const nodes = nodes_.data();
    const std::vector<uint8_t>& flags = scene_->flagBytes();
    size_t i = 0;
    while (i < n) {
      // Without tombstones and with every node active nothing is skipped: the common
      // frame runs a loop that reads neither a node nor a flag, only the two counts after
      // each callback, which may change them (then the rest is walked with checks).
      if (tombs_ == 0 && scene_->allActive()) {
        do fn(nodes[i], data + i);
        while (++i < n && tombs_ == 0 && scene_->allActive());
        continue;
      }
      const NodeHandle h = nodes[i];
      if ((tombs_ == 0 || sparse_[h.Index] == int32_t(i)) && (flags[h.Index] & flagActive)) fn(h, data + i);
      i++;
    }
  }
  // Visits every live entry in dense order, whatever the node's state.
  template <class Fn>
  void EachAll(Fn&& fn) {
    const size_t n = data_.size();
    for (size_t i = 0; i < n; i++) {
      const NodeHandle h = nodes_[i];
      if (tombs_ != 0 && sparse_[h.Index] != int32_t(i)) continue;
      fn(h, &data_[i]);
    }
  }
  // The dense values themselves, parallel to Nodes; tombstones included until the flush.
  std::vector<T>& Data() { return data_; }

  // The node's component, committed or pending; null when the node is not alive or has
  // none.
  T* get(NodeHandle h) {
    const int32_t v = at(h.Index);
    if (v >= 0) return nodes_[size_t(v)] == h && !nodePending(h) ? &data_[size_t(v)] : nullptr;
    if (!isPending(v)) return nullptr;
    const pendingEntry& p = pending_[size_t(kPendingBase - v)];
    return p.node == h && !nodePending(h) ? &chunks_[p.chunk][p.slot] : nullptr;
  }
  // The node's component, a zero one added (pending) when it has none; null when the
  // node is stale or queued for destruction.
  T* add(NodeHandle h) {
    const addStep st = addFind(h);
    switch (st.what) {
      case addStep::None:
        return nullptr;
      case addStep::Live:
        return &data_[st.pos];
      case addStep::Revived:
        emitAdded(h);
        return &data_[st.pos];
      case addStep::Pending: {
        const pendingEntry& p = pending_[st.pos];
        return &chunks_[p.chunk][p.slot];
      }
      case addStep::New:
        break;
    }
    if (chunks_.back().size() == chunkSize) chunks_.emplace_back().reserve(chunkSize);
    std::vector<T>& c = chunks_.back();
    c.emplace_back();
    addedPending(h, uint32_t(chunks_.size() - 1), uint32_t(c.size() - 1));
    return &c.back();
  }

  void* addRaw(NodeHandle h) override { return add(h); }
  void* pointer(NodeHandle h) override { return get(h); }

  std::shared_ptr<core::rewind::Key> capture(std::shared_ptr<core::rewind::Key> prev) override {
    std::shared_ptr<storeKey<T>> k = std::dynamic_pointer_cast<storeKey<T>>(std::move(prev));
    if (!k) k = std::make_shared<storeKey<T>>();
    captureLists(k->nodes, k->sparse);
    cloneData(k->data, data_);
    return k;
  }
  void restore(const core::rewind::Key* key) override {
    const auto* k = dynamic_cast<const storeKey<T>*>(key);
    chunksReset();
    if (k) {
      restoreLists(&k->nodes, &k->sparse);
      cloneData(data_, k->data);
    } else {
      restoreLists(nullptr, nullptr);
      for (T& v : data_) v = T{};
      data_.clear();
    }
  }
  void hash(core::rewind::Hasher& hs) const override {
    hashHeader(hs);
    detail::hashStoreEntries(hs, desc_, nodes_, data_.data(), sizeof(T));
  }

 private:
  void dataMoveLast(size_t i) override {
    const size_t last = data_.size() - 1;
    if (i != last) data_[i] = std::move(data_[last]);
    data_[last] = T{};  // holds no references
    data_.pop_back();
  }
  void dataCommit(uint32_t chunk, uint32_t slot) override { data_.push_back(std::move(chunks_[chunk][slot])); }
  void dataZero(size_t i) override { data_[i] = T{}; }
  void chunksReset() override {
    chunks_.resize(1);
    chunks_.front().clear();
  }

  // Copies src into dst reusing dst's room: plain copy assignment, or the type's
  // CloneInto when it is not flat and has one.
  void cloneData(std::vector<T>& dst, const std::vector<T>& src) const {
    for (size_t i = src.size(); i < dst.size(); i++) dst[i] = T{};
    if (!detail::clonesDeep(desc_)) {
      dst.assign(src.begin(), src.end());
      return;
    }
    dst.resize(src.size());
    for (size_t i = 0; i < src.size(); i++) detail::cloneInto(desc_, &dst[i], &src[i]);
  }

  std::vector<T> data_;
  std::vector<std::vector<T>> chunks_;  // each with room for exactly chunkSize records
};

// The scene's store of T, made on first use; null when T was never registered as a
// scene component.
template <class T>
ComponentStore<T>* storeOf(Scene& s) {
  const uint32_t i = detail::componentIndex<T>.load(std::memory_order_relaxed);
  if (anyStore* a = s.storeAt(i)) return static_cast<ComponentStore<T>*>(a);
  return static_cast<ComponentStore<T>*>(s.makeStoreAt(i));
}

// Typed component access; each makes T's store on first use.
template <class T>
T* Add(Scene& s, NodeHandle h) {
  ComponentStore<T>* st = storeOf<T>(s);
  return st ? st->add(h) : nullptr;
}
template <class T>
T* Get(Scene& s, NodeHandle h) {
  ComponentStore<T>* st = storeOf<T>(s);
  return st ? st->get(h) : nullptr;
}
template <class T>
bool Has(Scene& s, NodeHandle h) {
  return Get<T>(s, h) != nullptr;
}
template <class T>
void Remove(Scene& s, NodeHandle h) {
  if (ComponentStore<T>* st = storeOf<T>(s)) st->removeNode(h);
}

}  // namespace vorn::scene
