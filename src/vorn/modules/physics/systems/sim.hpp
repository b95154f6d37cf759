// The simulation bridge of one playing scene: it owns a physics world and keeps it in
// line with the physics components of the scene's nodes before every fixed step, steps
// it, writes body poses back to the nodes, interpolates them for drawing, answers queries
// in node terms, records physics diagnostics and takes part in rewind.
//
// Authority over poses: a node's transform rules its static bodies (and the implicit
// static bodies of colliders without a Body2D above them); the world rules dynamic and
// kinematic bodies, whose poses are written back after every step. Walk orders (the
// scene's pre-order, then record-list order) are behaviour: maps serve lookups only.
// Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "vorn/contracts/physics2d/physics2d.hpp"
#include "vorn/core/errs/errs.hpp"
#include "vorn/core/ids/ids.hpp"
#include "vorn/core/log/log.hpp"
#include "vorn/core/mathx/mat.hpp"
#include "vorn/core/rewind/rewind.hpp"
#include "vorn/engine/service_value.hpp"
#include "vorn/modules/physics/components/components.hpp"
#include "vorn/modules/physics/world/world.hpp"
#include "vorn/scene/node_handle.hpp"
#include "vorn/scene/transform.hpp"

namespace vorn::scene {
class Scene;
struct Event;
}  // namespace vorn::scene

namespace vorn::modules::physics::systems {

namespace errs = vorn::core::errs;
namespace comp = vorn::modules::physics::components;
using core::mathx::Mat3;
using core::mathx::Vec2;
using scene::NodeHandle;
namespace q2d = vorn::contracts::physics2d;

// The error of every node-bound operation on a node without a simulated body.
extern const errs::Error ErrNoBody;

// A node handle in a 64-bit user data word: index low, generation high.
constexpr uint64_t Pack(NodeHandle h) { return uint64_t(h.Index) | (uint64_t(h.Gen) << 32); }
constexpr NodeHandle Unpack(uint64_t v) { return NodeHandle{uint32_t(v), uint32_t(v >> 32)}; }

// A touching pair of non-trigger shapes, in the order of the event that began it.
struct Touch {
  world::ShapeHandle ShapeA;
  world::ShapeHandle ShapeB;
  bool Fresh;  // began in the latest Step
};

// One physics diagnostic: at most one per node and problem slot.
struct Diag {
  core::ids::NodeID Node;
  std::string Path;
  std::string Code;
  std::string Message;
  bool Error;
  std::string Component;  // the component the entry is about; empty for the node
  NodeHandle h;
  std::string key;
};

struct pose {
  Vec2 p;
  float a;
};

struct bodyRec {
  NodeHandle node;
  NodeHandle parent;
  world::BodyHandle h;
  bool implicit;
  comp::Body2D cfg;  // runtime fields zero; all zero for an implicit body
  scene::Transform2D local;
  Mat3 world;
  pose prev, cur;
  bool excluded;
  bool warned;
  bool presented;
  uint32_t mark;
  // The parent's world matrix at the latest writeback: a moved parent rewrites a resting
  // body's node so that the node stays on its body.
  Mat3 parentWorld;

