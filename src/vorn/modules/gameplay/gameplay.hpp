// The gameplay module ("gameplay"): character controllers (Motion2D), hit points and
// hits (Health, Hurtbox2D, Hitbox2D), state machines, kill zones, checkpoints, pickups,
// respawn and lifetimes. Every rule runs as a method of one per-world Service, created
// for play worlds only, inside the module's five systems.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vorn/contracts/despawn/despawn.hpp"
#include "vorn/contracts/motion2d/motion2d.hpp"
#include "vorn/contracts/physics2d/physics2d.hpp"
#include "vorn/contracts/scriptcall/scriptcall.hpp"
#include "vorn/core/errs/errs.hpp"
#include "vorn/core/log/log.hpp"
#include "vorn/core/mathx/bounds.hpp"
#include "vorn/core/mathx/mat.hpp"
#include "vorn/core/mathx/vec.hpp"
#include "vorn/core/rewind/rewind.hpp"
#include "vorn/engine/module/module.hpp"
#include "vorn/engine/module/signals.hpp"
#include "vorn/engine/service_value.hpp"
#include "vorn/scene/node_handle.hpp"
#include "vorn/scene/noderef.hpp"
#include "vorn/script/vm/value.hpp"

namespace vorn::schema {
// Forward declarations are enough here because this header uses these types only through pointers,
// references and declared signatures; a source file that looks inside them includes their headers.
template <class T>
class FieldList;
}
namespace vorn::scene {
class Scene;
}
namespace vorn::scene::propclaim {
class Table;
}
namespace vorn::engine {
class World;
}
namespace vorn::engine::module {
template <class A>
struct Signal1;
template <class A, class B>
struct Signal2;
class Registry;
struct ValidateContext;
}  // namespace vorn::engine::module
namespace vorn::engine::problems {
// Appears only as the element of a returned vector, so code that calls the validators needs the
// full type.
struct Diagnostic;
}
namespace vorn::contracts::persistence {
class Section;
}

namespace vorn::modules::gameplay {

using core::mathx::Mat3;
using core::mathx::Rect;
using core::mathx::Vec2;
using scene::NodeHandle;

// ---- enumerations ----------------------------------------------------------------------

enum Mode : uint8_t { ModePlatformer = 0, ModeTopDown = 1 };
// LeaveKeep is zero, so a value-initialised Motion2D holds it.
enum LeaveMode : uint8_t { LeaveKeep = 0, LeaveDrop = 1, LeaveAdd = 2 };
// Unscoped, so a Shape converts by itself to the uint8_t that areaOf takes.
enum Shape : uint8_t { ShapeBox = 0, ShapeCircle = 1 };
enum Policy : uint8_t { PolicyOnEnter = 0, PolicyOncePerActivation = 1, PolicyPeriodic = 2 };

// Event bits of a controller raised in its fixed step and emitted by the post pass.
enum : uint8_t { evLanded = 1, evLeft = 2, evJumped = 4, evWall = 8, evCeiling = 16, evClimbed = 32 };

// ---- Motion2D --------------------------------------------------------------------------

struct motionState {
  // None of these members has an initialiser. A record must come from DefaultMotion() or be
  // value-initialised, otherwise it starts with indeterminate values.
  Vec2 move;
  // jumpReq and jumpRel are set by Jump() and JumpReleased(). Being flags, several calls before a
  // step merge into one request.
  bool jumpReq, jumpRel, jumping;
  Vec2 dashVel;
  float dashLeft;
  Vec2 addVel;
  bool stop, teleport;
  Vec2 teleportTo;
  bool keepVel;
  float coyote, buffer;
  bool grounded;
  Vec2 floorN;
  NodeHandle ground;
  Vec2 platVel;
  // Holds the ev bits combined with or: a step that both lands and touches a wall gives 1 | 8 = 9.
  uint8_t events;
  float landSpeed;
  Vec2 wallN, disp, climbFrom, climbRise, climbFwd;
  float climbLeft;
  NodeHandle climbFloor;
  // The only field of this struct that Service::Hash leaves out. A new field that affects movement
  // has to be added there by hand.
  bool warned;
};

// Character controller component. Callers change the settings and file requests through the
// methods; the requests rest in st until Service::Fixed reaches the record through stepOne, and
// Service::Post then runs postOne on it.
struct Motion2D {
  // The type is qualified because the member of the same name hides it inside the struct.
  gameplay::Mode Mode;
  Vec2 UpDirection;
  float MaxSpeed, Accel, Decel, AirControl, GravityScale, MaxFallSpeed, JumpHeight, JumpSpeed, JumpCut, CoyoteTime,
      JumpBuffer, MaxSlope, StepHeight, SnapToGround, SafeMargin;
  int32_t MaxSlides;
  int64_t CollisionMask;
  bool PushBodies, MovingPlatforms;
  LeaveMode PlatformOnLeave;
  bool FaceMovement, DashGravity;
  float LedgeClimb, ClimbTime;
  Vec2 Velocity;
  bool Grounded, OnWall, OnCeiling;
  Vec2 WallNormal, FloorNormal;
  float FloorAngle;
  scene::NodeRef GroundBody;
  bool Climbing;
  motionState st;

