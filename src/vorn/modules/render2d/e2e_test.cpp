// The 2D render module in a play world run through the engine's frame loop: scripts set
// and read a node's material parameters and post-effect values and switch the world's
// lighting view, while the module keeps the world's lighting state and publishes the
// frame's problems.
#include <gtest/gtest.h>

#include "vorn/asset/builtin_material.hpp"
#include "vorn/core/clock/clock.hpp"
#include "vorn/core/rng/rng.hpp"
#include "vorn/engine/base/base.hpp"
#include "vorn/engine/base/frame.hpp"
#include "vorn/engine/engine.hpp"
#include "vorn/engine/module/manifest.hpp"
#include "vorn/engine/module/registry.hpp"
#include "vorn/engine/world.hpp"
#include "vorn/modules/render2d/lighting_components.hpp"
#include "vorn/modules/render2d/lighting_state.hpp"
#include "vorn/modules/render2d/material.hpp"
#include "vorn/modules/render2d/postprocess.hpp"
#include "vorn/modules/render2d/render2d.hpp"
#include "vorn/modules/render2d/resolver_test.hpp"
#include "vorn/modules/render2d/stock_test.hpp"
#include "vorn/modules/scripting/scripting.hpp"
#include "vorn/modules/scripting/systems/systems.hpp"
#include "vorn/scene/frame/frame.hpp"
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
#include "vorn/script/source/source.hpp"

namespace vorn::modules::render2d {
namespace {

namespace sc = vorn::script;
namespace mod = vorn::engine::module;
using H = scene::NodeHandle;

// Both scripts count their own updates and act on fixed ones, so the five frames of the test step
// through a known sequence. The counter is raised before the checks, so frames == 2 holds during
// the second Update. The hero takes the flash material on update 2, writes and reads back
// parameters and the lighting view on update 3, and on update 4 sets a parameter the material
// lacks, which must fault. The camera changes its effects on update 3.
const char* const kGame = R"(package game

import "vorn/lighting"
import "vorn/material"

script Hero {
	var frames int
	var flash float
	var color Color
	var shadows bool
	var enabled bool

	func Update(dt float) {
		frames++
		if frames == 2 {
			material.Assign(node, material.Builtin("flash"))
		}
		if frames == 3 {
			mo := node.Get<MaterialOverride>()
			mo.SetFloat("Flash", 0.75)
			mo.SetColor("FlashColor", Color{1, 0, 0, 1})
			flash = mo.GetFloat("Flash")
			color = mo.GetColor("FlashColor")
			lighting.SetDebug("shadows")
			lighting.SetEnabled(false)
			shadows = lighting.Debug() == "shadows"
			enabled = lighting.Enabled()
		}
		if frames == 4 {
			node.Get<MaterialOverride>().SetFloat("Nope", 1)
		}
	}
}

script Cam {
	var frames int

	func Update(dt float) {
		frames++
		if frames == 3 {
			node.Get<PostProcess>().SetFloat("v:Intensity", 0.5)
			node.Get<PostProcess>().SetEffectEnabled("b", false)
		}
	}
}
)";

// Owns the parts of one play world and has to be used in order: Open builds the engine, scene and
// modules, Link compiles the scripts into a runtime, nodes are added, and Start instantiates their
// scripts before the first Frame.
struct Play {
  std::shared_ptr<scene::Types> types;
  std::shared_ptr<sc::bind::Registry> bindings = std::make_shared<sc::bind::Registry>();
  std::shared_ptr<mod::Manifest> manifest;
  // The scene is given this resolver's address; declared before the scene, it is destroyed after
  // it.
  r2dtest::Resolver assets;
  std::unique_ptr<engine::Engine> eng;
  engine::World* world = nullptr;
  std::unique_ptr<scene::Scene> s;
  std::shared_ptr<scene::frame::Runner> runner = scene::frame::NewRunner();
  std::shared_ptr<sc::runtime::Runtime> r;
  // A fixed seed gives the world the same random sequence on every run.
  core::rng::Source random{7};
  std::function<void()> detach;
  std::vector<std::string> faults;
  uint64_t ids = 0;

  // The runtime is taken out of the world's services and closed before the modules detach, so no
  // service entry refers to a closed runtime. The guards let a Play whose Open stopped halfway be
  // torn down too.
  ~Play() {
    if (world) world->RemoveService("script.runtime");
    if (r) r->Close();
    if (detach) detach();
  }

