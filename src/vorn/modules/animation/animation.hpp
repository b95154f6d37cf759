// The animation module: plays clips and controllers on scene nodes through the
// AnimationPlayer and Animator components. It owns the project's table of animation
// events (section "animation"), the script event OnAnimEvent and the script library
// "vorn/anim"; in every play world it installs the playback service (service.hpp) under
// "animation.service".
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "vorn/anim/graph.hpp"
#include "vorn/contracts/scriptevents/scriptevents.hpp"
#include "vorn/core/errs/errs.hpp"
#include "vorn/core/ids/ids.hpp"
#include "vorn/core/mathx/vec.hpp"
#include "vorn/engine/module/module.hpp"
#include "vorn/engine/module/signals.hpp"
#include "vorn/schema/native.hpp"

namespace vorn::asset {
class Resolver;
}
namespace vorn::asset::loader {
class AnimCodec;
}
namespace vorn::engine {
class World;
}

namespace vorn::modules::animation {

using core::ids::AssetID;

// ---- the project's event table ----------------------------------------------------------

enum PayloadKind : uint8_t { PayloadNone = 0, PayloadInt = 1, PayloadFloat = 2, PayloadBool = 3 };
std::string_view String(PayloadKind k);

struct EventDesc {
  std::string Name;
  PayloadKind Payload = PayloadNone;
  friend bool operator==(const EventDesc&, const EventDesc&) = default;
};

// The project section "animation": the project's own events, built-ins left out.
struct Settings {
  std::vector<EventDesc> Events;
};
core::errs::Status decodeSettings(const format::vntext::Node& n, Settings* s);
void encodeSettings(Settings* s, format::vntext::Node& n);
core::errs::Status validateSettings(Settings* s);
std::vector<std::string> settingsNames(Settings* s, std::string_view key);

// ---- component records ------------------------------------------------------------------

struct ClipRef {
  AssetID ID;
  AssetID AssetRefID() const { return ID; }
  void SetAssetRefID(AssetID id) { ID = id; }
  std::string_view AssetKind() const { return "anim"; }
  bool IsZero() const { return ID.IsZero(); }
};

struct ControllerRef {
  AssetID ID;
  AssetID AssetRefID() const { return ID; }
  void SetAssetRefID(AssetID id) { ID = id; }
  std::string_view AssetKind() const { return "animctrl"; }
  bool IsZero() const { return ID.IsZero(); }
};

enum class TimeDomain : uint8_t { Game = 0, Unscaled = 1 };
enum class LoopOverride : uint8_t { Clip = 0, Once = 1, Loop = 2, PingPong = 3 };
enum class RootMotion : uint8_t { None = 0, ToMotion = 1, ToTransform = 2 };

// Pending commands of a player, applied at its next fixed step in this bit order.
enum : uint8_t { cmdPlay = 0x01, cmdStop = 0x02, cmdPause = 0x04, cmdResume = 0x08, cmdSeek = 0x10 };

// The hidden runtime state of a player; the component store copies it with the record.
struct playerState {
  double time;   // simulation play time, not wrapped
  double shown;  // the play time the presentation pass last drew
  float seek;
  int32_t slot;  // 1-based cache of the service's record position; 0 none
  uint8_t cmd;
  bool playing, paused, first, pfirst, started, autoPlayed;
};

struct AnimationPlayer {
  ClipRef Clip;
  bool PlayOnStart;
  float Speed;
  LoopOverride Loop;
  animation::TimeDomain TimeDomain;
  float Time;
  bool Playing;
  int64_t Cycle;
  playerState st;
  static void vorn_fields(schema::FieldList<AnimationPlayer>& f);
};

AnimationPlayer DefaultPlayer();
void Play(AnimationPlayer& p, ClipRef clip);
void Stop(AnimationPlayer& p);
void Pause(AnimationPlayer& p);
void Resume(AnimationPlayer& p);
void Seek(AnimationPlayer& p, float t);
anim::LoopMode effectiveLoop(LoopOverride o, const anim::Clip& c);

// Parameters beyond this index of a controller have no value slot.
inline constexpr int kMaxParams = 32;

struct animatorState {
  anim::Machine m;
  double params[kMaxParams];
  AssetID ctrl;
  int32_t target;
  float fade;
  uint8_t cmd;  // 0 none, 1 play, 2 cross-fade
  bool on, autoPlayed;
  int32_t slot;
};

struct Animator {
  ControllerRef Controller;
  bool PlayOnStart;
  float Speed;
  animation::TimeDomain TimeDomain;
  animation::RootMotion RootMotion;
  bool RootFallback;
  core::mathx::Vec2 RootScale;
  std::string State;
  float Time;
  float Progress;
  bool Blending;
  animatorState st;
  static void vorn_fields(schema::FieldList<Animator>& f);
};

Animator DefaultAnimator();

// A controller prepared for playback, shared by every Animator and world using it.
struct ctrlEntry {
  anim::Graph g;
  std::vector<std::shared_ptr<const anim::Clip>> clips;  // per state; null when missing
  std::unordered_map<std::string, int32_t> params;
  std::unordered_map<std::string, int32_t> states;
};

// ---- the module -------------------------------------------------------------------------

class Service;

class Module final : public engine::module::Module {
 public:
  Module();
  engine::module::Info Info() const override;
  core::errs::Status Register(engine::module::Registry& r) override;
  core::errs::Status Init(engine::module::InitContext& ctx) override;
  core::errs::Status AttachWorld(const engine::module::AttachContext& ctx) override;
  void DetachWorld(const engine::module::AttachContext& ctx) override;
  std::string PackagePath() const override { return "vorn/modules/animation"; }
  std::string IconDir() const override { return "modules/animation/res/icons/src"; }

