// A 120-frame snippet run in the playground (placing, an incremental build that finds the
// package unchanged, a runtime, a scene and a world, 120 frames) against the same script
// played as a run host plays it: compiled once, linked into a new runtime over a scene of
// the same node and ticked 120 frames in a world of an engine built beforehand.
#include <benchmark/benchmark.h>

#include <stdexcept>

#include "vorn/app/assembly/playground/playground.hpp"
#include "vorn/app/playground/playground.hpp"
#include "vorn/app/scripts/scripts.hpp"
#include "vorn/core/clock/clock.hpp"
#include "vorn/core/log/log.hpp"
#include "vorn/core/rewind/rewind.hpp"
#include "vorn/engine/base/base.hpp"
#include "vorn/engine/base/frame.hpp"
#include "vorn/engine/engine.hpp"
#include "vorn/engine/module/manifest.hpp"
#include "vorn/engine/world.hpp"
#include "vorn/modules/render2d/render2d.hpp"
#include "vorn/modules/scripting/systems/systems.hpp"
#include "vorn/platform/input/input.hpp"
#include "vorn/scene/scene.hpp"
#include "vorn/scene/scriptcomp/scriptcomp.hpp"
#include "vorn/scene/store.hpp"
#include "vorn/scene/types.hpp"
#include "vorn/script/bind/registry.hpp"
#include "vorn/script/runtime/runtime.hpp"

namespace pg = vorn::app::playground;
namespace pga = vorn::app::assembly::playground;

namespace {

// Plays one script two ways. BM_PlaygroundRun gives its source to a Playground; BM_RunHostWorld
// skips the compile and links ready modules into a runtime, scene and world it builds itself.
// pgBench prepares both sides once: the Playground, and a separate engine with its types, bindings
// and module manifest, plus the modules decoded from the Playground's own link. Each Update makes
// 2,000 loop steps, so one call a frame comes to 240,000 over 120 frames.
const char* const kPgScript =
    "package bench\n\nscript Spin {\n\tvar total int\n\n\tfunc Update(dt float) {\n"
    "\t\tfor i := 0; i < 2000; i++ {\n\t\t\ttotal = (total + i * 7) % 100003\n\t\t}\n\t}\n}\n";

// The constructor's order matters: Load gets the types and bindings before they are frozen, and
// the engine is built and the manifest initialised before a world attaches. Members are destroyed
// in reverse, so the engine goes before the manifest, bindings and types it was assembled from.
struct pgBench {
  std::unique_ptr<pg::Playground> p;
  // The floor's engine assembly.
  std::shared_ptr<vorn::scene::Types> types;
  std::shared_ptr<vorn::script::bind::Registry> reg;
  std::shared_ptr<vorn::engine::module::Manifest> man;
  std::unique_ptr<vorn::engine::Engine> e;
  pga::CompiledModules mods;