  bool moves() const { return !implicit && cfg.Type != comp::BodyStatic; }
};

struct shapeKey {
  NodeHandle node;
  comp::Kind kind;
  friend bool operator==(const shapeKey&, const shapeKey&) = default;
};

struct colliderSig {
  comp::Collider c;  // Points left null
  std::vector<Vec2> pts;
};

struct shapeRec {
  shapeKey key;
  NodeHandle owner;
  world::BodyHandle body;
  world::ShapeHandle h;
  colliderSig sig;
  Mat3 rel;
  bool built;
  bool bad;
  bool enabled;
  uint32_t mark;
};

struct jointKey {
  NodeHandle node;
  uint8_t kind;  // 0 distance, 1 revolute
  friend bool operator==(const jointKey&, const jointKey&) = default;
};

struct jointRec {
  jointKey key;
  world::JointHandle h;
  world::BodyHandle a, b;
  comp::DistanceJoint2D dist;
  comp::RevoluteJoint2D rev;
  bool built;
  bool failed;
  uint32_t mark;
};

struct physicsKeyHash {
  size_t operator()(NodeHandle h) const { return std::hash<uint64_t>()(Pack(h)); }
  size_t operator()(const shapeKey& k) const { return std::hash<uint64_t>()(Pack(k.node) * 8 + k.kind); }
  size_t operator()(const jointKey& k) const { return std::hash<uint64_t>()(Pack(k.node) * 8 + k.kind); }
};

// The pose functions of the bridge.
pose frame(const Mat3& m);
Mat3 relative(const Mat3& owner, const Mat3& node);
Vec2 toBody(Vec2 p, float a, Vec2 w);

// The world shape definition of a collider whose node sits at r relative to its body's
// rigid frame. Edge points are written into buf (reused and grown), then moved into the
// chain; Reclaim hands them back. The code is the one a caller reports under: "PHY001"
// for a non-uniform scale under a circle or capsule, "PHY002" otherwise.
struct ShapeDefResult {
  world::ShapeDef Def;
  std::string_view Code;
  errs::Error Err;
};
ShapeDefResult ShapeDef(const comp::Collider& c, NodeHandle node, std::vector<Vec2>& buf, const Mat3& r);
void Reclaim(ShapeDefResult& res, std::vector<Vec2>& buf);
errs::Error scaleErr(float sx, float sy);

// The node whose body carries the node's colliders: the nearest node at or above it with a
// Body2D, else the node itself.
NodeHandle OwnerOf(scene::Scene& s, NodeHandle n);
// The node's world matrix relative to its owner's rigid frame.
Mat3 Relative(scene::Scene& s, NodeHandle n);

class simKey;

class Sim final : public q2d::Queries, public core::rewind::Keyframer {
 public:
  using vorn_contracts = engine::Contracts<q2d::Queries, core::rewind::Keyframer>;

  static errs::Result<std::unique_ptr<Sim>> New(scene::Scene& s, const world::Config& cfg,
                                                const std::array<uint32_t, 32>& matrix,
                                                std::shared_ptr<core::log::Logger> log);
  ~Sim() override;
  Sim(const Sim&) = delete;
  Sim& operator=(const Sim&) = delete;

  void Close();
  world::World& World() { return *w_; }
  scene::Scene& Scene() { return *s_; }
  world::Stats Stats() const { return w_->Stats(); }
  bool BodyOf(NodeHandle n, world::BodyHandle& h) const;
  bool Body(NodeHandle n, world::BodyHandle& h);

  void Sync();
  void Step(float dt);
  const std::vector<Touch>& Touches() const { return touch_; }
  void Writeback();
  void Present(float alpha);
  errs::Status Teleport(NodeHandle n, Vec2 pos, float angle) override;

  void SetLayers(const std::array<std::string, 32>& names) { layers_ = names; }
  std::array<std::string, 32> Layers() const { return layers_; }
  std::pair<int64_t, bool> LayerIndex(std::string_view name) const;

  const std::vector<Diag>& Diagnostics(uint64_t& rev) const {
    rev = diagRev_;
    return diags_;
  }
  uint64_t DiagRevision() const { return diagRev_; }
  // Set when the scene changed structurally; the next Sync reconciles.
  bool Dirty() const { return dirty_; }
  bool Unsubscribed() const { return !unsub_; }

  // ---- queries in node terms ----
  core::errs::Status ApplyImpulse(NodeHandle n, Vec2 impulse) override;
  bool BodyAt(Vec2 p, const q2d::QueryFilter& f, NodeHandle& out) override;
  bool BodyPose(NodeHandle n, Vec2& pos, float& angle) override;
  bool BodyType(NodeHandle n, q2d::BodyType& t) override;
  bool BodyVelocity(NodeHandle n, Vec2& v, float& w) override;
  bool CastBody(NodeHandle n, Vec2 offset, Vec2 delta, const q2d::QueryFilter& f, q2d::CastHit& out) override;
  bool CastBox(Vec2 c, Vec2 half, float angle, Vec2 delta, const q2d::QueryFilter& f, q2d::CastHit& out) override;
  bool CastCapsule(Vec2 a, Vec2 b, float r, Vec2 delta, const q2d::QueryFilter& f, q2d::CastHit& out) override;
  bool CastCircle(Vec2 c, float r, Vec2 delta, const q2d::QueryFilter& f, q2d::CastHit& out) override;
  Vec2 Gravity() override { return w_->Gravity(); }
  core::errs::Status MoveKinematic(NodeHandle n, Vec2 pos, float angle, float dt) override;
  int64_t OverlapBox(Vec2 c, Vec2 half, float angle, const q2d::QueryFilter& f, std::span<NodeHandle> out) override;
  int64_t OverlapCircle(Vec2 c, float r, const q2d::QueryFilter& f, std::span<NodeHandle> out) override;
  int64_t OverlapPoint(Vec2 p, const q2d::QueryFilter& f, std::span<NodeHandle> out) override;
  int64_t Penetration(NodeHandle n, const q2d::QueryFilter& f, std::span<q2d::CastHit> out) override;
  bool Raycast(Vec2 o, Vec2 d, float max, const q2d::QueryFilter& f, q2d::RayHit& out) override;
  int64_t RaycastAll(Vec2 o, Vec2 d, float max, const q2d::QueryFilter& f, std::span<q2d::RayHit> out) override;
  NodeHandle BodyNode(world::BodyHandle h) const;
  NodeHandle ShapeNode(world::ShapeHandle h) const;