  // A failed ASSERT returns from this function but not from the test, so the caller wraps Open,
  // Link and Start in ASSERT_NO_FATAL_FAILURE to stop there.
  void Open() {
    const core::ids::AssetID flash = *asset::BuiltinMaterialNamed("Flash");
    assets.materials[flash] = r2dtest::StockMaterial("flash", flash);
    assets.builtins = true;
    auto t = engine::base::NewTypes();
    ASSERT_TRUE(t) << t.error().Text();
    types = *t;
    auto m = mod::Load(types, bindings,
                       {std::make_shared<engine::base::Core>(), New(),
                        std::make_shared<modules::scripting::Module>(modules::scripting::stdlib::Options{})});
    ASSERT_TRUE(m) << m.error().Text();
    manifest = *m;
    // Freezing waits until mod::Load has been handed the types and bindings. The schema goes first
    // because freezing the bindings takes it as input.
    auto fz = types->Schema()->Freeze();
    ASSERT_TRUE(fz) << fz.error().Text();
    auto frozen = modules::scripting::systems::Freeze(*bindings, *types->Schema());
    ASSERT_TRUE(frozen) << frozen.error().Text();
    engine::Builder b({.Headless = true, .Workers = 1});
    b.Use(manifest->Engine());
    ASSERT_TRUE(engine::base::RegisterFrameRunner(*b.Registry()));
    auto e = b.Build();
    ASSERT_TRUE(e) << e.error().Text();
    eng = std::move(*e);
    world = eng->MainWorld();
    world->Random = &random;
    s = scene::New(types, &assets);
    // A headless engine draws nothing: the world's frame runner is bound without a
    // renderer, so the render phases still prepare views, draws and lighting.
    runner->Bind(s.get(), nullptr, &assets);
    // The runner is in the world's services before Attach, so it is already there while the
    // modules attach.
    world->SetService("scene.runner", runner);
    auto att = manifest->Attach({.World = world, .Scene = s.get(), .Play = true});
    ASSERT_TRUE(att) << att.error().Text();
    detach = *att;
  }

  // Parses, checks, compiles and links one source as package "game", which is why the scripts are
  // later named "game.Hero" and "game.Cam". Checker and compiler diagnostics are added as
  // non-fatal failures, so one run shows them together; a missing module ends the function.
  void Link(const std::string& src) {
    sc::source::Manager sources;
    auto parsed = sc::parser::ParseSource(sources, "game/main.vns", src);
    sc::resolver::PackageFiles files{{"game", {parsed.File}}};
    auto a = sc::checker::Check(sources, files, &bindings->Surface(), "game");
    for (const auto& d : a->Diagnostics) ADD_FAILURE() << d.Message;
    sc::compiler::Options opt;
    opt.Sources = &sources;
    auto out = sc::compiler::Compile(*a, "game", opt);
    for (const auto& d : out.Diagnostics) ADD_FAILURE() << d.Message;
    ASSERT_TRUE(out.Module);
    sc::runtime::Options o;
    o.Bindings = bindings.get();
    o.Schema = types->Schema();
    // Faults are collected instead of failing at once, because the test expects exactly one and
    // checks its text.
    o.OnFault = [this](const sc::runtime::FaultReport& f) { faults.push_back(f.Fault.Text()); };
    r = std::make_shared<sc::runtime::Runtime>(std::move(o));
    std::vector<std::shared_ptr<const sc::bytecode::Module>> mods{
        std::make_shared<const sc::bytecode::Module>(std::move(*out.Module))};
    auto st = r->Link(mods);
    ASSERT_TRUE(st) << st.error().Text();
  }

  // Call after the nodes and their components exist: pending scene changes are flushed and
  // transforms updated before Instantiate reads the scene. The runtime becomes a world service
  // once that has succeeded.
  void Start() {
    s->Flush();
    s->UpdateTransforms();
    auto st = r->Instantiate(*s);
    ASSERT_TRUE(st) << st.error().Text();
    world->SetService("script.runtime", engine::ServiceValue(r));
  }

  H Node(const std::string& name, std::vector<std::string> scripts = {}) {
    // The counter is raised before use, so ids run 1, 2, 3 in order of creation and stay the same
    // between runs.
    const H n = s->CreateWithID(s->Root(), name, core::ids::NodeID{0x52, ++ids});
    if (!scripts.empty()) {
      auto* c = scene::Add<scene::scriptcomp::ScriptComponent>(*s, n);
      if (!c->Attachments) c->Attachments.emplace();
      for (auto& t : scripts) c->Attachments->push_back({t, true, {}, std::nullopt});
    }
    return n;
  }

  // One simulated frame, then the render phases that prepare the runner's views.
  void Frame() {
    eng->TickWorld(world, 1, 1.0 / 60);
    s->Flush();
    s->UpdateTransforms();
    // The views are prepared after the scripts' changes are flushed and before the two render
    // phases, which work on them.
    runner->Prepare(640, 360, 1);
    eng->RunPhase(world, engine::Phase::RenderPrepare, 1, 1.0 / 60, 1);
    eng->RunPhase(world, engine::Phase::Render, 1, 1.0 / 60, 1);
  }