  pgBench() {
    auto made = pg::New();
    if (!made) throw std::runtime_error(made.error().Text());
    p = std::move(*made);
    auto t = vorn::engine::base::NewTypes();
    if (!t) throw std::runtime_error(t.error().Text());
    types = *t;
    reg = std::make_shared<vorn::script::bind::Registry>();
    auto m = pga::Catalog().Load(types, reg, {.Seed = 1, .Testing = true});
    if (!m) throw std::runtime_error(m.error().Text());
    man = *m;
    (void)types->Schema()->Freeze();
    (void)vorn::modules::scripting::systems::Freeze(*reg, *types->Schema());
    vorn::engine::Builder b({.Headless = true, .HeadlessFrameTime = 1.0 / 60, .Workers = 1, .Seed = 1});
    b.WithLogger(vorn::core::log::New({}));
    (void)vorn::engine::base::RegisterFrameRunner(*b.Registry());
    b.Use(man->Engine());
    auto built = b.Build();
    if (!built) throw std::runtime_error(built.error().Text());
    e = std::move(*built);
    vorn::engine::module::InitContext ctx;
    // The context takes a plain pointer, so Init has to wait until Build has succeeded and e owns
    // the engine.
    ctx.Engine = e.get();
    ctx.Log = vorn::core::log::New({});
    if (auto ok = man->Init(ctx); !ok) throw std::runtime_error(ok.error().Text());
    // The same script, compiled by the playground once: the floor only plays it.
    auto link = p->TryCode(kPgScript);
    if (!link) throw std::runtime_error(link.error().Text());
    auto decoded = pga::DecodeTry(*link);
    if (!decoded) throw std::runtime_error(decoded.error().Text());
    mods = std::move(*decoded);
  }
};

pgBench& pgFixture() {
  static pgBench b;
  return b;
}

void BM_PlaygroundRun(benchmark::State& state) {
  auto& b = pgFixture();
  const pg::Files files{{"main.vns", kPgScript}};
  int64_t frames = 0;
  for (auto _ : state) {
    auto r = b.p->Run(files, 120);
    // A run that faults or stops short of 120 frames does different work, so its time would not
    // compare.
    if (!r.Faults.empty() || r.Frames != 120) state.SkipWithError("the snippet did not run cleanly");
    frames += r.Frames;
  }
  benchmark::DoNotOptimize(frames);
}
BENCHMARK(BM_PlaygroundRun)->Unit(benchmark::kMillisecond);

void BM_RunHostWorld(benchmark::State& state) {
  auto& b = pgFixture();
  for (auto _ : state) {
    auto logger = vorn::core::log::New({});
    vorn::script::runtime::Options o;
    // The runtime gets a bare pointer to the bindings; the fixture's shared_ptr keeps them alive
    // longer than the runtimes made here.
    o.Bindings = b.reg.get();
    o.Schema = b.types->Schema();
    o.Log = logger;
    o.VM = pga::SandboxVM();
    auto rt = std::make_shared<vorn::script::runtime::Runtime>(std::move(o));
    if (!rt->Link(b.mods)) state.SkipWithError("link failed");
    std::shared_ptr<vorn::scene::Scene> s(vorn::scene::New(b.types, nullptr));
    const auto n = s->Create2D(s->Root(), "Spin");
    *vorn::scene::Add<vorn::modules::render2d::SpriteRenderer>(*s, n) = vorn::modules::render2d::DefaultSpriteRenderer();
    auto* c = vorn::scene::Add<vorn::scene::scriptcomp::ScriptComponent>(*s, n);
    c->Attachments.emplace();
    // The name joins game, the script's package bench and its name Spin; the attachment has to be
    // in place before Instantiate is given the scene.
    c->Attachments->push_back({"game.bench.Spin", true, {}, std::nullopt});
    s->Flush();
    s->UpdateTransforms();
    if (!rt->Instantiate(*s)) state.SkipWithError("instantiate failed");
    auto w = vorn::engine::NewWorld("floor");
    vorn::platform::input::State input;
    w->Input = &input;
    w->SetService("scene", vorn::engine::ServiceValue::Of<vorn::core::rewind::Keyframer>(s));
    w->SetService("script.runtime", vorn::engine::ServiceValue(rt));
    w->Time->Configure(b.e->TimeConfig());
    auto det = b.man->Attach({.World = w.get(), .Scene = s.get(), .Log = logger, .Editor = false, .Play = true});
    if (!det) state.SkipWithError("attach failed");
    // 120 ticks of 1/60 s make two seconds, the same frame count the playground is asked for.
    for (int k = 0; k < 120; ++k) b.e->TickWorld(w.get(), 1, 1.0 / 60);
    // Modules detach while the runtime, scene and world still exist; only then does the runtime
    // close.
    if (det) (*det)();
    rt->Close();
    // input is declared after w and would be destroyed first; dropping the world here keeps its
    // Input pointer valid for as long as the world exists.
    w.reset();
  }
}
BENCHMARK(BM_RunHostWorld)->Unit(benchmark::kMillisecond);

}  // namespace