  // Requests for the next fixed step.
  void Move(float x);
  void MoveDir(Vec2 dir);
  // Sets a flag and nothing else, so calling it at any point between two steps has the same
  // effect.
  void Jump() { st.jumpReq = true; }
  void JumpReleased() { st.jumpRel = true; }
  void Dash(Vec2 velocity, float seconds);
  void AddVelocity(Vec2 v);
  // Service::AddDisplacement forwards here for callers that know only a node handle.
  void AddDisplacement(Vec2 d);
  // Velocity is not touched here, so reading it right after the call still gives the old value.
  void Stop() { st.stop = true; }
  void Teleport(Vec2 p);

  static void vorn_fields(schema::FieldList<Motion2D>& f);
};
// Supplies the starting values, since the struct itself has no member initialisers.
Motion2D DefaultMotion();

// ---- Health ----------------------------------------------------------------------------

struct healthState {
  bool ready;
  // Running amount and source for the next report. There is a single source slot, so damage from
  // two nodes between flushes cannot name both.
  int32_t dmg;
  NodeHandle dmgSrc;
  int32_t healed;
  bool died;
  // Kept apart from dmgSrc, so the source of a death has its own place beside the source of the
  // damage.
  NodeHandle diedSrc;
  bool revived, arm;
  float invuln;
};

// Hit points of a node. Service::Post runs healthFixed on the record in the fixed step, and
// Service::Frame runs flushHealth later, also while the game is paused, because that system
// ignores the pause.
struct Health {
  int32_t Max, Current, Team;
  float InvulnTime;
  bool DestroyOnDeath, DespawnOnDeath, Invulnerable, Dead;
  healthState st;

  // The changes apply at once; their reports wait for the service's next flush.
  bool Damage(int32_t amount, NodeHandle source);
  void Heal(int32_t amount);
  // Takes a source as Damage does, but no amount and no result.
  void Kill(NodeHandle source);
  void Revive(int32_t hp);
  void SetInvulnerable(float seconds);
  // Makes the record ready: a first use starts at Max when Current is not positive.
  void start();

  static void vorn_fields(schema::FieldList<Health>& f);
};
Health DefaultHealth();

// ---- hit areas ---------------------------------------------------------------------------

// A world-space area: an oriented box (centre and two half axes) or a circle.
struct area {
  // The corners of a box are c plus or minus ax plus or minus ay. With c (5, 5), ax (2, 0) and ay
  // (0, 1) it spans x from 3 to 7 and y from 4 to 6; rotated axes tilt it.
  Vec2 c, ax, ay;
  float r;
  // Selects which description counts: r for a circle, the two half axes for a box.
  bool circle;

