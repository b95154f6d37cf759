// The scene's spine: node creation, queued destruction and reparenting, the flush and the
// depth-first order.
#include "vorn/scene/scene.hpp"

#include <algorithm>

#include "vorn/core/check/check.hpp"
#include "vorn/core/pages/pages.hpp"
#include "vorn/core/strs/interner.hpp"
#include "vorn/scene/internal.hpp"
#include "vorn/scene/store.hpp"
#include "vorn/scene/types.hpp"
#include "vorn/schema/registry.hpp"

namespace vorn::scene {

namespace errs = core::errs;
namespace mathx = core::mathx;

std::unique_ptr<Scene> New(std::shared_ptr<scene::Types> types, asset::Resolver* resolver, int64_t capacity,
                           scene::Space space) {
  return std::unique_ptr<Scene>(new Scene(std::move(types), resolver, capacity, space));
}

// Sizes the containers and makes the root. A capacity of zero or less means 1024; it is a
// reservation for the per-slot arrays, which coverSlot grows further. Without a type table the
// registry is null and no store can be made.
Scene::Scene(std::shared_ptr<scene::Types> t, asset::Resolver* resolver, int64_t capacity, scene::Space space)
    : types_(std::move(t)),
      registry_(types_ ? types_->Schema() : nullptr),
      resolver_(resolver),
      nodes_(capacity <= 0 ? 1024 : size_t(capacity)),
      interner_(std::make_unique<core::strs::Interner>()),
      maps_(std::make_unique<sceneMaps>()),
      defaultSpace_(space) {
  const size_t cap = capacity <= 0 ? 1024 : size_t(capacity);
  xf_.reserve(cap);
  // Must come after the reserve, as the advice applies to the buffer allocated there and would be
  // lost with a later reallocation.
  core::pages::AdviseHuge(xf_.data(), xf_.capacity() * sizeof(nodeXform));  // written slot after slot
  flags_.reserve(cap);
  maps_->byID.reserve(cap, idKeys{&nodes_});
  maps_->byName.reserve(cap, nameKeys{&nodes_});
  // A capacity given is about the nodes to come, and siblings' names differ: room for as
  // many names spares the interner's growth steps, which overshoot by up to half.
  if (capacity > 0) interner_->Reserve(cap + 1);
  ops_.reserve(64);
  preOrder_.reserve(cap);
  orderParent_.reserve(cap);
  scratch_.reserve(64);
  walk_.reserve(64);
  three_.reserve(16);
  // One entry more than there are component indexes, because index 0 means that a type has none
  // yet. Types registered later are covered by enterStore.
  byIndex_.resize(detail::componentIndexCount() + 1);

  // The root does not go through create: it has no parent, emits no event and gets no entry in the
  // name index, which validate checks.
  auto [h, rec] = nodes_.Alloc();
  coverSlot(h.Index);
  rec->id = core::ids::NewNodeID();
  rec->name = interner_->Intern("root");
  xf_[h.Index] = nodeXform{world2::From(mathx::Mat3Identity()), Identity2D};
  // Active from the start, so inactive_ stays at zero. flagLayers must go together with the mask
  // entered on the next line; validate reports one without the other.
  flags_[h.Index] = flagAttached | flagEnabled | flagActive | flagWorldDirty | flagLayers;
  maps_->layers.set(h.Index, ~uint64_t(0));
  root_ = h;
  maps_->byID.set(h.Index, idKeys{&nodes_});
  orderDirty_ = true;
}

// Defined here because destroying the unique_ptr members needs their complete types, which this
// source includes.
Scene::~Scene() = default;

bool Scene::storeHas(anyStore* s, NodeHandle h) { return s->hasNode(h); }
schema::TypeID Scene::storeType(anyStore* s) { return s->typeID(); }

// Keeps the per-slot arrays long enough for a slot; slot 1024 grows them to 1025. A reused slot
// returns at once with its old content, so create writes the transform and flags itself and
// finalizeDestroy clears the rest. An empty side table is not in use yet and stays empty.
void Scene::coverSlot(uint32_t slot) {
  if (slot < xf_.size()) return;
  xf_.resize(size_t(slot) + 1);
  flags_.resize(size_t(slot) + 1);
  if (!rec3_.empty()) rec3_.resize(size_t(slot) + 1);
  if (!presAt_.empty()) presAt_.resize(size_t(slot) + 1);
  if (!rslot_.empty()) rslot_.resize(size_t(slot) + 1);
}

// The side tables are made at the arena's length on their first write, then grow with it.
void Scene::setRec3(uint32_t slot, int32_t rec) {
  // Entries are stored as record number plus one, so the zeros of a new table read as "no record".
  // Passing -1 therefore clears the entry, and clearing in a table that was never made needs no
  // work.
  if (rec3_.empty()) {
    if (rec < 0) return;
    rec3_.reserve(xf_.capacity());
    rec3_.resize(xf_.size());
  }
  rec3_[slot] = rec + 1;
}

void Scene::setPres(uint32_t slot, int32_t entry) {
  // Unlike setRec3, the caller passes the number already counted from one, with 0 for none;
  // validate reads the entry at pres_[n - 1].
  if (presAt_.empty()) {
    if (entry == 0) return;
    presAt_.reserve(xf_.capacity());
    presAt_.resize(xf_.size());
  }
  presAt_[slot] = entry;
}

void Scene::emit(EventKind k, NodeHandle h, schema::TypeID type, schema::FieldID field) {
  // The tag bookkeeping runs before the dispatch, so subscribers find it up to date.
  // HierarchyChanged passes a zero handle and is sent with a zero ID.
  if (tags_) tagHook(*tags_, k, h, type);
  const nodeData* r = nodes_.Get(h);
  events_.dispatch(Event{k, h, r ? r->id : core::ids::NodeID{}, type, field});
}

// ---- creation -------------------------------------------------------------------------

scene::Space Scene::inherit(NodeHandle parent) const {
  // Children of the root take the scene's default space, whatever the root's own flags say; deeper
  // nodes take their parent's. A parent that is not alive falls back to 2D.
  if (parent == root_) return defaultSpace_;
  return nodes_.Valid(parent) ? spaceAt(parent.Index) : scene::Space::TwoD;
}

NodeHandle Scene::Create(NodeHandle parent, std::string_view name) { return CreateWithID(parent, name, {}); }

// A zero parent means the root, a dead one gives a zero handle. The space is inherited, so the
// AllowsSpace check of CreateIn is not made.
NodeHandle Scene::CreateWithID(NodeHandle parent, std::string_view name, core::ids::NodeID id) {
  if (parent.IsZero()) parent = root_;
  if (!node(parent)) return {};
  return create(parent, name, id, inherit(parent));
}

// Like CreateWithID, but with a chosen space that the parent may refuse, and with the reason for a
// failure in the result.
errs::Result<NodeHandle> Scene::CreateIn(NodeHandle parent, std::string_view name, core::ids::NodeID id,
                                         scene::Space space) {
  if (parent.IsZero()) parent = root_;
  if (!node(parent)) return std::unexpected(errs::New("scene.dead_node", "parent is not alive", errs::F("node", name)));
  if (!AllowsSpace(parent, space)) return std::unexpected(spaceError(name, parent));
  return create(parent, name, id, space);
}

// Create2D and Create3D drop the error of CreateIn: a dead or unsuitable parent shows as a zero
// handle.
NodeHandle Scene::Create2D(NodeHandle parent, std::string_view name) {
  auto h = CreateIn(parent, name, {}, scene::Space::TwoD);
  return h ? *h : NodeHandle{};
}

NodeHandle Scene::Create3D(NodeHandle parent, std::string_view name) {
  auto h = CreateIn(parent, name, {}, scene::Space::ThreeD);
  return h ? *h : NodeHandle{};
}

NodeHandle Scene::create(NodeHandle parent, std::string_view name, core::ids::NodeID id, scene::Space space) {
  if (id.IsZero()) id = core::ids::NewNodeID();
  // An ID already in the scene returns its node as it is: parent, name and space are ignored and
  // no event is sent. Callers that need a new node must pass a new ID.
  if (const uint32_t had = maps_->byID.find(id, idKeys{&nodes_}); had != slotIndex<idKeys>::kNone)
    return nodes_.At(had);
  auto [h, rec] = nodes_.Alloc();
  coverSlot(h.Index);
  rec->id = id;
  xf_[h.Index] = nodeXform{world2::From(mathx::Mat3Identity()), Identity2D};
  flags_[h.Index] = flagAttached | flagEnabled | flagWorldDirty | (space == scene::Space::ThreeD ? flag3D : 0);
  // inactive_ counts the live nodes without flagActive, and the flags above leave it out. Setting
  // one without the other breaks the count that validate compares.
  inactive_++;  // until a transform pass visits it
  passStale_ = true;
  if (space == scene::Space::ThreeD) {
    setRec3(h.Index, alloc3(h, Identity3D));
  }
  dropFrozen();
  // The index takes only the slot and reads the key from the node's record, so rec->id must be set
  // before this call.
  maps_->byID.set(h.Index, idKeys{&nodes_});
  // Attached before it is named, because a name entry belongs to a parent.
  attach(h, parent, -1);
  SetName(h, name);
  orderDirty_ = true;
  structureRev_++;
  revision_++;
  // Sent last, when the node is linked, named and indexed, so that subscribers can look it up or
  // add children.
  emit(EventKind::NodeCreated, h, 0, 0);
  return h;
}

// Links h into the parent's child list; h must already be detached, as its old neighbours are not
// touched. Links are slot numbers plus one, with 0 for none. Index 0 puts it first, a negative
// index or one at or past childCount puts it last. The name index is left to the caller.
void Scene::attach(NodeHandle h, NodeHandle parent, int64_t index) {
  nodeData* n = nodes_.Get(h);
  nodeData* p = nodes_.Get(parent);
  const uint32_t self = linkTo(h);
  n->parent = linkTo(parent);
  n->nextSib = n->prevSib = 0;
  if (p->firstChild == 0) {
    p->firstChild = p->lastChild = self;
  } else if (index == 0) {
    nodes_.Get(linked(p->firstChild))->prevSib = self;
    n->nextSib = p->firstChild;
    p->firstChild = self;
  } else if (index < 0 || index >= p->childCount) {
    nodes_.Get(linked(p->lastChild))->nextSib = self;
    n->prevSib = p->lastChild;
    p->lastChild = self;
  } else {
    // Stops at the child before the wanted place. With children A, B, C and index 2 the loop steps
    // once to B, and h goes between B and C. Since index is below childCount here, that child has
    // a next sibling, which the links below rely on.
    NodeHandle at = linked(p->firstChild);
    for (int64_t i = 1; i < index; i++) at = linked(nodes_.Get(at)->nextSib);
    nodeData* a = nodes_.Get(at);
    n->prevSib = linkTo(at);
    n->nextSib = a->nextSib;
    nodes_.Get(linked(a->nextSib))->prevSib = self;
    a->nextSib = self;
  }
  p->childCount++;
}

// Takes h out of its parent's list. A missing neighbour means h was at that end, so the parent's
// first or last link moves instead. The root and unlinked nodes return unchanged.
void Scene::detach(NodeHandle h) {
  nodeData* n = nodes_.Get(h);
  if (!n) return;
  const NodeHandle parent = linked(n->parent);
  nodeData* p = nodes_.Get(parent);
  if (!p) return;
  if (nodeData* prev = nodes_.Get(linked(n->prevSib))) {
    prev->nextSib = n->nextSib;
  } else {
    p->firstChild = n->nextSib;
  }
  if (nodeData* next = nodes_.Get(linked(n->nextSib))) {
    next->prevSib = n->prevSib;
  } else {
    p->lastChild = n->prevSib;
  }
  p->childCount--;
  // Done while the parent is still known. attach does not enter the name again, so a move must
  // call setNameEntry afterwards.
  dropNameEntry(parent, n->name, h);
  n->parent = n->nextSib = n->prevSib = 0;
}

// ---- destruction and moves ------------------------------------------------------------

void Scene::Destroy(NodeHandle h) {
  // Marks the subtree now and leaves the freeing to Flush, so handles and components remain
  // reachable until then. The root, dead nodes and nodes already marked are ignored.
  const nodeData* n = node(h);
  if (!n || (flags_[h.Index] & flagPendingDestroy) || h == root_) return;
  markDestroy(h);
  ops_.push_back({opKind::Destroy, h, {}, 0});
  pendingOps_++;
  orderDirty_ = true;
  structureRev_++;
  revision_++;
}

void Scene::markDestroy(NodeHandle top) {
  // Parents before children; the children are read after the parent's event, as a
  // subscriber may have changed them.
  const size_t base = walk_.size();
  // walk_ is shared, and a subscriber may destroy another node from within the event. The nested
  // walk works above its own base and leaves the entries below it alone.
  walk_.push_back(top);
  while (walk_.size() > base) {
    const NodeHandle h = walk_.back();
    walk_.pop_back();
    // A node marked earlier, by its own Destroy or by a subscriber, has had its event and its
    // subtree was walked then.
    if (!node(h) || (flags_[h.Index] & flagPendingDestroy)) continue;
    // The count rises for nodes that were active until now; inactive ones are already in it.
    if (flags_[h.Index] & flagActive) inactive_++;
    flags_[h.Index] = uint8_t((flags_[h.Index] | flagPendingDestroy) & ~flagActive);
    passStale_ = true;
    emit(EventKind::NodeDestroyed, h, 0, 0);
    const nodeData* n = node(h);
    if (!n) continue;
    const size_t at = walk_.size();
    // Children are pushed in sibling order and then reversed on the stack, so the first one is
    // popped first: A, B, C are stored as C, B, A.
    for (NodeHandle c = linked(n->firstChild); !c.IsZero(); c = linked(nodes_.Get(c)->nextSib)) walk_.push_back(c);
    std::reverse(walk_.begin() + std::ptrdiff_t(at), walk_.end());
  }
}

// Walks from the new parent up to the root, so the cost is the depth. h itself as the parent
// counts as a cycle too.
bool Scene::closesCycle(NodeHandle h, NodeHandle parent) const {
  for (NodeHandle p = parent; nodes_.Valid(p); p = linked(nodes_.Get(p)->parent))
    if (p == h) return true;
  return false;
}

// Checks against the present tree and queues; the links change in Flush. Success here is no
// promise, as earlier moves in the queue may make Flush refuse this one and report it in
// flushErrors_.
errs::Status Scene::Reparent(NodeHandle h, NodeHandle parent, int64_t index) {
  if (h == root_) return std::unexpected(errs::New("scene.bad_reparent", "the root node cannot be reparented"));
  if (!node(h)) return std::unexpected(errs::New("scene.dead_node", "node is not alive"));
  if (parent.IsZero()) parent = root_;
  if (!node(parent)) return std::unexpected(errs::New("scene.dead_node", "new parent is not alive"));
  if ((flags_[h.Index] & flag3D) && !AllowsSpace(parent, scene::Space::ThreeD))
    return std::unexpected(spaceError(Name(h), parent));
  if (closesCycle(h, parent))
    return std::unexpected(errs::New("scene.bad_reparent", "reparenting would create a cycle",
                                     errs::F("node", Name(h)), errs::F("parent", Name(parent))));
  ops_.push_back({opKind::Reparent, h, parent, index});
  pendingOps_++;
  orderDirty_ = true;
  revision_++;
  return {};
}

void Scene::appendSubtree(NodeHandle top) {
  // Descendants before their ancestors, children in sibling order: the walk gives each
  // node before its children, last child first; reversed it is the wanted order.
  if (!nodes_.Valid(top)) return;
  const size_t base = walk_.size();
  const size_t start = scratch_.size();
  walk_.push_back(top);
  while (walk_.size() > base) {
    const NodeHandle h = walk_.back();
    walk_.pop_back();
    scratch_.push_back(h);
    for (NodeHandle c = linked(nodes_.Get(h)->firstChild); !c.IsZero(); c = linked(nodes_.Get(c)->nextSib))
      walk_.push_back(c);
  }
  // For T with children A and B, and A1 below A, the walk gives T, B, A, A1; reversed it is A1, A,
  // B, T. Entries before start belong to the caller and keep their order.
  std::reverse(scratch_.begin() + std::ptrdiff_t(start), scratch_.end());
}

// Frees one node and all the scene keeps about it. Children must be gone already, which the order
// of appendSubtree ensures, since their links are not repaired here.
void Scene::finalizeDestroy(NodeHandle h) {
  nodeData* n = nodes_.Get(h);
  if (!n) return;
  passStale_ = true;
  if (presOf(h.Index) > 0) DropPresentationLocal(h);
  // Bits 0 to 30 each stand for the store at that place in storeList_; bit 31 is shared by the
  // stores from place 31 on. The copy keeps the loops independent of changes to the node during
  // the drops.
  const uint32_t mask = n->stores;
  // Visits the set bits from the lowest up, as m & (m - 1) clears the lowest one. A mask of binary
  // 101 drops the node from stores 0 and 2.
  for (uint32_t m = mask & ~(uint32_t(1) << 31); m != 0; m &= m - 1) {
    const size_t bit = size_t(__builtin_ctz(m));
    if (bit < storeList_.size()) storeList_[bit]->dropNode(h);
  }
  // The shared bit does not tell which store holds the node, so each of them is asked.
  if (mask >> 31)
    for (size_t i = 31; i < storeList_.size(); i++) storeList_[i]->dropNode(h);
  detach(h);
  n = nodes_.Get(h);
  dropFrozen();
  // The ID is read from the record, so this must precede Free. The slot comparison keeps an entry
  // that belongs to another node.
  if (maps_->byID.find(n->id, idKeys{&nodes_}) == h.Index) maps_->byID.erase(n->id, idKeys{&nodes_});
  // The 3D record goes back to the free list with its owner cleared, and the side table entry is
  // reset so that a reused slot does not start with it.
  if (const int32_t r = rec3(h.Index); r >= 0) {
    three_[size_t(r)] = node3{};
    free3_.push_back(r);
    setRec3(h.Index, -1);
  }
  // Nodes queued by Destroy lost flagActive in markDestroy and were counted there; this takes them
  // out of the count again.
  if (!(flags_[h.Index] & flagActive)) inactive_--;
  if (flags_[h.Index] & flagLayers) maps_->layers.erase(h.Index);
  flags_[h.Index] = 0;
  xf_[h.Index] = nodeXform{};
  if (!rslot_.empty()) rslot_[h.Index] = 0;
  // Last, because the steps above reach the record through the handle, which becomes stale here.
  nodes_.Free(h);
}

namespace {
// Clears a flag on every way out of a scope.
struct sceneFlagGuard {
  bool& flag;
  explicit sceneFlagGuard(bool& f) : flag(f) { flag = true; }
  ~sceneFlagGuard() { flag = false; }
  sceneFlagGuard(const sceneFlagGuard&) = delete;
  sceneFlagGuard& operator=(const sceneFlagGuard&) = delete;
};
}  // namespace

// Applies the queue in a fixed order: moves, then the stores, then destructions, and finally the
// depth-first order. A call from a subscriber while the queue is being applied returns without
// doing anything.
void Scene::Flush() {
  if (flushing_) return;
  // Cleared before the early return, so the list speaks of the latest call even when there was
  // nothing to apply.
  flushErrors_.clear();
  if (pendingOps_ == 0 && !orderDirty_) return;
  {
    sceneFlagGuard busy(flushing_);
    // Operations queued by subscribers during this flush wait for the next one.
    const size_t n = ops_.size();
    size_t moves = 0;
    for (size_t i = 0; i < n; i++) moves += ops_[i].kind == opKind::Reparent;

    for (size_t i = 0; i < n; i++) {
      // Copied, because subscribers may queue operations during emit and the growing vector would
      // invalidate a reference.
      const structuralOp op = ops_[i];
      if (op.kind != opKind::Reparent) continue;
      // The node or the parent may have died since the call; such a move is dropped without an
      // error.
      if (!node(op.node) || (flags_[op.node.Index] & flagPendingDestroy) || !nodes_.Valid(op.parent)) continue;
      // Each move was checked against the tree of its call; moves applied before it may
      // have made it close a cycle, which would cut both nodes off the root.
      if (moves > 1 && closesCycle(op.node, op.parent)) {
        flushErrors_.push_back(errs::New("scene.bad_reparent", "reparenting would create a cycle",
                                         errs::F("node", Name(op.node)), errs::F("parent", Name(op.parent))));
        continue;
      }
      detach(op.node);
      attach(op.node, op.parent, op.index);
      const core::strs::StringID name = nodes_.Get(op.node)->name;
      // detach removed the entry under the old parent; a name of 0 has none to restore.
      if (name != 0) setNameEntry(op.parent, name, op.node);
      flags_[op.node.Index] &= uint8_t(~flagWorldDirty);
      markWorldDirty(op.node);
      emit(EventKind::NodeReparented, op.node, 0, 0);
    }

    // Runs after the moves and while the nodes to be destroyed still have their slots.
    for (anyStore* s : storeList_) s->flush();

    bool freed = false;
    for (size_t i = 0; i < n; i++) {
      const structuralOp op = ops_[i];
      if (op.kind != opKind::Destroy) continue;
      // An operation whose subtree went with an earlier one yields an empty list, and so frees
      // nothing twice.
      scratch_.clear();
      appendSubtree(op.node);
      for (NodeHandle d : scratch_) finalizeDestroy(d);
      freed = freed || !scratch_.empty();
    }
    if (freed) maps_->nameHints.clear();  // their parents may be gone

    if (n > 0) {
      structureRev_++;
      // A reader of the order since the queueing (a transform pass) may have rebuilt it
      // with the old tree; the applied queue changes it again.
      orderDirty_ = true;
    }
    // Removes just the operations handled here. Those that subscribers added behind them move to
    // the front and are counted as pending for the next call.
    ops_.erase(ops_.begin(), ops_.begin() + std::ptrdiff_t(n));
    pendingOps_ = int64_t(ops_.size());
  }
  // The guard's scope has ended, so a subscriber to HierarchyChanged may call Flush again to apply
  // what it queued.
  if (orderDirty_) {
    rebuildOrder();
    emit(EventKind::HierarchyChanged, {}, 0, 0);
  }
  // The tree, the indexes and every store (checked builds only).
  VORN_VALIDATE(validate());
}

void Scene::rebuildOrder() {
  passStale_ = true;
  // Follows the child and sibling links, so a root with many children needs no stack
  // as long as the walk's.
  preOrder_.clear();
  orderParent_.clear();
  NodeHandle h = root_;
  while (const nodeData* n = node(h)) {
    preOrder_.push_back(h);
    // Runs parallel to preOrder_ and holds the slot of each node's parent: link 5 means slot 4.
    // The root has no parent and names its own slot.
    orderParent_.push_back(n->parent == 0 ? h.Index : n->parent - 1);
    if (n->firstChild != 0) {
      h = linked(n->firstChild);
      continue;
    }
    // Up to the nearest node with a next sibling, stopping at the root.
    while (h != root_ && n->nextSib == 0) {
      // n must follow h here, since the loop condition reads the sibling link of the node just
      // reached.
      h = linked(n->parent);
      n = nodes_.Get(h);
    }
    if (h == root_) break;
    h = linked(n->nextSib);
  }
  orderDirty_ = false;
}

// Rebuilds when needed and returns the shared vector, whose content the next rebuild replaces.
// Queued moves are not in it before Flush has applied them.
const std::vector<NodeHandle>& Scene::PreOrder() {
  if (orderDirty_) rebuildOrder();
  return preOrder_;
}

// ---- stores ---------------------------------------------------------------------------

uint32_t Scene::enterStore(std::unique_ptr<anyStore> s, uint32_t index) {
  anyStore* p = s.get();
  // Stores 0 to 30 get a bit of their own; later ones, such as the store at place 39, share bit
  // 31. finalizeDestroy uses the bit as a place in storeList_, so that list may be appended to but
  // not reordered.
  const uint32_t bit = uint32_t(std::min<size_t>(storeList_.size(), 31));
  p->bit_ = bit;
  owned_.push_back(std::move(s));
  storeList_.push_back(p);
  maps_->storesByID[p->typeID()] = p;
  // A type may get its index after this scene was built, so the table can be too short.
  if (index >= byIndex_.size()) byIndex_.resize(size_t(index) + 1);
  byIndex_[index] = p;
  return bit;
}

// Gives the store at a component index, making it on first use. Null means the type has no index,
// the scene has no type table, or the table holds no maker for it. The maker enters the new store
// through enterStore.
anyStore* Scene::makeStoreAt(uint32_t index) {
  if (index == 0 || !types_) return nullptr;
  if (anyStore* s = storeAt(index)) return s;
  const storeFactory* f = types_->factoryAt(index);
  if (!f) return nullptr;
  return f->make(*this, f->desc, f->index);
}

// The same by type ID, for callers that know the type at run time only; failures come back as
// errors instead of null.
errs::Result<anyStore*> Scene::storeFor(schema::TypeID type) {
  if (auto it = maps_->storesByID.find(type); it != maps_->storesByID.end()) return it->second;
  if (!types_)
    return std::unexpected(errs::New("scene.unknown_component",
                                     "component type is registered in the schema but not as a scene component",
                                     errs::F("type", "unknown")));
  auto f = types_->factoryFor(type);
  if (!f) return std::unexpected(f.error());
  return f->make(*this, f->desc, f->index);
}

// ---- checking ------------------------------------------------------------------------

std::string Scene::validate() const {
  // Returns the first inconsistency found, or an empty string. Later findings are dropped, as they
  // often follow from the first.
  std::string out;
  auto fail = [&](std::string what, NodeHandle h) {
    if (out.empty()) out = what + " at slot " + std::to_string(h.Index);
  };
  std::vector<NodeHandle> all;
  const_cast<core::handle::Arena<nodeData>&>(nodes_).Each([&](NodeHandle h, nodeData*) { all.push_back(h); });
  for (NodeHandle h : all) {
    const nodeData* n = nodes_.Get(h);
    if (!(flags_[h.Index] & flagAttached)) fail("live slot without flagAttached", h);
    if ((n->firstChild == 0) != (n->lastChild == 0)) fail("one end of the child list is missing", h);
    int32_t count = 0;
    NodeHandle prev{};
    for (uint32_t l = n->firstChild; l != 0;) {
      const NodeHandle c = linked(l);
      const nodeData* cn = nodes_.Get(c);
      if (!cn) {
        fail("stale child link", h);
        break;
      }
      if (cn->parent != linkTo(h)) fail("child's parent link differs", c);
      if (cn->prevSib != linkTo(prev)) fail("child's previous sibling link differs", c);
      prev = c;
      // Ends the walk once it has seen more children than recorded. In a sibling list that loops
      // with childCount 2, the third step breaks out and the mismatch is reported below.
      if (++count > n->childCount) break;
      l = cn->nextSib;
    }
    if (count != n->childCount) fail("childCount differs from the child list", h);
    if (linkTo(prev) != n->lastChild) fail("lastChild differs from the child list", h);
    if (h != root_ && !nodes_.Valid(linked(n->parent))) fail("node without a current parent", h);
    const int32_t r3 = rec3(h.Index);
    // Fails both ways: a 3D node without a record and a 2D node that still has one.
    if (((flags_[h.Index] & flag3D) != 0) != (r3 >= 0)) fail("3D record does not match the space", h);
    if (r3 >= 0 && three_[size_t(r3)].owner != h) fail("3D record of another node", h);
    if (const int32_t pr = presOf(h.Index); pr != 0 && (size_t(pr) > pres_.size() || pres_[size_t(pr - 1)].owner != h))
      fail("presentation entry of another node", h);
    if (maps_->byID.find(n->id, idKeys{&nodes_}) != h.Index) fail("identity index misses the node", h);
    // Under the root: walk up with a bound.
    NodeHandle up = h;
    // No path to the root can be longer than the number of nodes, so the bound ends the climb in a
    // loop of parents.
    size_t steps = 0;
    while (up != root_ && nodes_.Valid(up) && steps++ <= all.size()) up = linked(nodes_.Get(up)->parent);
    if (up != root_) fail("node not under the root", h);
  }
  // Each live node was found in the index above, so equal sizes mean that it holds nothing else.
  if (maps_->byID.size() != all.size()) fail("identity index holds freed nodes", root_);
  const uint32_t slots = uint32_t(nodes_.Slots());
  if (std::string e = maps_->byID.check(idKeys{&nodes_}, slots); !e.empty()) fail("identity index: " + e, root_);
  if (std::string e = maps_->byName.check(nameKeys{&nodes_}, slots); !e.empty()) fail("name index: " + e, root_);
  maps_->byName.each([&](uint32_t s) {
    const NodeHandle h = nodes_.At(s);
    if (h.IsZero() || h == root_) fail("name index holds a freed node or the root", root_);
  });
  int64_t inactive = 0, layered = 0;
  for (NodeHandle h : all) {
    inactive += !(flags_[h.Index] & flagActive);
    if (!(flags_[h.Index] & flagLayers)) continue;
    layered++;
    const uint64_t* m = maps_->layers.find(h.Index);
    // A mask of 1 is the default and must be expressed by the absence of flagLayers, never by an
    // entry in the table.
    if (!m || *m == 1) fail("layer table misses the node's mask or holds the default", h);
  }
  if (size_t(layered) != maps_->layers.size()) fail("layer table holds nodes without flagLayers", root_);
  if (inactive != inactive_) fail("count of inactive nodes differs", root_);
  // A pass is skipped while nothing it reads changed: then it left no node of the order
  // dirty, and the order is current.
  if (!passStale_ && !orderDirty_ && !presDirty_) {
    for (NodeHandle h : preOrder_)
      if (nodes_.Valid(h) && (flags_[h.Index] & flagWorldDirty)) fail("a skipped transform pass leaves a dirty node", h);
    if (preOrder_.size() != all.size()) fail("a skipped transform pass over an order of other nodes", root_);
  }
  // Each store checks itself, and its message is kept if the scene's own checks found nothing.
  for (const anyStore* s : storeList_) {
    std::string e = s->validate();
    if (!e.empty() && out.empty()) out = e;
  }
  return out;
}

}  // namespace vorn::scene
