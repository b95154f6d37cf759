// The gameplay module: its identity, registration, world attachment, systems, the
// service's passes and its lookups (physics queries, recorder, removal).
#include <cmath>

#include "vorn/core/clock/clock.hpp"
#include "vorn/engine/context.hpp"
#include "vorn/engine/module/context.hpp"
#include "vorn/engine/module/registry.hpp"
#include "vorn/engine/recorder/recorder.hpp"
#include "vorn/engine/registry.hpp"
#include "vorn/engine/version.hpp"
#include "vorn/engine/world.hpp"
#include "vorn/modules/gameplay/gameplay.hpp"
#include "vorn/scene/propclaim/propclaim.hpp"
#include "vorn/scene/scene.hpp"
#include "vorn/scene/store.hpp"
#include "vorn/vfs/embedded.hpp"

namespace vorn::modules::gameplay {

namespace errs = vorn::core::errs;
namespace module = vorn::engine::module;
namespace q2d = vorn::contracts::physics2d;
namespace propclaim = vorn::scene::propclaim;

namespace {

constexpr std::string_view kGameplayService = "gameplay.service";
constexpr std::string_view kGameplayReceiver = "motion2d.receiver";

// A stateless system running one pass of the world's service, when it has one.
class gameplaySystem final : public engine::System {
 public:
  using Fn = void (*)(Service&, engine::Context&);
  // A plain function pointer: the lambdas passed in must capture nothing, which keeps the system
  // free of per-world state.
  explicit gameplaySystem(Fn f) : fn(f) {}
  void Run(engine::Context& ctx) override {
    // Worlds that are not played have no service, so every gameplay system passes over them.
    if (Service* s = Of(ctx.World)) fn(*s, ctx);
  }
  Fn fn;
};

void gameplayRegisterSystems(module::Registry& r) {
  // Shortens the registrations below; before and after name the systems that fix the order within
  // a phase.
  auto add = [&](const char* id, engine::Phase ph, engine::PauseMode pause, std::vector<std::string> before,
                 std::vector<std::string> after, gameplaySystem::Fn fn) {
    r.System(engine::SystemDesc{.ID = id,
                                .Phase = ph,
                                .Scope = engine::ScopeGame,
                                .Pause = pause,
                                .Before = std::move(before),
                                .After = std::move(after),
                                .System = std::make_shared<gameplaySystem>(fn)});
  };
  using P = engine::Phase;
  const auto normal = engine::PauseMode::PauseNormal;
  // Ahead of gameplay.motion, so a Move or Jump requested in a state's Fixed hook is used in the
  // same step.
  add("gameplay.fsm_fixed", P::PrePhysics, normal, {"gameplay.motion", "engine.intents"}, {"script.fixed"},
      [](Service& s, engine::Context& c) { s.FSMFixed(float(c.Dt)); });
  // After script.fixed for the same reason: requests made by scripts are in place when the
  // controllers step.
  add("gameplay.motion", P::PrePhysics, normal, {}, {"script.fixed", "engine.motion"},
      [](Service& s, engine::Context& c) { s.Fixed(float(c.Dt)); });
  // Runs once physics has moved the bodies and before script.events_fixed, so what Post raises is
  // there when that system runs.
  add("gameplay.post", P::PostPhysics, normal, {"script.events_fixed"}, {}, [](Service& s, engine::Context&) { s.Post(); });
  add("gameplay.fsm_update", P::Update, normal, {}, {"script.update"},
      [](Service& s, engine::Context& c) { s.FSMUpdate(float(c.Dt)); });
  // Ignores the pause, so health reports still go out and lifetimes are still visited while the
  // game stands still.
  add("gameplay.frame", P::PostUpdate, engine::PauseMode::PauseAlways, {}, {}, [](Service& s, engine::Context& c) {
    // Without a clock the context's own two deltas serve, in the same order: game time first, then
    // real time.
    if (c.Time) {
      s.Frame(float(c.Time->Span(core::clock::Game).Delta), float(c.Time->Span(core::clock::Real).Delta));
    } else {
      s.Frame(float(c.Dt), float(c.Unscaled));
    }
  });
}

}  // namespace

module::Info Module::Info() const {
  return module::Info{.ID = "gameplay",
                      .Version = std::string(engine::Version),
                      .Requires = {"physics", "script"},
                      .Builtin = true,
                      .NonDeterministic = "",
                      .DisplayName = "Gameplay",
                      .DocsOrder = 50,
                      .DocsIcon = "cat.gameplay",
                      .DocsGroup = "",
                      .Codes = {"GMP001", "GMP002", "GMP005", "GMP006"}};
}

// Declares components and signals first, and systems only when all of that worked.
errs::Status Module::Register(module::Registry& r) {
  // Errors are collected, not returned at once, so one run reports every group that failed.
  std::vector<errs::Error> failed;
  if (auto ok = registerMotion(r, *this); !ok) failed.push_back(ok.error());
  if (auto ok = registerCombat(r, *this); !ok) failed.push_back(ok.error());
  if (auto ok = registerZones(r, *this); !ok) failed.push_back(ok.error());
  if (auto ok = registerFSM(r, *this); !ok) failed.push_back(ok.error());
  // Leaving here means no template, save section or system is registered for a module with missing
  // declarations.
  if (!failed.empty()) return std::unexpected(errs::Join(std::move(failed)));
  registerTemplates(r);
  r.SaveSection("gameplay.respawn", newRespawnSection());
  gameplayRegisterSystems(r);
  if (auto docs = vfs::EmbeddedFolder(embedded(), "res/docs")) r.Docs(std::move(docs));
  if (auto msgs = vfs::EmbeddedFolder(embedded(), "res/i18n")) r.Messages(std::move(msgs));
  return {};
}

errs::Status Module::AttachWorld(const module::AttachContext& ctx) {
  // Not an error: other worlds simply get no service, and Of() returns null for them.
  if (!ctx.Play || !ctx.World || !ctx.Scene) return {};
  auto svc = std::make_shared<Service>(ctx.Scene, ctx.World, nullptr);
  // The address of the module's own member, filled during Register, which therefore has to come
  // before any attachment.
  svc->SetSignals(&sig);
  if (ctx.Log) svc->SetLog(ctx.Log);
  auto table = propclaim::Ensure(ctx.World);
  // The returned owner number marks this module's claims in the table; DetachWorld needs it to
  // drop them.
  svc->SetClaims(table, propclaim::Register(table.get(), "gameplay"));
  // Published last, when signals, log and claims are set. The same object is then offered under a
  // second id for callers that only know the receiver contract.
  ctx.World->SetService(kGameplayService, engine::ServiceValue(svc));
  ctx.World->SetView(kGameplayReceiver, engine::ServiceValue(svc));
  return {};
}

void Module::DetachWorld(const module::AttachContext& ctx) {
  if (!ctx.Play || !ctx.World) return;
  // Has to precede the removals: Of() finds the service through the entry removed below, and
  // without it the claims would stay in the table.
  if (Service* s = Of(ctx.World)) propclaim::Drop(s->Claims(), s->Owner());
  ctx.World->RemoveService(kGameplayReceiver);
  ctx.World->RemoveService(kGameplayService);
}

std::shared_ptr<Module> New() { return std::make_shared<Module>(); }

// Accepts a null world, and returns null as well when the entry is missing or holds another type.
Service* Of(const engine::World* w) {
  if (!w) return nullptr;
  auto v = w->ServiceAny(kGameplayService);
  return v ? v->Ptr<Service>() : nullptr;
}

// ---- the service ---------------------------------------------------------------------------

Service::Service(scene::Scene* s, engine::World* w, q2d::Queries* qs) : scene(s), world(w), q(qs) {}

void Service::SetLog(std::shared_ptr<core::log::Logger> l) {
  log = std::make_unique<core::log::ChannelLogger>(std::move(l), "gameplay");
}

q2d::Queries* Service::queries() {
  // A found pointer is kept for good; without a world there is nowhere to look.
  if (q || !world) return q;
  // The first entry of the id; a missing physics service is looked for again next time.
  if (auto v = world->ServiceAny("physics2d.queries")) q = v->Ptr<q2d::Queries>();
  return q;
}

// Steps every controller of the world once, between the opening and closing of this owner's
// claims.
void Service::Fixed(float step) {
  // Stored before the checks, so Post still runs combat and zones in a world without physics.
  dt = step;
  q2d::Queries* qs = queries();
  // Written as a negated comparison so that NaN is refused too; step <= 0 would let it pass.
  if (!qs || !(step > 0)) return;
  const Vec2 gv = qs->Gravity();
  // Only the strength is kept: gravity (3, -4) gives 5, and its direction is not used from here.
  g = gv.Len();
  stats.Steps++;
  propclaim::Begin(cl.get(), owner);
  // EachAll visits entries whatever the state of their node, while Post uses the narrower Each.
  if (auto* st = scene::storeOf<Motion2D>(*scene)) st->EachAll([&](NodeHandle h, Motion2D* m) { stepOne(h, *m); });
  propclaim::End(cl.get(), owner);
}

// Reports controller events, then settles the rest of the step in a fixed order, each rule seeing
// what the earlier ones changed.
void Service::Post() {
  if (auto* st = scene::storeOf<Motion2D>(*scene)) st->Each([&](NodeHandle h, Motion2D* m) { postOne(h, *m); });
  // A zero step still emits the controller events above but applies no rule below.
  if (!(dt > 0)) return;
  hurts.clear();
  // Every hurtbox must be gathered before the first hitbox looks, otherwise a hit would depend on
  // the order of the store.
  if (auto* st = scene::storeOf<Hurtbox2D>(*scene)) st->Each([&](NodeHandle h, Hurtbox2D* c) { collectHurt(h, *c); });
  if (auto* st = scene::storeOf<Hitbox2D>(*scene)) st->Each([&](NodeHandle h, Hitbox2D* c) { hitOne(h, *c); });
  if (auto* st = scene::storeOf<KillZone2D>(*scene)) st->Each([&](NodeHandle h, KillZone2D* c) { killOne(h, *c); });
  if (auto* st = scene::storeOf<Checkpoint2D>(*scene))
    st->Each([&](NodeHandle h, Checkpoint2D* c) { checkpointOne(h, *c); });
  if (auto* st = scene::storeOf<Pickup2D>(*scene)) st->Each([&](NodeHandle h, Pickup2D* c) { pickupOne(h, *c); });
  // After the zones, so a respawn sees the checkpoints reached in this very pass.
  if (auto* st = scene::storeOf<Respawn>(*scene)) st->Each([&](NodeHandle h, Respawn* c) { respawnOne(h, *c); });
  // Last, so health timing follows the hits and kill zones of the step.
  if (auto* st = scene::storeOf<Health>(*scene)) st->Each([&](NodeHandle h, Health* c) { healthFixed(h, *c); });
}

void Service::Frame(float g0, float r0) {
  // Both deltas are stored because the per-component methods take no time argument.
  game = g0;
  real = r0;
  // Reports go first, so a node whose lifetime ends in this frame has its health changes flushed
  // before lifeOne runs.
  if (auto* st = scene::storeOf<Health>(*scene)) st->Each([&](NodeHandle h, Health* c) { flushHealth(h, *c); });
  if (auto* st = scene::storeOf<Lifetime>(*scene)) st->Each([&](NodeHandle h, Lifetime* c) { lifeOne(h, *c); });
}

void Service::record(NodeHandle h, std::string_view name, std::string_view detail) {
  if (!world || !world->Recorder) return;
  // A node that is already gone is recorded with an empty id, which keeps the event itself.
  const core::ids::NodeID id = scene->IsAlive(h) ? scene->ID(h) : core::ids::NodeID{};
  engine::recorder::Add(world->Recorder, engine::recorder::Kind::Gameplay, id, core::ids::NodeID{}, name, detail);
}

// Removes a node through the spawn service when asked to and able to, and destroys it otherwise.
void Service::remove(NodeHandle h, bool despawn) {
  if (despawn && world) {
    // The first entry of the id decides; a value without the contract falls back.
    if (auto v = world->ServiceAny("spawn.service")) {
      if (despawner* d = v->Ptr<despawner>()) {
        d->Despawn(h);
        // Returning here matters: going on would destroy a node just handed to the spawn service.
        return;
      }
    }
  }
  scene->Destroy(h);
}

// False means the node is dead or has no controller, so the caller can move it some other way.
// True means the displacement is filed for the next fixed step, not yet carried out.
bool Service::AddDisplacement(NodeHandle n, Vec2 d) {
  if (!scene->IsAlive(n)) return false;
  Motion2D* m = scene::Get<Motion2D>(*scene, n);
  if (!m) return false;
  m->AddDisplacement(d);
  return true;
}

}  // namespace vorn::modules::gameplay