  bool contains(Vec2 p) const;
  Vec2 closest(Vec2 p) const;
};
// Builds the area from a rectangle and the matrix m, so two areas can be compared without knowing
// their nodes.
area areaOf(uint8_t shape, Rect r, const Mat3& m);
bool overlap(const area& a, const area& b);

struct Hurtbox2D {
  Rect Area;
  gameplay::Shape Shape;
  float Multiplier;
  bool Active;
  // A reference to a node, not to the component. The member name hides the struct Health within
  // this type.
  scene::NodeRef Health;
  static void vorn_fields(schema::FieldList<Hurtbox2D>& f);
};
Hurtbox2D DefaultHurtbox();

// What a hitbox remembers about one target between passes, keyed by node handle.
struct hitRec {
  NodeHandle node;
  bool inside, seen, hit;
  float timer;
};
struct hitState {
  // Service::Hash walks this list in its stored order, so two runs that should match must also add
  // targets in the same order.
  std::vector<hitRec> recs;
  bool pulse;
};

struct Hitbox2D {
  Rect Area;
  gameplay::Shape Shape;
  int32_t Damage;
  Vec2 Knockback;
  bool KnockbackFromCenter;
  int32_t Team;
  bool FriendlyFire;
  gameplay::Policy Policy;
  float Period;
  bool Active;
  hitState st;

  // Clearing the records forgets earlier contacts, so a call on a box that is already active also
  // begins a new activation. Writing Active = true directly would keep the old records.
  void Activate() {
    Active = true;
    st.recs.clear();
  }
  // Leaves the records in place; the next Activate() or Pulse() drops them.
  void Deactivate() { Active = false; }
  // Works without changing Active. Two calls before the flag is consumed count as one pulse.
  void Pulse() {
    st.recs.clear();
    st.pulse = true;
  }
  static void vorn_fields(schema::FieldList<Hitbox2D>& f);
};
Hitbox2D DefaultHitbox();

// Snapshot of one hurtbox, gathered by collectHurt at the start of the combat part of Post and
// read by the hitboxes after it. It holds handles and copied values, so it keeps no pointer into a
// component store.
struct hurtRec {
  NodeHandle node, health;
  int32_t team;
  float mult;
  area ar;
};

// ---- state machines ----------------------------------------------------------------------

struct fsmHooks {
  // Script functions bound to one state by name: for a state Run these are EnterRun, ExitRun,
  // FixedRun and UpdateRun.
  contracts::scriptcall::Ref enter, exit, fixed, update;
  // Tell whether a hook exists, as a state may define only some of them. A function with the wrong
  // parameters counts as absent, such as an UpdateIdle that takes no step.
  bool hasEnter, hasExit, hasFixed, hasUpdate;
};
struct fsmState {
  bool started;
  uint64_t gen;
  // Looked-up bindings rather than game state; Service::Hash covers neither these nor gen.
  std::vector<fsmHooks> hooks;
  // Positive while a request waits. One integer holds one request, not a list of them.
  int32_t queued;
};

// Named states whose hooks run on the node's scripts. Go() files a request, and the fixed and
// update passes of the service carry it out, so Current does not change inside Go().
struct StateMachine {
  std::vector<std::string> States;
  std::string Initial, Current, Previous;
  float Time;
  // Position of Current in States; the world hash uses this number in place of the name.
  int32_t Index;
  fsmState st;

  // Queues the first state of the name; false (nothing queued) for an unknown name.
  bool Go(std::string_view state);
  // The started test keeps this false until the initial state has been entered, whatever Current
  // holds.
  bool Is(std::string_view state) const { return st.started && Current == state; }
  static void vorn_fields(schema::FieldList<StateMachine>& f);
};
StateMachine DefaultStateMachine();

// ---- zones, respawn, lifetimes -----------------------------------------------------------

struct zoneState {
  // Only inside and used enter the world hash, so next must not carry anything from one step to
  // another.
  std::vector<NodeHandle> inside, next;
  bool used;
};

struct KillZone2D {
  Rect Area;
  std::string Tag;
  zoneState st;
  static void vorn_fields(schema::FieldList<KillZone2D>& f);
};
// Same zoneState as the other zones, with a Priority that has its counterpart in respawnState.
struct Checkpoint2D {
  Rect Area;
  int32_t Priority;
  bool Once;
  scene::NodeRef SpawnPoint;
  zoneState st;
  static void vorn_fields(schema::FieldList<Checkpoint2D>& f);
};
struct Pickup2D {
  Rect Area;
  std::string Tag;
  bool Once, Despawn;
  zoneState st;
  static void vorn_fields(schema::FieldList<Pickup2D>& f);
};

struct respawnState {
  // Needs hasPoint beside it, because (0, 0) is a valid place and cannot mean unset.
  Vec2 point;
  bool hasPoint;
  // Paired with hasPri for the same reason: 0 is an ordinary priority.
  int32_t priority;
  bool hasPri;
  // Paired with waiting, so a time of 0 need not stand for having no respawn under way.
  float pending;
  bool waiting;
};
struct Respawn {
  float Delay;
  bool RestoreHealth, ResetVelocity, Persist;
  respawnState st;

