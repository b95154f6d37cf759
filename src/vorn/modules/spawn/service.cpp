// The spawn service: copies, pools, parking, persistent identities, keyframes and hash.
#include <algorithm>
#include <string>

#include "vorn/contracts/scriptpool/scriptpool.hpp"
#include "vorn/core/check/check.hpp"
#include "vorn/engine/prefabs.hpp"
#include "vorn/engine/world.hpp"
#include "vorn/modules/spawn/spawn.hpp"
#include "vorn/scene/events.hpp"
#include "vorn/scene/scene.hpp"
#include "vorn/scene/sceneio/library.hpp"
#include "vorn/scene/sceneio/sceneio.hpp"
#include "vorn/scene/scriptcomp/scriptcomp.hpp"
#include "vorn/schema/registry.hpp"

namespace vorn::modules::spawn {

namespace errs = vorn::core::errs;
namespace rw = vorn::core::rewind;

namespace spawnsvc {

// One entry of the member table. The snapshot is a shared pointer, so a keyframe does not copy the
// component values behind it.
struct memberKey {
  H h;
  AssetID prefab;
  Snapshot nodes;
  bool out;
};
// Says how many handles of freeH belong to this prefab. The lists lie end to end in the order of
// these entries: counts 2 and 3 mean freeH[0..2) and freeH[2..5).
struct freeKey {
  AssetID prefab;
  int32_t n;
};
struct pidKey {
  H h;
  NodeID pid;
};

struct spawnKey final : rw::Key {
  std::vector<memberKey> members;
  std::vector<freeKey> free;
  std::vector<H> freeH;
  std::vector<H> parking;
  std::vector<pidKey> pids;
  std::vector<H> order;
  H root{};
  uint64_t counter = 0;
  int64_t Size() const override {
    // A fixed number of bytes per entry, without the shared snapshots. One member, one free list,
    // one identity and three listed handles give 56 + 24 + 24 + 24 = 128.
    return int64_t(56 * members.size() + 24 * free.size() + 24 * pids.size() +
                   8 * (freeH.size() + parking.size() + order.size()));
  }
};

// The generation is hashed with the index, so a later node in the same slot gives a different
// hash.
void handle(rw::Hasher& h, H n) {
  h.U64(n.Index);
  h.U64(n.Gen);
}

void prefabText(rw::Hasher& h, const AssetID& id) {
  char buf[32];
  h.String(id.Format(buf));
}

// A world without its own shared library (a bare test world) still caches templates.
engine::Prefabs& prefabsFor(engine::World* w, std::unique_ptr<engine::Prefabs>& own) {
  // The world's shared library comes first, so that spawning uses the same templates as its other
  // users. The fallback is built once and stays owned by the caller.
  if (engine::Prefabs* p = engine::PrefabsOf(w)) return *p;
  if (!own) own = std::make_unique<engine::Prefabs>();
  return *own;
}

engine::ServiceKey poolKey() {
  static const engine::ServiceKey k = engine::KeyOf("script.pool");
  return k;
}
engine::ServiceKey sinkKey() {
  static const engine::ServiceKey k = engine::KeyOf("script.events");
  return k;
}

}  // namespace spawnsvc

Service::Service(scene::Scene* s, engine::World* w, Events ev) : scene_(s), world_(w), ev_(ev) {
  // The callback holds this, so the subscription must end before the service does; the destructor
  // sees to that through Close.
  unsub_ = scene_->Events()->Subscribe([this](const scene::Event& e) {
    if (e.Kind == scene::EventKind::NodeDestroyed) onDestroyed(e.Node);
  });
}

Service::~Service() { Close(); }

void Service::Close() {
  if (unsub_) {
    // The function is moved out and the field cleared before the call, so a repeated or nested
    // Close finds nothing to run.
    auto f = std::move(unsub_);
    unsub_ = nullptr;
    f();
  }
}

// Builds a new copy from the cached template and records it as in play; Pool flips that flag
// afterwards. Each error returns before the member entry is written.
errs::Result<H> Service::instantiate(AssetID prefab, H parent) {
  if (prefab.IsZero()) return std::unexpected(errs::New("asset.not_found", "spawn: prefab reference is nil"));
  auto t = spawnsvc::prefabsFor(world_, own_).Template(*scene_, prefab);
  if (!t) return std::unexpected(t.error());
  auto root = scene::sceneio::Instantiate(*scene_, parent, **t);
  if (!root) return std::unexpected(root.error());
  // The snapshot has to be taken now, before SpawnAs places the copy or play changes it, because
  // restore treats it as the prefab's own values.
  member m{.prefab = prefab, .nodes = capture(*root), .out = false};
  members_[key(*root)] = std::move(m);
  return *root;
}

Snapshot Service::capture(H root) {
  auto out = std::make_shared<std::vector<nodeSnap>>();
  const schema::Registry* reg = scene_->Registry();
  // Depth first, pre-order: the node, then each child subtree in child order.
  std::vector<H> stack{root};
  while (!stack.empty()) {
    H n = stack.back();
    stack.pop_back();
    nodeSnap ns{.node = n, .enabled = scene_->Enabled(n), .pose = scene_->Pose(n), .comps = {}};
    scene_->ComponentsOf(n, [&](schema::TypeID type) {
      const schema::TypeDescriptor* td = reg ? reg->ByID(type) : nullptr;
      // Types that are unknown, hidden or cannot be cloned are left out. Script components are
      // too: SpawnAs restarts scripts through Revive instead of copying their data back.
      if (!td || td->Hidden || type == scene::scriptcomp::ScriptTypeID || !td->New || !td->CloneInto) return;
      const void* live = scene_->GetByType(n, type);
      if (!live) return;
      // The value is cloned into a separate object, so changes to the live component during play
      // do not reach the snapshot.
      auto fresh = td->New();
      td->CloneInto(fresh.get(), live);
      ns.comps.push_back(compSnap{.td = td, .data = std::move(fresh)});
    });
    out->push_back(std::move(ns));
    const size_t at = stack.size();
    scene_->Children(n, [&](H c) {
      stack.push_back(c);
      return true;
    });
    // The stack pops from its end, so the children just pushed are reversed: A, B becomes B, A and
    // A is visited first. Entries below them keep their places.
    std::reverse(stack.begin() + ptrdiff_t(at), stack.end());
  }
  return out;
}

// Writes the built values back into the nodes and components that still exist. Nodes added during
// play are not in the snapshot and stay; destroyed nodes and removed components are skipped, not
// made again.
void Service::restore(const member& m) {
  if (!m.nodes) return;
  bool first = true;
  for (const nodeSnap& ns : *m.nodes) {
    const bool isRoot = first;
    first = false;
    if (!scene_->IsAlive(ns.node)) continue;
    // The first entry is the copy's root. Despawn or Pool disabled it, so it is always enabled
    // here, and its pose is left to SpawnAs.
    scene_->SetEnabled(ns.node, isRoot ? true : ns.enabled);
    if (!isRoot) scene_->SetPose(ns.node, ns.pose);
    for (const compSnap& c : ns.comps)
      if (void* live = scene_->GetByType(ns.node, c.td->ID)) c.td->CloneInto(live, c.data.get());
  }
}

// Hands out the copy parked last, or a zero handle when there is none. onDestroyed does not search
// the free lists, so handles of destroyed copies are dropped here as they come up.
H Service::reuse(AssetID prefab) {
  std::vector<H>& list = free_[prefab];
  while (!list.empty()) {
    H h = list.back();
    list.pop_back();
    if (members_.contains(key(h)) && scene_->IsAlive(h)) return h;
  }
  return H{};
}

// Reaches the living nodes of the snapshot, so children added during play get no event. Without an
// event id or a sink this does nothing.
void Service::emit(const member& m, EventID ev) {
  if (ev == NoEvent || !world_ || !m.nodes) return;
  auto* sink = world_->Get<contracts::scriptevents::Sink>(spawnsvc::sinkKey());
  if (!sink) return;
  for (const nodeSnap& ns : *m.nodes)
    if (scene_->IsAlive(ns.node)) sink->Emit(ns.node, ev, {});
}

errs::Result<H> Service::Spawn(AssetID prefab, H parent, core::mathx::Vec2 pos, float rotation) {
  // The next number is only proposed here. assign raises the counter once the copy exists, so a
  // spawn that fails uses no number: from 0, a success takes 1 and leaves the counter at 1.
  return SpawnAs(prefab, parent, pos, rotation, NodeID{SpawnIDHigh, counter_ + 1});
}

errs::Result<H> Service::SpawnAs(AssetID prefab, H parent, core::mathx::Vec2 pos, float rotation, NodeID id) {
  // Generation 0 means no parent was given and selects the scene root. A dead parent fails before
  // a copy is taken from the pool or built.
  if (parent.Gen == 0) {
    parent = scene_->Root();
  } else if (!scene_->IsAlive(parent)) {
    return std::unexpected(errs::New("scene.dead_node", "spawn: parent is nil or destroyed"));
  }
  H root = reuse(prefab);
  const bool reused = root.Gen != 0;
  if (reused) {
    if (scene_->Parent(root) != parent)
      if (auto ok = scene_->Reparent(root, parent, -1); !ok) return std::unexpected(ok.error());
    restore(members_[key(root)]);
  } else {
    auto made = instantiate(prefab, parent);
    if (!made) return std::unexpected(made.error());
    root = *made;
  }
  member& m = members_[key(root)];
  // A reused copy is still marked out at this point. Left so, a later Despawn would ignore it and
  // EachSpawned would skip it.
  m.out = false;
  if (!id.IsZero()) assign(root, id);
  // Only a 2D root is placed; it keeps its scale. In other spaces pos and rotation have no effect.
  if (scene_->Space(root) == scene::Space::TwoD) {
    scene::Transform2D t = scene_->Local(root);
    scene_->SetLocal(root, scene::Transform2D{.Position = pos, .Rotation = rotation, .Scale = t.Scale});
  }
  // Fresh copies were never parked and need no Revive. It runs before the Spawned event, so that
  // the restarted scripts are the ones to get it.
  if (reused && world_ && m.nodes)
    if (auto* life = world_->Get<contracts::scriptpool::Lifecycle>(spawnsvc::poolKey()))
      for (const nodeSnap& ns : *m.nodes) life->Revive(ns.node);
  emit(m, ev_.Spawned);
  VORN_VALIDATE(Validate());
  return root;
}

void Service::Despawn(H node) {
  if (!scene_->IsAlive(node)) return;
  auto it = members_.find(key(node));
  // Only the root of a copy is a member, so a child of a copy or an ordinary scene node is
  // destroyed instead of pooled.
  if (it == members_.end()) {
    scene_->Destroy(node);
    return;
  }
  member& m = it->second;
  // A second entry in parking_ would put the handle into the free list twice, and two spawns could
  // then share one copy.
  if (m.out) return;
  m.out = true;
  unassign(node);
  emit(m, ev_.Despawned);
  scene_->SetEnabled(node, false);
  // The copy is not free yet: Park moves it to the pool once its scripts are ready.
  parking_.push_back(node);
  VORN_VALIDATE(Validate());
}

H Service::poolRoot() {
  if (!scene_->IsAlive(root_)) {
    root_ = scene_->Create(scene_->Root(), "Pool");
    scene_->SetEnabled(root_, false);
  }
  return root_;
}

// Queues new copies just as Despawn does, but with no event or identity. With n at zero or below
// only the pool node is made; after an error the copies already built stay queued.
errs::Status Service::Pool(AssetID prefab, int64_t n) {
  H pool = poolRoot();
  for (int64_t i = 0; i < n; i++) {
    auto made = instantiate(prefab, pool);
    if (!made) return std::unexpected(made.error());
    members_[key(*made)].out = true;
    scene_->SetEnabled(*made, false);
    parking_.push_back(*made);
  }
  return {};
}

int64_t Service::Pooled(AssetID prefab) const {
  auto it = free_.find(prefab);
  return it == free_.end() ? 0 : int64_t(it->second.size());
}

// Moves waiting copies under the pool node and into the free lists. Those not ready are packed at
// the front for the next call: from a, b, c with only b busy, b remains.
void Service::Park() {
  if (parking_.empty()) return;
  auto* life = world_ ? world_->Get<contracts::scriptpool::Lifecycle>(spawnsvc::poolKey()) : nullptr;
  size_t kept = 0;
  for (size_t i = 0; i < parking_.size(); i++) {
    const H h = parking_[i];
    auto it = members_.find(key(h));
    // Entries that were destroyed or are no longer out drop off the list.
    if (it == members_.end() || !it->second.out || !scene_->IsAlive(h)) continue;
    const member& m = it->second;
    bool ready = true;
    // The loop does not stop at the first refusal, so each living node is asked to park in this
    // pass. Without a script lifecycle the copy is ready at once.
    if (life && m.nodes)
      for (const nodeSnap& ns : *m.nodes)
        if (scene_->IsAlive(ns.node) && !life->Park(ns.node)) ready = false;
    if (!ready) {
      parking_[kept++] = h;
      continue;
    }
    H pool = poolRoot();
    if (scene_->Parent(h) != pool) (void)scene_->Reparent(h, pool, -1);
    free_[m.prefab].push_back(h);
  }
  parking_.resize(kept);
}

std::pair<AssetID, bool> Service::Prefab(H node) const {
  auto it = members_.find(key(node));
  if (it == members_.end()) return {AssetID{}, false};
  return {it->second.prefab, true};
}

std::pair<NodeID, bool> Service::PersistentID(H node) const {
  auto it = pids_.find(key(node));
  if (it == pids_.end()) return {NodeID{}, false};
  return {it->second, true};
}

// A found handle comes back even when its node is dead; the flag then says false.
std::pair<H, bool> Service::ByPersistentID(NodeID id) const {
  auto it = byPID_.find(id);
  if (it == byPID_.end()) return {H{}, false};
  return {it->second, scene_->IsAlive(it->second)};
}

void Service::EachSpawned(Visitor& v) const {
  for (H h : order_) {
    auto it = members_.find(key(h));
    if (it == members_.end() || it->second.out || !scene_->IsAlive(h)) continue;
    // at() finds an entry because assign and unassign change order_ and pids_ together.
    v.Visit(h, it->second.prefab, pids_.at(key(h)));
  }
}

void Service::SetCounter(uint64_t n) { counter_ = std::max(counter_, n); }

void Service::assign(H node, NodeID id) {
  // The id is taken from its present holder, then the node gives up its own old id. Skipping
  // either step would leave the two maps no longer inverse.
  if (auto it = byPID_.find(id); it != byPID_.end()) unassign(it->second);
  unassign(node);
  pids_[key(node)] = id;
  byPID_[id] = node;
  order_.push_back(node);
  // An id brought in from outside moves the counter past itself: after 40, Spawn proposes 41. Ids
  // with another high word do not count.
  if (id.Hi == SpawnIDHigh && id.Lo > counter_) counter_ = id.Lo;
}

void Service::unassign(H node) {
  auto it = pids_.find(key(node));
  if (it == pids_.end()) return;
  // This reads the id through the iterator, so it must come before the entry is erased from pids_.
  byPID_.erase(it->second);
  pids_.erase(it);
  order_.erase(std::find(order_.begin(), order_.end(), node));
}

// Called for any destroyed node; one that is neither a copy nor holds an id changes nothing.
// Handles left in free_ and parking_ are filtered out by reuse and Park.
void Service::onDestroyed(H node) {
  members_.erase(key(node));
  unassign(node);
}

errs::Status Service::Validate() const {
  auto bad = [](const char* msg) -> errs::Status { return std::unexpected(errs::New("spawn.invariant", msg)); };
  // With equal sizes, checking the pairs from one side is enough to prove the maps inverse. The
  // count below scans the whole order list for each id, so the cost grows with the square of the
  // ids.
  if (pids_.size() != byPID_.size()) return bad("identity maps differ in size");
  if (order_.size() != pids_.size()) return bad("order list differs from the identity map");
  for (const auto& [k, id] : pids_) {
    auto it = byPID_.find(id);
    if (it == byPID_.end() || key(it->second) != k) return bad("identity maps are not inverses");
    if (std::count(order_.begin(), order_.end(), unkey(k)) != 1) return bad("order list does not hold a handle once");
  }
  return {};
}

std::shared_ptr<rw::Key> Service::Capture(std::shared_ptr<rw::Key> prev) {
  using spawnsvc::spawnKey;
  // A null key or one of another type gives null here and a new key is made. Otherwise prev is
  // overwritten in place, and its old contents are lost.
  std::shared_ptr<spawnKey> k = std::dynamic_pointer_cast<spawnKey>(prev);
  if (!k) k = std::make_shared<spawnKey>();
  k->members.clear();
  for (const auto& [h, m] : members_) k->members.push_back({unkey(h), m.prefab, m.nodes, m.out});
  k->free.clear();
  k->freeH.clear();
  for (const auto& [p, list] : free_) {
    k->free.push_back({p, int32_t(list.size())});
    k->freeH.insert(k->freeH.end(), list.begin(), list.end());
  }
  k->parking.assign(parking_.begin(), parking_.end());
  k->pids.clear();
  for (const auto& [h, id] : pids_) k->pids.push_back({unkey(h), id});
  k->order.assign(order_.begin(), order_.end());
  k->root = root_;
  k->counter = counter_;
  return k;
}

// Puts back the service's own tables and leaves the scene's nodes alone. A key of another type
// makes the cast throw std::bad_cast.
void Service::Restore(const rw::Key& key) {
  const auto& k = dynamic_cast<const spawnsvc::spawnKey&>(key);
  members_.clear();
  for (const auto& m : k.members) members_[Service::key(m.h)] = member{m.prefab, m.nodes, m.out};
  free_.clear();
  size_t at = 0;
  for (const auto& f : k.free) {
    auto& list = free_[f.prefab];
    list.assign(k.freeH.begin() + ptrdiff_t(at), k.freeH.begin() + ptrdiff_t(at + size_t(f.n)));
    at += size_t(f.n);
  }
  parking_ = k.parking;
  order_ = k.order;
  pids_.clear();
  byPID_.clear();
  for (const auto& p : k.pids) {
    pids_[Service::key(p.h)] = p.pid;
    // The reverse map is not stored in the key; it is rebuilt from the same pairs.
    byPID_[p.pid] = p.h;
  }
  root_ = k.root;
  counter_ = k.counter;
  VORN_VALIDATE(Validate());
}

// Walks ordered maps and lists, so equal states feed equal bytes. byPID_ is left out: its
// iteration order is not fixed, and pids_ holds the same pairs.
void Service::Hash(rw::Hasher& h) {
  h.String("spawn");
  for (const auto& [k, m] : members_) {  // the map is ordered by index, then generation
    spawnsvc::handle(h, unkey(k));
    spawnsvc::prefabText(h, m.prefab);
    h.Bool(m.out);
    h.U64(m.nodes ? m.nodes->size() : 0);
  }
  for (const auto& [p, list] : free_) {  // AssetID order is the order of its hex text
    spawnsvc::prefabText(h, p);
    h.U64(list.size());
    for (H n : list) spawnsvc::handle(h, n);
  }
  for (const auto& [k, id] : pids_) {
    spawnsvc::handle(h, unkey(k));
    h.U64(id.Hi);
    h.U64(id.Lo);
  }
  // The length goes first, so that moving a handle from the end of this list to the start of the
  // next changes the hash.
  h.U64(parking_.size());
  for (H n : parking_) spawnsvc::handle(h, n);
  h.U64(order_.size());
  for (H n : order_) spawnsvc::handle(h, n);
  spawnsvc::handle(h, root_);
  h.U64(counter_);
}

}  // namespace vorn::modules::spawn