  // Empty when the node has no instance of the script. The test dereferences the result directly,
  // so a wrong script or field name breaks it there.
  std::optional<sc::vm::Value> Field(H n, std::string_view script, std::string_view field) {
    auto id = r->InstanceOf(n, script);
    return id ? r->Field(*id, field) : std::nullopt;
  }
};

TEST(Render2DEndToEnd, ScriptsDriveMaterialsPostEffectsAndTheLightingView) {
  Play p;
  ASSERT_NO_FATAL_FAILURE(p.Open());
  ASSERT_NO_FATAL_FAILURE(p.Link(kGame));
  ASSERT_NE(lightingOf(p.world), nullptr) << "attaching the module makes the world's lighting state";

  const H hero = p.Node("Hero", {"game.Hero"});
  *scene::Add<SpriteRenderer>(*p.s, hero) = DefaultSpriteRenderer();
  scene::Add<MaterialOverride>(*p.s, hero);
  const H cam = p.Node("Cam", {"game.Cam"});
  *scene::Add<Camera2D>(*p.s, cam) = DefaultCamera2D();
  auto reg = render::postfx::NewRegistry();
  // The instance ids "v" and "b" are what the camera script uses, as in "v:Intensity", and what
  // the checks below look up.
  auto vig = reg->NewInstance("postfx.vignette", "v");
  auto bloom = reg->NewInstance("postfx.bloom", "b");
  ASSERT_TRUE(vig && bloom);
  // Both start enabled, so finding "b" disabled later proves that the script's call took effect.
  vig->Enabled = bloom->Enabled = true;
  *scene::Add<PostProcess>(*p.s, cam) = PostProcess{.Enabled = true, .Effects = {*vig, *bloom}};
  const H lamp = p.Node("Lamp");
  *scene::Add<Light2D>(*p.s, lamp) = DefaultLight2D();
  const H wall = p.Node("Wall");
  LightOccluder2D* o = scene::Add<LightOccluder2D>(*p.s, wall);
  *o = DefaultLightOccluder2D();
  // The edges (0,0)-(1,1) and (1,0)-(0,1) meet at (0.5, 0.5).
  o->Polygon = {{0, 0}, {1, 1}, {1, 0}, {0, 1}};  // crosses itself
  ASSERT_NO_FATAL_FAILURE(p.Start());

  // Five frames go one past the last scripted step, on update 4.
  for (int i = 0; i < 5; ++i) p.Frame();
  ASSERT_EQ(p.faults.size(), 1u);
  EXPECT_NE(p.faults[0].find("material flash has no parameter Nope"), std::string::npos) << p.faults[0];
  EXPECT_FLOAT_EQ(float(p.Field(hero, "game.Hero", "flash")->Float()), 0.75f);
  EXPECT_TRUE(p.Field(hero, "game.Hero", "shadows")->Bool());
  EXPECT_FALSE(p.Field(hero, "game.Hero", "enabled")->Bool());
  const SpriteRenderer* sr = scene::Get<SpriteRenderer>(*p.s, hero);
  EXPECT_EQ(sr->Material.ID, *asset::BuiltinMaterialNamed("Flash"));
  const MaterialOverride* mo = scene::Get<MaterialOverride>(*p.s, hero);
  // Flash and FlashColor; the rejected Nope must leave no entry behind.
  EXPECT_EQ(mo->Values.size(), 2u);

  const PostProcess* pp = scene::Get<PostProcess>(*p.s, cam);
  EXPECT_FALSE(pp->Effect("b")->Enabled);
  // Points into the registry's own field list, so reg has to stay alive until the value is read.
  const render::postfx::Field* intensity = nullptr;
  for (const auto& f : reg->Lookup("postfx.vignette")->Fields)
    if (f.Name == "Intensity") intensity = &f;
  ASSERT_NE(intensity, nullptr);
  EXPECT_FLOAT_EQ(float(EffectValue(*pp->Effect("v"), *intensity).F), 0.5f);

  // The hero draws with its own lanes; the camera owns its output with a plan; the lamp
  // reaches the view, whose lighting the script switched off.
  ASSERT_EQ(p.runner->Views().size(), 1u);
  const scene::frame::Bucket& b = p.runner->Bucket(0);
  EXPECT_TRUE(b.PostProcessOwner);
  EXPECT_NE(b.PostProcess, nullptr);
  ASSERT_EQ(b.Sprites.size(), 1u);
  ASSERT_NE(b.Sprites[0].Lanes, nullptr);
  // The lamp is still collected although lighting is disabled: the switch is a flag beside the
  // lights and does not empty the list.
  EXPECT_EQ(b.Lighting.Lights.size(), 1u);
  EXPECT_TRUE(b.Lighting.Disabled);

  // The frames rendered headless still prepared the lighting: the crossed outline is a
  // published problem of the world.
  auto problems = LightingDiagnostics(p.world);
  bool crossed = false;
  // Code and node must both match, so a problem reported for another node does not satisfy the
  // check.
  for (const auto& d : problems.List) crossed |= d.Code == "LGT004" && d.Subject.Node == p.s->ID(wall);
  EXPECT_TRUE(crossed);
}

}  // namespace
}  // namespace vorn::modules::render2d