  void Trigger();
  // Leaves priority and hasPri as they were, so a point set by hand does not alter the recorded
  // priority.
  void SetPoint(Vec2 p) {
    st.point = p;
    st.hasPoint = true;
  }
  static void vorn_fields(schema::FieldList<Respawn>& f);
};

struct lifeState {
  bool started, done;
};
// Handled by lifeOne in the frame pass, not in the fixed step, where both the game and the real
// time delta are at hand.
struct Lifetime {
  float Seconds;
  bool Unscaled, Despawn;
  float Remaining;
  lifeState st;
  static void vorn_fields(schema::FieldList<Lifetime>& f);
};

KillZone2D DefaultKillZone();
Checkpoint2D DefaultCheckpoint();
Pickup2D DefaultPickup();
Respawn DefaultRespawn();
Lifetime DefaultLifetime();

// ---- the module --------------------------------------------------------------------------

// The handles of the fifteen component signals, shared by every world's service.
struct signals {
  std::shared_ptr<engine::module::Signal1<float>> landed;
  std::shared_ptr<engine::module::Signal0> left, jumped;
  std::shared_ptr<engine::module::Signal1<Vec2>> wall;
  std::shared_ptr<engine::module::Signal0> ceiling, climbed;
  // Amount first, then node; hit below passes the node first and the number second, so handlers of
  // the two are not interchangeable.
  std::shared_ptr<engine::module::Signal2<int64_t, NodeHandle>> damaged;
  std::shared_ptr<engine::module::Signal1<int64_t>> healed;
  std::shared_ptr<engine::module::Signal1<NodeHandle>> died;
  std::shared_ptr<engine::module::Signal0> revived;
  std::shared_ptr<engine::module::Signal2<NodeHandle, int64_t>> hit;
  std::shared_ptr<engine::module::Signal1<NodeHandle>> reached;
  std::shared_ptr<engine::module::Signal0> respawned;
  std::shared_ptr<engine::module::Signal1<NodeHandle>> collected;
  // Carries the old state and then the new one, as two integers.
  std::shared_ptr<engine::module::Signal2<int64_t, int64_t>> changed;
};

// Shared by all worlds, while each play world gets its own Service from AttachWorld.
class Module final : public engine::module::Module {
 public:
  engine::module::Info Info() const override;
  core::errs::Status Register(engine::module::Registry& r) override;
  core::errs::Status AttachWorld(const engine::module::AttachContext& ctx) override;
  void DetachWorld(const engine::module::AttachContext& ctx) override;
  std::string IconDir() const override { return "modules/gameplay/res/icons/src"; }
  std::string PackagePath() const override { return "vorn/modules/gameplay"; }

