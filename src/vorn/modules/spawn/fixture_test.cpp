/*
 * Builds a headless world for tests, compiles script source against its bindings and steps it
 * frame by frame. Open comes first, because it creates the types, bindings, engine and scene that
 * Run links scripts against; Run then creates the runtime that Instantiate, Field and Set use.
 * Failed steps are recorded as test failures, and an ASSERT leaves only the function it stands in,
 * so later members may remain null.
 */
#include "vorn/modules/spawn/fixture_test.hpp"

#include "vorn/core/log/log.hpp"
#include "vorn/engine/base/frame.hpp"
#include "vorn/modules/scripting/scripting.hpp"
#include "vorn/modules/scripting/systems/systems.hpp"
#include "vorn/script/checker/checker.hpp"
#include "vorn/script/compiler/compiler.hpp"
#include "vorn/script/parser/parser.hpp"
#include "vorn/script/runtime/runtime.hpp"

namespace vorn::modules::spawn::testing {

// Parses, checks and compiles src as the single file of package "game". Each diagnostic is
// recorded as a test failure without stopping, and the result is null only when the compiler
// yields no module.
std::shared_ptr<const sc::bytecode::Module> CompileGame(const sc::bind::Registry& table,
                                                               const std::string& src) {
  sc::source::Manager sources;
  auto parsed = sc::parser::ParseSource(sources, "game/main.vns", src);
  sc::resolver::PackageFiles files{{"game", {parsed.File}}};
  auto a = sc::checker::Check(sources, files, &table.Surface(), "game");
  for (const auto& d : a->Diagnostics) ADD_FAILURE() << d.Message;
  sc::compiler::Options opt;
  opt.Sources = &sources;
  auto out = sc::compiler::Compile(*a, "game", opt);
  for (const auto& d : out.Diagnostics) ADD_FAILURE() << d.Message;
  if (!out.Module) return nullptr;
  return std::make_shared<const sc::bytecode::Module>(std::move(*out.Module));
}


World::World() : bindings(std::make_shared<sc::bind::Registry>()) {}

// The world gives up its reference to the runtime before the runtime is closed, and the modules
// detach last. Each step is guarded because Open or Run may have stopped early.
World::~World() {
  if (world) world->RemoveService("script.runtime");
  if (r) r->Close();
  if (detach) detach();
}

void World::Open(bool play, std::vector<std::shared_ptr<mod::Module>> extra) {
  auto t = engine::base::NewTypes();
  ASSERT_TRUE(t) << t.error().Text();
  types = *t;
  std::vector<std::shared_ptr<mod::Module>> mods{std::make_shared<engine::base::Core>(),
                                                 std::make_shared<scripting::Module>(),
                                                 std::make_shared<healthModule>(), std::make_shared<Module>()};
  mods.insert(mods.end(), extra.begin(), extra.end());
  auto m = mod::Load(types, bindings, mods);
  ASSERT_TRUE(m) << m.error().Text();
  manifest = *m;
  // The schema is frozen only after loading, when the modules have registered their types, and
  // before the bindings are frozen against it.
  ASSERT_TRUE(types->Schema()->Freeze());
  auto frozen = scripting::systems::Freeze(*bindings, *types->Schema());
  ASSERT_TRUE(frozen) << frozen.error().Text();
  engine::Builder b({.Headless = true, .Workers = workers});
  b.WithLogger(core::log::New({})).Use(manifest->Engine());
  // The frame runner's systems, which the debug module orders its drawing after.
  ASSERT_TRUE(engine::base::RegisterFrameRunner(*b.Registry()));
  auto e = b.Build();
  ASSERT_TRUE(e) << e.error().Text();
  eng = std::move(*e);
  world = eng->MainWorld();
  s = scene::New(types, &assets);
  auto att = manifest->Attach({.World = world, .Scene = s.get(), .Play = play});
  ASSERT_TRUE(att) << att.error().Text();
  detach = *att;
}

void World::Run(const std::string& src, const std::vector<std::string>& scripts) {
  auto code = CompileGame(*bindings, src);
  ASSERT_TRUE(code);
  rt::Options o;
  o.Bindings = bindings.get();
  o.Schema = types->Schema();
  o.Log = core::log::New({});
  // Script faults are collected for the test to inspect instead of failing it. The callback holds
  // this, so the fixture must stay at the same address while the runtime lives.
  o.OnFault = [this](const rt::FaultReport& f) { faults.push_back(f.Fault.Text()); };
  r = std::make_shared<rt::Runtime>(std::move(o));
  std::vector<std::shared_ptr<const sc::bytecode::Module>> mods{code};
  ASSERT_TRUE(r->Link(mods));
  for (const auto& name : scripts) {
    const auto n = s->Create2D(s->Root(), name);
    auto* c = scene::Add<scene::scriptcomp::ScriptComponent>(*s, n);
    c->Attachments.emplace();
    // A script named Gun gets a node called Gun with the attachment "game.Gun", matching the
    // package name used by CompileGame.
    c->Attachments->push_back({"game." + name, true, {}, std::nullopt});
  }
  s->Flush();
  s->UpdateTransforms();
  ASSERT_TRUE(r->Instantiate(*s));
  // The runtime is published last, so a failed link or instantiation leaves the world without the
  // service.
  world->SetService("script.runtime", engine::ServiceValue(r));
}

void World::Instantiate() {
  s->Flush();
  ASSERT_TRUE(r->Instantiate(*s));
}

// The default step of 1/32 second is exact in binary, so 32 frames add up to exactly one second
// with no rounding drift.
void World::Frame(double dt) {
  eng->TickWorld(world, 1, dt);
  s->Flush();
  s->UpdateTransforms();
}

std::optional<sc::vm::Value> World::Field(scene::NodeHandle n, std::string_view script, std::string_view field) {
  auto id = r->InstanceOf(n, script);
  // An empty result can mean that the node has no instance of the script, not just that the field
  // gave no value.
  return id ? r->Field(*id, field) : std::nullopt;
}

bool World::Set(scene::NodeHandle n, std::string_view script, std::string_view field, sc::vm::Value v) {
  auto ref = r->ResolveField(n, script, field);
  return ref && r->StoreField(*ref, v);
}

}  // namespace vorn::modules::spawn::testing
