// The per-world playback service: one runtime record per AnimationPlayer and Animator,
// the bindings of their clip tracks to node properties, the fixed and presentation steps,
// the queued notifications and the rewind keyframes. Main thread only; no locks.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "vorn/anim/sample.hpp"
#include "vorn/contracts/motion2d/motion2d.hpp"
#include "vorn/contracts/physics2d/physics2d.hpp"
#include "vorn/core/log/log.hpp"
#include "vorn/core/rewind/rewind.hpp"
#include "vorn/engine/service_value.hpp"
#include "vorn/modules/animation/animation.hpp"
#include "vorn/scene/node_handle.hpp"
#include "vorn/scene/propclaim/propclaim.hpp"
#include "vorn/scene/propref/propref.hpp"
#include "vorn/scene/transform.hpp"

namespace vorn::scene {
class Scene;
struct Event;
}  // namespace vorn::scene

namespace vorn::modules::animation {

// What root motion, kinematic tracks and the checks of transform tracks ask of the
// world's physics: the physics module's queries ("physics2d.queries") and the gameplay
// module's controllers ("motion2d.receiver").
using Bodies = contracts::physics2d::Queries;
using Receiver = contracts::motion2d::Receiver;

using scene::NodeHandle;

struct claimKey {
  NodeHandle node;
  uint64_t prop = 0;
  friend bool operator<(const claimKey& a, const claimKey& b) {
    return std::tie(a.node.Index, a.node.Gen, a.prop) < std::tie(b.node.Index, b.node.Gen, b.prop);
  }
};

// One clip track bound to one node property (players and Animators alike).
struct binding {
  // What every step reads comes first, then the reference (its own hot part first): a
  // step walks every binding of every player, so the lines it touches decide its cost.
  bool live = false, blocked = false, idle = false, pose = false, shown = false, wrote = false;
  uint8_t held = 0;
  uint8_t kind = 0;
  anim::Authority auth = anim::AuthorityPresentation;
  anim::OnEnd end = anim::OnEndHold;
  bool hasBase = false;
  int32_t track = 0;  // -1: carried over
  NodeHandle node;
  uint64_t hrev = 0;
  anim::Value last;
  scene::propref::Ref ref;
  claimKey key;
  scene::propclaim::Slot slot{};
  anim::Value base;
  std::string state;  // the Animator state that made it; empty for players
  const anim::Track* tr = nullptr;
};

struct player {
  NodeHandle node;
  int32_t slot = 0;
  bool bound = false;  // a binding of a track reaches a bound property (the refresh has work)
  std::shared_ptr<const anim::Clip> clip;
  AssetID id{};
  uint32_t gen = 0;
  bool looked = false;
  std::vector<int32_t> ids;
  std::vector<binding> binds, prev;
  anim::Sampler sampler;
  std::vector<anim::Value> vals;
  uint32_t mark = 0;
};

struct animator {
  NodeHandle node;
  int32_t slot = 0;
  std::shared_ptr<const ctrlEntry> ce;
  AssetID id{};
  uint32_t gen = 0;
  bool looked = false;
  std::vector<binding> binds, prev;
  std::vector<anim::Value> vals;
  std::vector<std::vector<int32_t>> tracks;  // per state, per binding: the track or -1
  std::vector<anim::Sampler> samp;
  std::vector<std::vector<int32_t>> ids;
  std::vector<anim::Change> changes;
  struct tmpRef {
    scene::propref::Ref ref;
    NodeHandle node;
    int32_t state, track;
  };
  std::vector<tmpRef> refs;
  std::vector<int32_t> root;
  int32_t entered = -1;
  uint32_t mark = 0;
};

// One queued notification.
struct pending {
  NodeHandle node;
  std::string name;
  int32_t id = 0;
  float payload = 0;
  int64_t cycle = 0;
  uint8_t kind = 0;  // 0 clip event, 1 Finished, 2 state entered, 3 state exited
  bool anim = false;
  bool pres = false;
};

class Service final : public core::rewind::Keyframer {
 public:
  using vorn_contracts = engine::Contracts<core::rewind::Keyframer>;

  Service(scene::Scene* s, engine::World* w, Module* m);
  ~Service() override;
  void Close();
  void SetLog(std::shared_ptr<core::log::Logger> l);

  void Fixed(float dt);
  void Present(float alpha, float fixed, float unscaled);

  // Live editing of an Animator's parameters.
  bool SetParam(NodeHandle n, std::string_view name, double v);
  std::pair<double, bool> Param(NodeHandle n, std::string_view name);

  std::shared_ptr<core::rewind::Key> Capture(std::shared_ptr<core::rewind::Key> prev) override;
  void Restore(const core::rewind::Key& key) override;
  void Hash(core::rewind::Hasher& h) override;

  // Reset for a new controller (Animator state only).
  static void resetFor(Animator& a, const ctrlEntry* e);

