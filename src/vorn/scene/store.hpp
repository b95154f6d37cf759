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
// 7. The store itself is type-erased: records are bytes of the type's size, made, moved,
//    copied and destroyed through the type's recordOps (plain byte copies for trivially
//    copyable types). ComponentStore<T> is a thin typed face with no state of its own, so
//    a component type costs its compiler little more than its ops.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <span>
#include <type_traits>
#include <utility>
#include <vector>

#include "vorn/core/rewind/rewind.hpp"
#include "vorn/scene/fwd.hpp"
#include "vorn/scene/scene.hpp"

namespace vorn::scene {

// How a store makes, moves, copies and destroys the records of one type. A trivially
// copyable type is moved and copied as bytes and made from a copy of `proto` (its T{});
// other types go through the functions, each over n records where it takes a count.
struct recordOps {
  size_t size = 0;
  size_t align = 0;
  const void* proto = nullptr;  // a T{} when trivial, else null
  void (*make)(void* p, size_t n) = nullptr;                   // T{} at raw p
  void (*destroy)(void* p, size_t n) = nullptr;
  void (*moveMake)(void* dst, void* src, size_t n) = nullptr;  // move-constructs at raw dst
  void (*moveAssign)(void* dst, void* src) = nullptr;
  void (*copyAssign)(void* dst, const void* src) = nullptr;
};

namespace detail {
template <class T>
inline const T recordProto{};

template <class T>
constexpr recordOps makeRecordOps() {
  if constexpr (std::is_trivially_copyable_v<T>) {
    return {sizeof(T), alignof(T), &recordProto<T>};
  } else {
    return {sizeof(T),
            alignof(T),
            nullptr,
            [](void* p, size_t n) {
              for (size_t i = 0; i < n; i++) ::new (static_cast<T*>(p) + i) T{};
            },
            [](void* p, size_t n) { std::destroy_n(static_cast<T*>(p), n); },
            [](void* dst, void* src, size_t n) {
              for (size_t i = 0; i < n; i++) ::new (static_cast<T*>(dst) + i) T(std::move(static_cast<T*>(src)[i]));
            },
            [](void* dst, void* src) { *static_cast<T*>(dst) = std::move(*static_cast<T*>(src)); },
            [](void* dst, const void* src) { *static_cast<T*>(dst) = *static_cast<const T*>(src); }};
  }
}
template <class T>
inline constexpr recordOps recordOpsOf = makeRecordOps<T>();
}  // namespace detail

// A run of records of one type in raw storage: made, grown and destroyed through the
// type's ops. Growing moves the records; nothing else does.
class recordList {
 public:
  explicit recordList(const recordOps* ops) : ops_(ops) {}
  ~recordList();
  recordList(const recordList&) = delete;
  recordList& operator=(const recordList&) = delete;

  std::byte* data() const { return data_; }
  size_t size() const { return n_; }
  std::byte* at(size_t i) const { return data_ + i * ops_->size; }
  void reserve(size_t n);
  // Appends a T{} and returns it.
  void* emplace();
  // Appends a record moved from src (which stays a valid, moved-from record).
  void pushMoved(void* src);
  // Destroys the last records down to n.
  void shrink(size_t n);
  // Makes this a copy of src's n records: deep clones through the descriptor when clone
  // is set, else copy assignment (or bytes).
  void copyFrom(const std::byte* src, size_t n, void (*clone)(const schema::TypeDescriptor*, void*, const void*),
                const schema::TypeDescriptor* d);
  // Record i takes the value of record j (moved).
  void moveAssign(size_t i, size_t j);
  // Record i becomes T{}.
  void zero(size_t i);
  const recordOps* ops() const { return ops_; }

 private:
  void make(std::byte* p, size_t n);
  const recordOps* ops_;
  std::byte* data_ = nullptr;
  size_t n_ = 0, cap_ = 0;
};

// One scene's store of one component type, with every step compiled once (store.cpp).
class anyStore {
 public:
  anyStore(Scene* s, const schema::TypeDescriptor* d, const recordOps* ops);
  virtual ~anyStore();
  anyStore(const anyStore&) = delete;
  anyStore& operator=(const anyStore&) = delete;

  // The node's component, adding a zero one when it has none; null when the node is
  // stale or queued for destruction.
  void* addRaw(NodeHandle h);
  std::shared_ptr<core::rewind::Key> capture(std::shared_ptr<core::rewind::Key> prev);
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
  void hash(core::rewind::Hasher& hs) const;
  // The node's component (committed or pending); null when it has none or is not alive.
  void* pointer(NodeHandle h) const {
    const int32_t v = at(h.Index);
    if (v >= 0) return nodes_[size_t(v)] == h && !nodePending(h) ? data_.at(size_t(v)) : nullptr;
    if (!isPending(v)) return nullptr;
    const pendingEntry& p = pending_[size_t(kPendingBase - v)];
    return p.node == h && !nodePending(h) ? chunks_[p.chunk]->at(p.slot) : nullptr;
  }
  void removeNode(NodeHandle h);
  // Puts a key back; no key (or one of another store type) empties the store.
  void restore(const core::rewind::Key* key);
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
  // Finds or revives the node's entry; New when a pending addition must be made.
  addStep addFind(NodeHandle h);
  void addedPending(NodeHandle h, uint32_t chunk, uint32_t slot);
  // Removes dense entry i, moving the last entry into its place.
  void swapRemove(size_t i);
  void emitAdded(NodeHandle h);
  void chunksReset();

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
  recordList data_;    // the dense values, parallel to nodes_
  // Pending additions, each list with room for exactly chunkSize records, so that a
  // pending record never moves before the flush.
  std::vector<std::unique_ptr<recordList>> chunks_;
};

namespace detail {
// A process-wide index for a component record type, assigned at its first registration.
uint32_t newComponentIndex();
// How many component indexes were given out so far.
uint32_t componentIndexCount();
template <class T>
inline std::atomic<uint32_t> componentIndex{0};
}  // namespace detail

// The typed face of a store: no state of its own, only the inline typed walks and access.
template <class T>
class ComponentStore final : public anyStore {
 public:
  ComponentStore(Scene* s, const schema::TypeDescriptor* d) : anyStore(s, d, &detail::recordOpsOf<T>) {}

  // Visits the live entries of active nodes in dense order. Entries added during the walk
  // are not visited; one removed before the walk reaches it is skipped.
  template <class Fn>
  void Each(Fn&& fn) {
    // The dense lists keep their storage until the next flush (rule 4).
    const size_t n = data_.size();
    T* const data = typed(data_.data());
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
    T* const data = typed(data_.data());
    for (size_t i = 0; i < n; i++) {
      const NodeHandle h = nodes_[i];
      if (tombs_ != 0 && sparse_[h.Index] != int32_t(i)) continue;
      fn(h, data + i);
    }
  }
  // The dense values themselves, parallel to Nodes; tombstones included until the flush.
  std::span<T> Data() { return {typed(data_.data()), data_.size()}; }

  // The node's component, committed or pending; null when the node is not alive or has
  // none.
  T* get(NodeHandle h) { return static_cast<T*>(pointer(h)); }
  // The node's component, a zero one added (pending) when it has none; null when the
  // node is stale or queued for destruction.
  T* add(NodeHandle h) { return static_cast<T*>(addRaw(h)); }

 private:
  static T* typed(std::byte* p) { return reinterpret_cast<T*>(p); }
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