  // Filled during Register. Every attached service keeps a plain pointer to it, so the module must
  // outlive those services.
  gameplay::signals sig;
};

std::shared_ptr<Module> New();

// The module's embedded files (res/docs, res/i18n), generated by the build.
std::span<const std::pair<std::string_view, std::string_view>> embedded();

// The declaration steps of Register; each fills its signals into m.sig.
core::errs::Status registerMotion(engine::module::Registry& r, Module& m);
core::errs::Status registerCombat(engine::module::Registry& r, Module& m);
core::errs::Status registerZones(engine::module::Registry& r, Module& m);
core::errs::Status registerFSM(engine::module::Registry& r, Module& m);
// Returns no status; Register calls it only once the four declaration steps have succeeded.
void registerTemplates(engine::module::Registry& r);

// The save-game section "gameplay.respawn".
std::shared_ptr<contracts::persistence::Section> newRespawnSection();

// What removing a node through its pool needs of the spawn service ("spawn.service").
using despawner = contracts::despawn::Despawner;

// The service's counters, each since the service was made.
struct Stats {
  // Neither hashed nor restored, so after a rewind the counters go on from where they were.
  uint64_t Hits, Deaths, Respawns, Pickups, Controllers, Casts, Steps;
};

// The scratch of the controller being stepped.
struct pass {
  // One instance lives in the Service and is reused for each controller, so the solver must not be
  // entered for a second controller while a step is running.
  NodeHandle h;
  // Plain pointer into the component store, meaningful only during the step of that controller.
  Motion2D* c;
  contracts::physics2d::QueryFilter f;
  Vec2 up, right;
  float cosMax, margin;
  bool floor, wall, ceil;
  Vec2 floorN, wallN;
  NodeHandle ground;
  bool wasGrounded;  // grounded at the start of the step
};

// Runs the gameplay rules of one play world. Lasting state belongs in the components; the members
// here are lookups, counters and values passed between methods. That split is what lets Capture
// return an empty key and Restore do nothing.
class Service final : public core::rewind::Keyframer, public contracts::motion2d::Receiver {
 public:
  using vorn_contracts = engine::Contracts<core::rewind::Keyframer, contracts::motion2d::Receiver>;

  // The queries may be null; queries() then finds them through the world when first needed.
  Service(scene::Scene* s, engine::World* w, contracts::physics2d::Queries* q);

  // The three passes and the two state-machine passes.
  void Fixed(float dt);
  // Relies on the step length stored by the last Fixed, so it belongs after Fixed in each step.
  void Post();
  void Frame(float game, float real);
  void FSMFixed(float dt);
  void FSMUpdate(float dt);

  // Returns a copy. The type is qualified because this method hides its name.
  gameplay::Stats Stats() const { return stats; }
  contracts::physics2d::Queries* queries();
  bool AddDisplacement(NodeHandle n, Vec2 d) override;

  std::shared_ptr<core::rewind::Key> Capture(std::shared_ptr<core::rewind::Key> prev) override;
  void Hash(core::rewind::Hasher& h) override;
  void Restore(const core::rewind::Key& key) override;

  // Borrowed, not owned: the pointer leads into the Module.
  void SetSignals(const gameplay::signals* s) { sig = s; }
  void SetLog(std::shared_ptr<core::log::Logger> l);
  void SetClaims(std::shared_ptr<scene::propclaim::Table> t, uint8_t o) {
    cl = std::move(t);
    owner = o;
  }
  uint8_t Owner() const { return owner; }
  // May be null, and stays owned by the service. DetachWorld uses it with Owner() to give the
  // claims back.
  scene::propclaim::Table* Claims() const { return cl.get(); }

  // Per-component rules, in the order the passes run them.
  void stepOne(NodeHandle h, Motion2D& m);
  void postOne(NodeHandle h, Motion2D& m);
  void collectHurt(NodeHandle h, Hurtbox2D& hb);
  void hitOne(NodeHandle h, Hitbox2D& hb);
  void killOne(NodeHandle h, KillZone2D& k);
  void checkpointOne(NodeHandle h, Checkpoint2D& c);
  void pickupOne(NodeHandle h, Pickup2D& p);
  void respawnOne(NodeHandle h, Respawn& r);
  void healthFixed(NodeHandle h, Health& hp);
  // Runs in Frame, unlike healthFixed above, so reports of several fixed steps can meet in one
  // flush.
  void flushHealth(NodeHandle h, Health& hp);
  void lifeOne(NodeHandle h, Lifetime& l);
  void fsmFixed(NodeHandle h, StateMachine& m);
  void fsmUpdate(NodeHandle h, StateMachine& m);

  void onDeath(NodeHandle h, Health& hp);
  void remove(NodeHandle h, bool despawn);
  void record(NodeHandle h, std::string_view name, std::string_view detail);
  std::pair<NodeHandle, bool> healthOwner(NodeHandle h);

  // Both pointers are borrowed; the service is stored in the world it points to.
  scene::Scene* scene;
  engine::World* world;

