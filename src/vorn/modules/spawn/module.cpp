// The spawning module: its two script events, the park system, the functions it adds to
// "vorn/scene" and one Service per play world.
#include <memory>
#include <string>

#include <fmt/format.h>

#include "vorn/engine/context.hpp"
#include "vorn/engine/engine.hpp"
#include "vorn/engine/module/context.hpp"
#include "vorn/engine/module/registry.hpp"
#include "vorn/engine/version.hpp"
#include "vorn/engine/world.hpp"
#include "vorn/modules/spawn/spawn.hpp"
#include "vorn/script/bind/asset_ref.hpp"
#include "vorn/script/bind/ctx.hpp"
#include "vorn/script/bind/func.hpp"
#include "vorn/vfs/embedded.hpp"

namespace vorn::modules::spawn {

namespace errs = vorn::core::errs;
namespace module = vorn::engine::module;
namespace bind = vorn::script::bind;
using core::mathx::Vec2;

namespace spawnmod {

// Lets the world's service do its parking once per run of the system. Worlds without a service,
// such as those attached for editing, are skipped.
struct parkSystem final : engine::System {
  void Run(engine::Context& ctx) override {
    if (Service* s = Of(ctx.World)) s->Park();
  }
};

// The key is made once, on the first call, and reused by each lookup. Its text must match the name
// given to SetService and RemoveService, or Of would find nothing.
engine::ServiceKey serviceKey() {
  static const engine::ServiceKey k = engine::KeyOf("spawn.service");
  return k;
}

// A prefab reference as scripts pass it; only its identity is used.
struct PrefabArg {
  AssetID ID{};
  std::string_view AssetKind() const { return "prefab"; }
  AssetID AssetRefID() const { return ID; }
  void SetAssetRefID(AssetID id) { ID = id; }
};

// Finds the service for a script call. Since AttachWorld creates one only for Play, a null result
// also means the call has been failed with a message, and callers just return.
Service* spawner(bind::Ctx& c) {
  Service* s = Of(c.World);
  if (!s) c.Fail("spawning works only during Play");
  return s;
}

// The shared path of Spawn and SpawnAt. Both kinds of failure, no service and a refused spawn,
// fail the call and return an empty handle, so a script error never comes with a usable node.
H spawnCall(bind::Ctx& c, PrefabArg prefab, H parent, Vec2 pos, float rot) {
  Service* s = spawner(c);
  if (!s) return {};
  auto r = s->Spawn(prefab.ID, parent, pos, rot);
  if (!r) {
    c.Fail(r.error().Text());
    return {};
  }
  return *r;
}

}  // namespace spawnmod

// Accepts a null world and answers null, so callers have a single check to make for no world and
// no service.
Service* Of(const engine::World* w) { return w ? w->Get<Service>(spawnmod::serviceKey()) : nullptr; }

module::Info Module::Info() const {
  return module::Info{.ID = "spawn",
                      .Version = std::string(engine::Version),
                      .Requires = {},
                      .Builtin = true,
                      .NonDeterministic = "",
                      .DisplayName = "Spawning",
                      .DocsOrder = 70,
                      .DocsIcon = "file.prefab",
                      .DocsGroup = "",
                      .Codes = {}};
}

// The event ids stored in ev here are handed to each Service in AttachWorld, so registration has
// to come before any world is attached.
errs::Status Module::Register(module::Registry& r) {
  if (auto docs = vfs::EmbeddedFolder(embedded(), "res/docs")) r.Docs(std::move(docs));
  ev.Spawned = r.ScriptEvent({.Name = "OnSpawned",
                              .Params = {},
                              .Names = {},
                              .Doc = "OnSpawned runs on every script of a spawned prefab copy, after Ready for a new "
                                     "copy and instead of it for a copy taken from a pool."});
  ev.Despawned = r.ScriptEvent({.Name = "OnDespawned",
                                .Params = {},
                                .Names = {},
                                .Doc = "OnDespawned runs on every script of a pooled copy when it is despawned, before "
                                       "its coroutines and connections end."});
  // Parking is registered to run under pause as well, and it declares no order against other
  // systems in its phase.
  r.System(engine::SystemDesc{.ID = "spawn.park",
                              .Phase = engine::Phase::Animation,
                              .Scope = engine::ScopeGame,
                              .Pause = engine::PauseMode::PauseAlways,
                              .Before = {},
                              .After = {},
                              .System = std::make_shared<spawnmod::parkSystem>()});
  // Without script bindings there is nowhere to add functions, so the module then registers only
  // its events, system and docs.
  if (r.Bindings()) installScript(r.ScriptModule("vorn/scene"));
  return {};
}

errs::Status Module::AttachWorld(const module::AttachContext& ctx) {
  // Attaching for editing succeeds without creating a service. That absence is what makes the
  // script functions report that spawning works only during Play.
  if (!ctx.Play || !ctx.World || !ctx.Scene) return {};
  // The world shares ownership of the service, but the service is given plain pointers to the
  // scene and world, so both must stay alive until DetachWorld closes it.
  ctx.World->SetService("spawn.service", engine::ServiceValue(std::make_shared<Service>(ctx.Scene, ctx.World, ev)));
  return {};
}

void Module::DetachWorld(const module::AttachContext& ctx) {
  if (!ctx.Play || !ctx.World) return;
  // Close must come before the removal: afterwards Of could no longer find the service, and the
  // world may have held the last reference to it.
  if (Service* s = Of(ctx.World)) s->Close();
  ctx.World->RemoveService("spawn.service");
}

// The lambdas capture nothing and find the service through the calling world, so one registration
// serves several play worlds at once.
void installScript(bind::Module& m) {
  using spawnmod::PrefabArg;
  // Uses the same path as SpawnAt, with an empty parent handle and a rotation of 0.
  bind::Func2<PrefabArg, Vec2, H>(
      m, "Spawn", [](bind::Ctx& c, PrefabArg p, Vec2 pos) { return spawnmod::spawnCall(c, p, H{}, pos, 0); },
      bind::Doc("Spawn places a copy of a prefab at a position under the scene root, taken from its pool when one is "
                "free."),
      bind::Params("prefab", "position"), bind::Example("b := scene.Spawn(Bullet, node.WorldPosition())"));
  bind::Func4<PrefabArg, H, Vec2, float, H>(
      m, "SpawnAt",
      [](bind::Ctx& c, PrefabArg p, H parent, Vec2 pos, float rot) {
        return spawnmod::spawnCall(c, p, parent, pos, rot);
      },
      bind::Doc("SpawnAt places a copy of a prefab under parent with a local position and rotation."),
      bind::Params("prefab", "parent", "position", "rotation"),
      bind::Example("fx := scene.SpawnAt(Spark, node, Vec2{}, 0)"));
  bind::Proc1<H>(
      m, "Despawn",
      [](bind::Ctx& c, H node) {
        // Outside Play the call has already been failed by spawner, and the node is left
        // untouched.
        if (Service* s = spawnmod::spawner(c)) s->Despawn(node);
      },
      bind::Doc("Despawn returns a spawned copy to its pool; it destroys a node that did not come from a pool."),
      bind::Params("node"), bind::Example("scene.Despawn(node)"));
  bind::Proc2<PrefabArg, int64_t>(
      m, "Pool",
      [](bind::Ctx& c, PrefabArg p, int64_t n) {
        Service* s = spawnmod::spawner(c);
        if (!s) return;
        // One call never builds an unbounded number of copies at once.
        if (n > MaxPoolPerCall) {
          // The limit itself is allowed; only a count of MaxPoolPerCall + 1 or more is refused,
          // before any copy is made. Smaller counts, zero and negatives included, are passed on to
          // the service.
          c.Fail(fmt::format("Pool: count {} is above the limit of {} copies per call", n, MaxPoolPerCall));
          return;
        }
        // An error from the service fails the script call with its text; success returns nothing
        // to the script.
        if (auto ok = s->Pool(p.ID, n); !ok) c.Fail(ok.error().Text());
      },
      bind::Doc("Pool makes n copies of a prefab ahead of time; their Ready runs now and Spawn takes them later."),
      bind::Params("prefab", "count"), bind::Example("scene.Pool(Bullet, 32)"));
}

}  // namespace vorn::modules::spawn
