/*
 * Builds a complete play world for the particle tests and drives it frame by frame. Open comes
 * first and creates the types, manifest, engine, world and scene; Link then compiles a script
 * against the bindings that Open filled, and Start instantiates it on the nodes made so far. Frame
 * ticks the world and brings the scene up to date, after which Field can read a script's state.
 * Link may be left out by tests without scripts, but Field needs it.
 */
#include "vorn/modules/particles/fixture_test.hpp"

#include "vorn/core/clock/clock.hpp"
#include "vorn/engine/base/base.hpp"
#include "vorn/engine/base/frame.hpp"
#include "vorn/engine/module/registry.hpp"
#include "vorn/modules/render2d/render2d.hpp"
#include "vorn/modules/scripting/scripting.hpp"
#include "vorn/render/testing/renderer_fixture_test.hpp"
#include "vorn/modules/scripting/systems/systems.hpp"
#include "vorn/scene/scriptcomp/scriptcomp.hpp"
#include "vorn/schema/registry.hpp"
#include "vorn/script/checker/checker.hpp"
#include "vorn/script/compiler/compiler.hpp"
#include "vorn/script/parser/parser.hpp"
#include "vorn/script/runtime/runtime.hpp"
#include "vorn/script/source/source.hpp"

namespace vorn::modules::particles::ptest {

namespace sc = vorn::script;
namespace mod = vorn::engine::module;

// Built-in textures resolve; the built-in additive material is a sprite-domain material
// without lighting, as the real one is.
Play::Play() {
  assets.materials[asset::BuiltinID(0xc01)] = render::testing::FakeMaterial(0);
}

// The assertions return from this function alone, so after a failure the later members stay null;
// the destructor checks them for that reason.
void Play::Open(bool withSettings) {
  auto t = engine::base::NewTypes();
  ASSERT_TRUE(t) << t.error().Text();
  types = *t;
  auto m = mod::Load(types, bindings,
                     {std::make_shared<engine::base::Core>(), render2d::New(),
                      std::make_shared<modules::scripting::Module>(modules::scripting::stdlib::Options{}), particles});
  ASSERT_TRUE(m) << m.error().Text();
  manifest = *m;
  if (withSettings) {
    settings = manifest->NewSettings().Store;
    ASSERT_TRUE(settings);
    settings->Start();
    // The module gets its store before Attach, which comes last, so it is in place once play
    // begins.
    particles->store = settings.get();
  }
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
  // The world draws from the fixture's own source with its fixed seed, so random results repeat
  // from run to run.
  world->Random = &random;
  s = scene::New(types, &assets);
  auto att = manifest->Attach({.World = world, .Scene = s.get(), .Play = true});
  ASSERT_TRUE(att) << att.error().Text();
  detach = *att;
}

// The world gives up its reference to the runtime before the runtime closes, and the modules
// detach last, while the engine and scene still exist.
Play::~Play() {
  if (world) world->RemoveService("script.runtime");
  if (r) r->Close();
  if (detach) detach();
}

void Play::Link(const std::string& src) {
  sc::source::Manager sources;
  auto parsed = sc::parser::ParseSource(sources, "game/main.vns", src);
  sc::resolver::PackageFiles files{{"game", {parsed.File}}};
  auto a = sc::checker::Check(sources, files, &bindings->Surface(), "game");
  // A diagnostic fails the test but does not stop it, so all of them are reported before the
  // missing module ends the function.
  for (const auto& d : a->Diagnostics) ADD_FAILURE() << d.Message;
  sc::compiler::Options opt;
  opt.Sources = &sources;
  auto out = sc::compiler::Compile(*a, "game", opt);
  for (const auto& d : out.Diagnostics) ADD_FAILURE() << d.Message;
  ASSERT_TRUE(out.Module);
  sc::runtime::Options o;
  o.Bindings = bindings.get();
  o.Schema = types->Schema();
  // Script faults are collected rather than failed on, so a test can expect them.
  o.OnFault = [this](const sc::runtime::FaultReport& f) { faults.push_back(f.Fault.Text()); };
  r = std::make_shared<sc::runtime::Runtime>(std::move(o));
  std::vector<std::shared_ptr<const sc::bytecode::Module>> mods{
      std::make_shared<const sc::bytecode::Module>(std::move(*out.Module))};
  auto st = r->Link(mods);
  ASSERT_TRUE(st) << st.error().Text();
}

void Play::Start() {
  // Pending scene changes and transforms are settled before any script is instantiated.
  s->Flush();
  s->UpdateTransforms();
  if (!r) return;
  auto st = r->Instantiate(*s);
  ASSERT_TRUE(st) << st.error().Text();
  world->SetService("script.runtime", engine::ServiceValue(r));
}

H Play::Node(const std::string& name, std::vector<std::string> scripts) {
  // The counter makes the node IDs 1, 2, 3 and so on under a fixed high part, the same in every
  // run.
  const H n = s->CreateWithID(s->Root(), name, core::ids::NodeID{0x51, ++ids});
  if (!scripts.empty()) {
    auto* c = scene::Add<scene::scriptcomp::ScriptComponent>(*s, n);
    if (!c->Attachments) c->Attachments.emplace();
    for (auto& t : scripts) c->Attachments->push_back({t, true, {}, std::nullopt});
  }
  return n;
}

void Play::Frame(double dt) {
  // The flush and the transforms follow the tick, so a test sees the nodes as the frame left them.
  eng->TickWorld(world, 1, dt);
  s->Flush();
  s->UpdateTransforms();
}

// An empty result can mean either that the node has no instance of the script or that the lookup
// of the field found nothing.
std::optional<sc::vm::Value> Play::Field(H n, std::string_view script, std::string_view field) {
  auto id = r->InstanceOf(n, script);
  return id ? r->Field(*id, field) : std::nullopt;
}

}  // namespace vorn::modules::particles::ptest