 private:
  // Solver pieces.
  bool cast(Vec2 from, Vec2 delta, contracts::physics2d::CastHit& out);
  void classify(Vec2 n, bool& floor, bool& ceil) const;
  std::pair<bool, Vec2> platformer(Vec2 v0, float dt);
  Vec2 topDown(Vec2 v0, float dt);
  Vec2 depenetrate();
  Vec2 slide(Vec2& v, Vec2 s, Vec2 m);
  Vec2 wallSlide(Vec2 v, Vec2 n) const;
  bool stepUp(Vec2& x, Vec2 r);
  Vec2 snap(bool jumped, Vec2 o);
  bool ledge(Motion2D& m, Vec2 p, Vec2 o, Vec2 v);
  void climb(NodeHandle h, Motion2D& m, Vec2 p, float a);
  void finish(NodeHandle h, Motion2D& m, bool jumped, Vec2 p, float a, Vec2 o, Vec2 v, float u0);
  float jumpSpeed(const Motion2D& m) const;
  void claim(NodeHandle h);
  void warn(NodeHandle h, Motion2D& m, const core::errs::Error& e);

  // Combat.
  void strike(NodeHandle hn, Hitbox2D& hb, NodeHandle src, const hurtRec& rec, Vec2 centre);
  void knock(NodeHandle hn, Hitbox2D& hb, NodeHandle target, Vec2 centre);

  // Zones.
  void candidates(std::string_view tag, int kind);
  // Returns a reference and not a copy, so a caller should finish with the list before the next
  // zone is processed.
  std::vector<NodeHandle>& enterZone(zoneState& z, const area& a);

  // State machines.
  contracts::scriptcall::Caller* caller();
  void bindHooks(NodeHandle h, StateMachine& m);
  // The has flag travels with the reference, so callers can pass a hook the state does not define.
  void runDt(const contracts::scriptcall::Ref& r, bool has, float dt);
  void runHook(const contracts::scriptcall::Ref& r, bool has);
  void startFSM(NodeHandle h, StateMachine& m);
  // Performs at most eight transitions per call and leaves the next request queued. This bounds
  // two states that ask for each other on entry: an update pass applies twice, around the Update
  // hook, and so makes 16 changes at most.
  void applyQueued(NodeHandle h, StateMachine& m);

  contracts::physics2d::Queries* q = nullptr;
  const gameplay::signals* sig = nullptr;
  std::unique_ptr<core::log::ChannelLogger> log;
  // dt stays 0 until the first Fixed, which makes an earlier Post skip combat, zones and respawns.
  float dt = 0, g = 0, game = 0, real = 0;
  pass p{};
  contracts::physics2d::CastHit pen[4]{};
  // Emptied and refilled by each Post that runs combat; a member so that its storage is reused.
  std::vector<hurtRec> hurts;
  std::vector<NodeHandle> cand, entered;
  gameplay::Stats stats{};
  // Set only while Hash runs and null again afterwards, as the hasher belongs to the caller.
  core::rewind::Hasher* hh = nullptr;
  contracts::scriptcall::Caller* call = nullptr;
  std::shared_ptr<void> callKeep;  // keeps the caller alive while cached
  float fdt = 0;
  script::vm::Value args[1]{};
  std::shared_ptr<scene::propclaim::Table> cl;
  uint8_t owner = 0;
};

// The world's gameplay service, or null.
Service* Of(const engine::World* w);

// The validation hooks of Motion2D, Hurtbox2D and StateMachine.
std::vector<engine::problems::Diagnostic> validateMotion(const engine::module::ValidateContext& ctx, Motion2D* m);
std::vector<engine::problems::Diagnostic> validateHurt(const engine::module::ValidateContext& ctx, Hurtbox2D* h);
// Stops at the first problem it finds, so a list of states with two faults yields one diagnostic.
std::vector<engine::problems::Diagnostic> validateFSM(const engine::module::ValidateContext& ctx, StateMachine* m);

// Saturating helpers of the health arithmetic and the strike amount.
int32_t satI32(int64_t v);
int32_t strikeAmount(int32_t damage, float mult);

}  // namespace vorn::modules::gameplay