  // What is broken in the runtime records (the slot lists against the records by node,
  // the bind marks); empty when they are consistent.
  std::string Validate() const;

 private:
  friend struct serviceAccess;
  // ---- players ----
  player* findPlayer(NodeHandle n, AnimationPlayer& c);
  player& ensurePlayer(NodeHandle n, AnimationPlayer& c, bool markDirty);
  void loadOne(NodeHandle n, AnimationPlayer& c);
  void bindOne(NodeHandle n, AnimationPlayer& c);
  void bindTrack(NodeHandle n, AnimationPlayer& c, player& p, size_t i);
  void stepOne(NodeHandle n, AnimationPlayer& c);
  void presentOne(NodeHandle n, AnimationPlayer& c);
  void commands(NodeHandle n, AnimationPlayer& c, player& p);
  void start(AnimationPlayer& c, player& p);
  void seek(AnimationPlayer& c, player& p);
  void end(NodeHandle n, AnimationPlayer& c, player& p, int64_t cycle);
  void advance(NodeHandle n, AnimationPlayer& c, player& p);
  void publish(AnimationPlayer& c, player& p);
  void presentEvents(NodeHandle n, AnimationPlayer& c, player& p, bool& first, double from, double to);
  void samplePlayer(player& p, bool poseOnly, float local);
  // ---- animators ----
  animator* findAnimator(NodeHandle n, Animator& c);
  animator& ensureAnimator(NodeHandle n, Animator& c, bool markDirty);
  void aloadOne(NodeHandle n, Animator& c);
  void abindOne(NodeHandle n, Animator& c);
  void abindTrack(NodeHandle n, Animator& c, animator& a, int32_t s, int32_t t);
  void astepOne(NodeHandle n, Animator& c);
  void apresentOne(NodeHandle n, Animator& c);
  void acommands(NodeHandle n, Animator& c, animator& a);
  void aadvance(NodeHandle n, Animator& c, animator& a, float d);
  void changed(NodeHandle n, Animator& c, animator& a);
  void stateEvents(NodeHandle n, Animator& c, animator& a, int32_t s, bool first, bool incoming, double from,
                   double to, float x);
  void asample(Animator& c, animator& a, bool poseOnly, float x);
  std::pair<bool, anim::Value> value(animator& a, int32_t s, size_t i, double t);
  void rootMotion(NodeHandle n, Animator& c, animator& a);
  core::mathx::Vec2 rootDelta(animator& a, int32_t s, double from, double to);
  void rootTransform(NodeHandle n, core::mathx::Vec2 d);
  void apublish(Animator& c, animator* a);
  // ---- shared ----
  void rebind();
  void carry(binding& b, std::vector<binding>& prev);
  bool fits(uint8_t kind, const scene::propref::Ref& r) const;
  bool ownedOverlap(const claimKey& k, const scene::propref::Ref& r) const;
  void gate(NodeHandle n, std::vector<binding>& bs);
  void writeValues(std::vector<binding>& bs, std::vector<anim::Value>& vals);
  void writePoses(std::vector<binding>& bs, std::vector<anim::Value>& vals, anim::Authority auth);
  void moveNode(NodeHandle n, const scene::Transform2D& pose);
  void claim(std::vector<binding>& bs);
  std::pair<bool, anim::Value> read(binding& b);
  // The property's value now becomes the binding's base.
  void readBase(binding& b);
  void write(binding& b, const anim::Value& v);
  void dropShown(std::vector<binding>& old, const std::vector<binding>& now);
  void deliver();
  void emit(contracts::scriptevents::Sink* sink, const pending& p);
  void refreshProperties();
  void warn(NodeHandle n, const std::string& code, int32_t track, const std::string& text);
  std::vector<int32_t>& eventIDs(NodeHandle n, const anim::Clip* c, std::vector<int32_t>& out);
  void onEvent(const scene::Event& e);
  contracts::scriptevents::Sink* sink() const;

  scene::Scene* scene;
  engine::World* world;
  Module* m;
  std::unique_ptr<scene::propref::Resolver> props;
  std::shared_ptr<scene::propclaim::Table> cl;
  uint8_t owner = 0;
  std::unique_ptr<core::log::ChannelLogger> log;
  Bodies* q = nullptr;
  Receiver* rcv = nullptr;
  std::function<void()> unsub;
  std::unordered_map<uint64_t, player> players;
  std::vector<player*> list;
  std::unordered_map<uint64_t, animator> anims;
  std::vector<animator*> alist;
  std::map<claimKey, std::vector<scene::propref::Ref>> owned;
  std::set<std::tuple<uint64_t, std::string, int32_t>> warned;
  std::vector<pending> pend;
  std::vector<anim::Crossing> cross;
  uint32_t mark = 0;
  float dt = 0, alpha = 0, fixed = 0, unscaled = 0;
  bool dirty = true;
};

}  // namespace vorn::modules::animation