  // ---- rewind ----
  std::shared_ptr<core::rewind::Key> Capture(std::shared_ptr<core::rewind::Key> prev) override;
  void Restore(const core::rewind::Key& key) override;
  void Hash(core::rewind::Hasher& h) override;

  // ---- diagnostics (the bridge's steps report through these) ----
  void report(NodeHandle n, std::string_view key, std::string_view code, std::string msg, bool error);
  void resolve(NodeHandle n, std::string_view key);
  void forget(NodeHandle n);

  // Record counts, for tests and tools.
  size_t BodyRecords() const { return bodies_.size(); }
  size_t ShapeRecords() const { return shapes_.size(); }
  size_t JointRecords() const { return joints_.size(); }
  // The world shape of a node's collider, zero when none.
  world::ShapeHandle ShapeOf(NodeHandle n, comp::Kind k) const;
  world::JointHandle JointOf(NodeHandle n, uint8_t kind) const;

 private:
  Sim() = default;
  void onEvent(const scene::Event& e);
  void reconcile();
  void sweep();
  bodyRec* keepBody(NodeHandle n, bool implicit);
  void keepShape(NodeHandle n, comp::Kind k);
  void keepJoint(NodeHandle n, uint8_t kind);
  NodeHandle ownerOf(NodeHandle n) const;
  bodyRec* bodyAt(NodeHandle n) const;

  // bodies
  void velocity(const bodyRec& b, Vec2& v, float& w) const;
  void createBody(bodyRec& b, Vec2 v, float w);
  void dropBody(bodyRec& b);
  void syncBody(bodyRec& b);

  // shapes and joints
  void buildShape(shapeRec& r);
  void enableShape(shapeRec& r);
  void dropShape(shapeRec& r);
  bool jointAlive(const jointRec& j) const;
  void dropJoint(jointRec& j);
  void syncJoint(jointRec& j);
  Vec2 local(const bodyRec& b, Vec2 w) const;
  Vec2 anchor(const bodyRec& b, NodeHandle n, Vec2 p) const;

  // poses
  scene::Transform2D toLocal(NodeHandle n, Vec2 pos, float angle) const;
  void teleport(bodyRec& b);
  void reparent(bodyRec& b);
  void unpresent(bodyRec& b);

  // queries
  world::QueryFilter filter(const q2d::QueryFilter& f) const;
  q2d::RayHit hit(const world::RayHit& h) const;
  q2d::CastHit castHit(const world::CastHit& h) const;
  int64_t nodes(int64_t n, std::span<NodeHandle> out) const;
  bool simBody(NodeHandle n, world::BodyHandle& h) const;

  void logDiag(const Diag& d);

  std::unique_ptr<world::World> w_;
  scene::Scene* s_ = nullptr;
  core::log::ChannelLogger log_;
  std::function<void()> unsub_;
  bool dirty_ = true;
  uint32_t mark_ = 0;
  std::vector<bodyRec*> bodies_, nb_;
  std::unordered_map<NodeHandle, std::unique_ptr<bodyRec>, physicsKeyHash> byBody_;
  std::vector<shapeRec*> shapes_, ns_;
  std::unordered_map<shapeKey, std::unique_ptr<shapeRec>, physicsKeyHash> byShape_;
  std::vector<jointRec*> joints_, nj_;
  std::unordered_map<jointKey, std::unique_ptr<jointRec>, physicsKeyHash> byJoint_;
  std::vector<Diag> diags_;
  uint64_t diagRev_ = 0;
  comp::Collider col_{};
  std::vector<Vec2> pts_;
  std::vector<Touch> touch_;
  std::array<std::string, 32> layers_{};
  std::vector<world::RayHit> qhits_;
  std::vector<world::ShapeHandle> qshapes_;
  std::vector<world::CastHit> qcasts_;
  std::shared_ptr<world::Snapshot> hashSnap_;
};

}  // namespace vorn::modules::physics::systems
