// Spawning: copies of prefabs placed into a playing world, returned into per-prefab
// pools on despawn and handed out again with their values reset, built ahead of time on
// request, and given persistent identities that save games use to find and re-create
// them. One Service per play world ("spawn.service"); the Module attaches it, parks
// despawned copies once per frame and adds Spawn, SpawnAt, Despawn and Pool to the
// script library "vorn/scene". Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "vorn/contracts/despawn/despawn.hpp"
#include "vorn/contracts/persistence/persistence.hpp"
#include "vorn/contracts/scriptevents/scriptevents.hpp"
#include "vorn/core/errs/errs.hpp"
#include "vorn/core/ids/ids.hpp"
#include "vorn/core/mathx/vec.hpp"
#include "vorn/core/rewind/rewind.hpp"
#include "vorn/engine/module/module.hpp"
#include "vorn/engine/service_value.hpp"
#include "vorn/scene/node_handle.hpp"
#include "vorn/scene/transform.hpp"

namespace vorn::engine {
class World;
class Prefabs;
}
namespace vorn::scene {
class Scene;
}
namespace vorn::schema {
struct TypeDescriptor;
}
namespace vorn::script::bind {
class Module;
}

namespace vorn::modules::spawn {

using H = scene::NodeHandle;
using core::ids::AssetID;
using core::ids::NodeID;
using EventID = contracts::scriptevents::EventID;

inline constexpr EventID NoEvent = 0xFFFF;
// The high word of the identities Spawn makes: "VNSPAWN" and a zero byte, big-endian.
inline constexpr uint64_t SpawnIDHigh = 0x564E535041574E00ull;

struct Events {
  EventID Spawned = NoEvent;
  EventID Despawned = NoEvent;
};

// One component value of a copy as built.
struct compSnap {
  const schema::TypeDescriptor* td = nullptr;
  std::shared_ptr<void> data;
};

// One node of a copy as built.
struct nodeSnap {
  H node{};
  bool enabled = true;
  scene::Pose pose{};
  std::vector<compSnap> comps;
};

using Snapshot = std::shared_ptr<const std::vector<nodeSnap>>;

struct member {
  AssetID prefab{};
  Snapshot nodes;  // taken once when the copy was built; shared by keyframes
  bool out = false;
};

class Service final : public core::rewind::Keyframer,
                      public contracts::persistence::Spawner,
                      public contracts::despawn::Despawner {
 public:
  using vorn_contracts =
      engine::Contracts<contracts::persistence::Spawner, contracts::despawn::Despawner, core::rewind::Keyframer>;

  Service(scene::Scene* s, engine::World* w, Events ev);
  ~Service() override;
  Service(const Service&) = delete;
  Service& operator=(const Service&) = delete;

  // Ends the scene subscription; a second call does nothing.
  void Close();

  core::errs::Result<H> Spawn(AssetID prefab, H parent, core::mathx::Vec2 pos, float rotation);
  core::errs::Result<H> SpawnAs(AssetID prefab, H parent, core::mathx::Vec2 pos, float rotation, NodeID id) override;
  void Despawn(H node) override;
  core::errs::Status Pool(AssetID prefab, int64_t n);
  int64_t Pooled(AssetID prefab) const;
  void Park();

  std::pair<AssetID, bool> Prefab(H node) const;
  std::pair<NodeID, bool> PersistentID(H node) const override;
  std::pair<H, bool> ByPersistentID(NodeID id) const override;
  void EachSpawned(Visitor& v) const override;
  uint64_t Counter() const override { return counter_; }
  void SetCounter(uint64_t n) override;

  std::shared_ptr<core::rewind::Key> Capture(std::shared_ptr<core::rewind::Key> prev) override;
  void Restore(const core::rewind::Key& key) override;
  void Hash(core::rewind::Hasher& h) override;

  // The hidden "Pool" node, made when it is not alive.
  H poolRoot();
  // Checks that the identity maps are exact inverses and the order list matches them.
  core::errs::Status Validate() const;

 private:
  static uint64_t key(H h) { return (uint64_t(h.Index) << 32) | h.Gen; }
  static H unkey(uint64_t k) { return H{uint32_t(k >> 32), uint32_t(k)}; }

  core::errs::Result<H> instantiate(AssetID prefab, H parent);
  Snapshot capture(H root);
  void restore(const member& m);
  H reuse(AssetID prefab);
  void emit(const member& m, EventID ev);
  void assign(H node, NodeID id);
  void unassign(H node);
  void onDestroyed(H node);

  scene::Scene* scene_;
  engine::World* world_;
  Events ev_;
  std::map<uint64_t, member> members_;            // by root handle
  std::map<AssetID, std::vector<H>> free_;        // parked copies, last parked last
  std::vector<H> parking_;
  H root_{};
  std::function<void()> unsub_;
  std::map<uint64_t, NodeID> pids_;               // by node handle
  std::unordered_map<NodeID, H> byPID_;
  std::vector<H> order_;                          // handles with an id, in order of assignment
  uint64_t counter_ = 0;
  std::unique_ptr<engine::Prefabs> own_;  // templates when the world keeps no shared library
};

// The world's spawn service, or null.
Service* Of(const engine::World* w);

class Module final : public engine::module::Module {
 public:
  engine::module::Info Info() const override;
  core::errs::Status Register(engine::module::Registry& r) override;
  core::errs::Status AttachWorld(const engine::module::AttachContext& ctx) override;
  void DetachWorld(const engine::module::AttachContext& ctx) override;
  std::string PackagePath() const override { return "vorn/modules/spawn"; }

  spawn::Events ev;
};

// The files embedded from this package (its documentation).
std::span<const std::pair<std::string_view, std::string_view>> embedded();

// Adds Spawn, SpawnAt, Despawn and Pool to the binding module of "vorn/scene".
void installScript(script::bind::Module& m);

// The most copies one script call of Pool builds.
inline constexpr int64_t MaxPoolPerCall = 4096;

}  // namespace vorn::modules::spawn
