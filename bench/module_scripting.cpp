// The scripting systems' costs. Moving 10,000 nodes: one frame of script.update over
// 10,000 script instances whose Update moves their node, against the same work written in
// C++ as an engine system; the ratio is the price of writing game logic in scripts. And
// the frame with the nine scripting systems and a runtime that runs no scripts, against
// the same frame without them: what the scripting systems cost a game that has no
// scripts.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "vorn/core/clock/clock.hpp"
#include "vorn/core/log/log.hpp"
#include "vorn/engine/base/base.hpp"
#include "vorn/engine/engine.hpp"
#include "vorn/engine/module/manifest.hpp"
#include "vorn/engine/module/registry.hpp"
#include "vorn/engine/registry.hpp"
#include "vorn/engine/world.hpp"
#include "vorn/modules/scripting/scripting.hpp"
#include "vorn/modules/scripting/systems/systems.hpp"
#include "vorn/scene/scene.hpp"
#include "vorn/scene/scriptcomp/scriptcomp.hpp"
#include "vorn/scene/store.hpp"
#include "vorn/scene/types.hpp"
#include "vorn/schema/registry.hpp"
#include "vorn/script/bind/registry.hpp"
#include "vorn/script/checker/checker.hpp"
#include "vorn/script/compiler/compiler.hpp"
#include "vorn/script/parser/parser.hpp"
#include "vorn/script/runtime/runtime.hpp"

namespace vorn_bench_scripting {

using namespace vorn;
namespace sc = vorn::script;
namespace mod = vorn::engine::module;
using H = scene::NodeHandle;

constexpr int kNodes = 10000;

const char* const kMover = R"(package game

script Mover {
	var speed float = 2

	func Update(dt float) {
		p := node.Position()
		node.SetPosition(Vec2{p.X + speed * dt, p.Y})
	}
}
)";

// A world's scripting set up as an application does it, with one script package.
struct rig {
  std::shared_ptr<scene::Types> types;
  std::shared_ptr<sc::bind::Registry> bindings = std::make_shared<sc::bind::Registry>();
  std::shared_ptr<mod::Manifest> manifest;
  std::unique_ptr<scene::Scene> s;
  std::shared_ptr<sc::runtime::Runtime> r;
  std::vector<H> nodes;

  explicit rig(const char* src) {
    types = *engine::base::NewTypes();
    manifest = *mod::Load(types, bindings,
                          {std::make_shared<engine::base::Core>(), std::make_shared<modules::scripting::Module>()});
    (void)types->Schema()->Freeze();
    (void)modules::scripting::systems::Freeze(*bindings, *types->Schema());
    sc::source::Manager sources;
    auto parsed = sc::parser::ParseSource(sources, "game/main.vns", src);
    sc::resolver::PackageFiles files{{"game", {parsed.File}}};
    auto a = sc::checker::Check(sources, files, &bindings->Surface(), "game");
    sc::compiler::Options copt;
    copt.Sources = &sources;
    auto out = sc::compiler::Compile(*a, "game", copt);
    std::vector<std::shared_ptr<const sc::bytecode::Module>> mods{
        std::make_shared<const sc::bytecode::Module>(std::move(*out.Module))};
    sc::runtime::Options o;
    o.Bindings = bindings.get();
    o.Schema = types->Schema();
    r = std::make_shared<sc::runtime::Runtime>(std::move(o));
    (void)r->Link(mods);
    s = scene::New(types);
  }
  ~rig() { r->Close(); }

  void populate(bool scripted) {
    nodes.reserve(kNodes);
    for (int i = 0; i < kNodes; ++i) {
      const H n = s->Create2D(s->Root(), "n" + std::to_string(i));
      nodes.push_back(n);
      if (!scripted) continue;
      auto* c = scene::Add<scene::scriptcomp::ScriptComponent>(*s, n);
      c->Attachments.emplace();
      c->Attachments->push_back({"game.Mover", true, {}, std::nullopt});
    }
    s->Flush();
    s->UpdateTransforms();
    (void)r->Instantiate(*s);
  }
};

void BM_MoveNodes_Scripts(benchmark::State& st) {
  rig w(kMover);
  w.populate(true);
  engine::Context ctx;
  ctx.Dt = 1.0 / 60;
  ctx.Unscaled = ctx.Dt;
  w.r->Update(ctx);  // creates the instances and runs Ready
  for (auto _ : st) {
    ++ctx.Frame;
    w.r->Update(ctx);
  }
  st.SetItemsProcessed(st.iterations() * kNodes);
}
BENCHMARK(BM_MoveNodes_Scripts)->Unit(benchmark::kMicrosecond);

// The same movement as an engine system over the same nodes.
struct moveSystem final : engine::System {
  scene::Scene* s = nullptr;
  const std::vector<H>* nodes = nullptr;
  float speed = 2;
  void Run(engine::Context& c) override {
    const float dt = float(c.Dt);
    for (H n : *nodes) {
      const auto p = s->Local(n).Position;
      s->SetPosition(n, {p.X + speed * dt, p.Y});
    }
  }
};

void BM_MoveNodes_CppSystem(benchmark::State& st) {
  rig w(kMover);
  w.populate(false);
  moveSystem sys;
  sys.s = w.s.get();
  sys.nodes = &w.nodes;
  engine::Context ctx;
  ctx.Dt = 1.0 / 60;
  for (auto _ : st) {
    ++ctx.Frame;
    sys.Run(ctx);
    benchmark::ClobberMemory();
  }
  st.SetItemsProcessed(st.iterations() * kNodes);
}
BENCHMARK(BM_MoveNodes_CppSystem)->Unit(benchmark::kMicrosecond);

// One frame of a world through the frame loop, with or without the scripting systems;
// with them, a runtime is linked and bound to a scene of 10,000 nodes without scripts.
void frameLoop(benchmark::State& st, bool scripting) {
  rig w(kMover);
  w.populate(false);
  engine::Builder b({.Headless = true, .Workers = 1});
  b.WithLogger(core::log::Nop());
  if (scripting) b.Use(std::make_shared<modules::scripting::systems::Module>());
  auto e = std::move(*b.Build());
  engine::World* world = e->MainWorld();
  if (scripting) world->SetService("script.runtime", engine::ServiceValue(w.r));
  for (auto _ : st) e->TickWorld(world, 1, 1.0 / 60);
  world->RemoveService("script.runtime");
}
void BM_Frame_ScriptingSystemsNoScripts(benchmark::State& st) { frameLoop(st, true); }
void BM_Frame_NoScriptingSystems(benchmark::State& st) { frameLoop(st, false); }
BENCHMARK(BM_Frame_ScriptingSystemsNoScripts)->Unit(benchmark::kNanosecond);
BENCHMARK(BM_Frame_NoScriptingSystems)->Unit(benchmark::kNanosecond);

}  // namespace vorn_bench_scripting