  void SetEvents(const std::vector<EventDesc>& events);
  // The id of a declared event.
  std::pair<int32_t, bool> EventID(std::string_view name) const;
  // The name of an event id; empty for an id outside the table.
  std::string EventName(int64_t id) const;
  const std::vector<EventDesc>& Events() const { return events; }

  // The decoded clip of an asset through the resolver's decoded-value cache; null when
  // it cannot be had. Shared: a player keeps its clip across a reload of the cache.
  std::shared_ptr<const anim::Clip> clip(asset::Resolver* res, const AssetID& id) const;
  // The prepared controller of an asset, once per resolver generation; null when missing,
  // unreadable or with problems.
  std::shared_ptr<const ctrlEntry> ctrl(asset::Resolver* res, const AssetID& id);
  std::shared_ptr<const ctrlEntry> newCtrl(asset::Resolver* res, anim::Graph g) const;

  struct signals {
    engine::module::Signal1<int64_t> finished;
    engine::module::Signal2<int64_t, float> event;
  } sig;
  struct asignals {
    engine::module::Signal1<int64_t> entered;
    engine::module::Signal1<int64_t> exited;
    engine::module::Signal2<int64_t, float> event;
  } asig;
  contracts::scriptevents::EventID ev = 0xFFFF;

 private:
  core::errs::Status registerTypes(engine::module::Registry& r);
  core::errs::Status registerAnimator(engine::module::Registry& r);
  void registerLibrary(engine::module::Registry& r);

  struct ctrlHit {
    asset::Resolver* res = nullptr;
    std::shared_ptr<const ctrlEntry> e;
    uint32_t gen = 0;
  };
  std::map<AssetID, ctrlHit> ctrls;
  std::vector<EventDesc> events;
  std::unordered_map<std::string, int32_t> names;
};

std::shared_ptr<Module> New();
// The world's animation service; null for an absent world or one without it.
Service* Of(const engine::World* w);

// The codecs through which the asset loader turns the built-in clip and controller texts
// into artifacts.
std::shared_ptr<asset::loader::AnimCodec> Codec();

// The module's files built in (its res/docs tree), as (path, bytes).
std::span<const std::pair<std::string_view, std::string_view>> embedded();
// Hands the module's documentation pages and try scenes (res/docs) to the registry;
// nothing when the tree has no such folder.
void registerDocs(engine::module::Registry& r);

}  // namespace vorn::modules::animation
