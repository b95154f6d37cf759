// The play-world fixture's parts that reach the script front end and runtime and the
// other modules: kept in a test source, which may include what the tests link.
#include "vorn/engine/base/frame.hpp"
#include "vorn/modules/animation/fixture_test.hpp"
#include "vorn/modules/gameplay/gameplay.hpp"
#include "vorn/modules/physics/physics.hpp"
#include "vorn/modules/render2d/render2d.hpp"
#include "vorn/modules/scripting/scripting.hpp"
#include "vorn/modules/scripting/systems/systems.hpp"
#include "vorn/script/checker/checker.hpp"
#include "vorn/script/compiler/compiler.hpp"
#include "vorn/script/parser/parser.hpp"
#include "vorn/script/runtime/runtime.hpp"
#include "vorn/script/source/source.hpp"
#include "vorn/scene/sceneio/sceneio.hpp"

namespace vorn::modules::animation::animtest {

namespace {

// Parses, checks and compiles one source text as the sole file of package pkg, against the native
// surface of the table. A diagnostic of the checker or the compiler fails the test but does not
// stop here; the result is null when the compiler gives no module, which Link then asserts on.
std::shared_ptr<const sc::bytecode::Module> animCompileGame(const sc::bind::Registry& table, const std::string& src,
                                                            const std::string& pkg) {
  sc::source::Manager sources;
  auto parsed = sc::parser::ParseSource(sources, pkg + "/main.vns", src);
  sc::resolver::PackageFiles files{{pkg, {parsed.File}}};
  auto a = sc::checker::Check(sources, files, &table.Surface(), pkg);
  for (const auto& d : a->Diagnostics) ADD_FAILURE() << d.Message;
  sc::compiler::Options opt;
  opt.Sources = &sources;
  auto out = sc::compiler::Compile(*a, pkg, opt);
  for (const auto& d : out.Diagnostics) ADD_FAILURE() << d.Message;
  if (!out.Module) return nullptr;
  return std::make_shared<const sc::bytecode::Module>(std::move(*out.Module));
}

}  // namespace

// Each ASSERT leaves just this method, not the test that called it, so after a failure the later
// members (eng, world, s, detach) are still empty.
void World::Open(std::string_view sceneText, bool characters) {
  auto t = engine::base::NewTypes();
  ASSERT_TRUE(t) << t.error().Text();
  types = *t;
  std::vector<std::shared_ptr<mod::Module>> mods{
      std::make_shared<engine::base::Core>(), render2d::New(),
      std::make_shared<modules::scripting::Module>(modules::scripting::stdlib::Options{})};
  if (characters) {
    mods.push_back(physics::New());
    mods.push_back(gameplay::New());
  }
  // The instance loaded is the one the fixture holds, so the event table a test reaches through
  // animation is the one the world's service works with.
  mods.push_back(animation);
  auto m = mod::Load(types, bindings, mods);
  ASSERT_TRUE(m) << m.error().Text();
  manifest = *m;
  // Loading has registered the modules' types by now; the bindings are frozen against the schema,
  // so the schema is closed first.
  ASSERT_TRUE(types->Schema()->Freeze());
  auto frozen = modules::scripting::systems::Freeze(*bindings, *types->Schema());
  ASSERT_TRUE(frozen) << frozen.error().Text();
  engine::Builder b({.Headless = true, .Workers = 1});
  b.WithLogger(logger).Use(manifest->Engine());
  // The 2D rendering module orders its systems after the frame runner's.
  ASSERT_TRUE(engine::base::RegisterFrameRunner(*b.Registry()));
  auto e = b.Build();
  ASSERT_TRUE(e) << e.error().Text();
  eng = std::move(*e);
  world = eng->MainWorld();
  // The world gets a pointer to the fixture's own source, seeded with 42, so two fixtures draw the
  // same numbers.
  world->Random = &random;
  if (sceneText.empty()) {
    s = scene::New(types, &assets);
  } else {
    auto l = scene::sceneio::Load(sceneText, "try.vnscene", types, &assets, {.Strict = true}, nullptr);
    ASSERT_FALSE(l.Err) << l.Err.Text();
    s = std::move(l.Scene);
  }
  // Play is what makes AttachWorld create the animation service; without it svc() would give null.
  auto att = manifest->Attach({.World = world, .Scene = s.get(), .Log = logger, .Play = true});
  ASSERT_TRUE(att) << att.error().Text();
  detach = *att;
}

World::World() = default;

// Scripts go before the modules: the runtime is taken out of the world and closed while the scene
// and the engine, destroyed as members after this body, still exist. The tests for null cover an
// Open that stopped early.
World::~World() {
  if (world) world->RemoveService("script.runtime");
  if (r) r->Close();
  if (detach) detach();
}

// Needs a finished Open for the frozen bindings and schema. Script faults are collected in faults
// and do not fail the test by themselves.
void World::Link(const std::string& src, const std::string& pkg) {
  auto m = animCompileGame(*bindings, src, pkg);
  ASSERT_TRUE(m);
  rt::Options o;
  o.Bindings = bindings.get();
  o.Schema = types->Schema();
  o.Log = logger;
  o.OnFault = [this](const rt::FaultReport& f) { faults.push_back(f); };
  r = std::make_shared<rt::Runtime>(std::move(o));
  std::vector<std::shared_ptr<const sc::bytecode::Module>> mods{m};
  auto st = r->Link(mods);
  ASSERT_TRUE(st) << st.error().Text();
}

// Pending scene changes are settled before scripts are instantiated, and the runtime becomes a
// service of the world after that has succeeded. Without a Link just the scene is settled.
void World::Start() {
  s->Flush();
  s->UpdateTransforms();
  if (r) {
    auto st = r->Instantiate(*s);
    ASSERT_TRUE(st) << st.error().Text();
    world->SetService("script.runtime", engine::ServiceValue(r));
  }
}

std::optional<sc::vm::Value> World::Field(H n, std::string_view script, std::string_view field) {
  auto id = r->InstanceOf(n, script);
  return id ? r->Field(*id, field) : std::nullopt;
}

// The runtime adds to the digest when there is one, so compare worlds that have both called Link
// or both not.
core::rewind::Digest World::Hash() {
  auto h = core::rewind::NewHasher();
  s->Hash(h);
  if (r) r->Hash(h);
  svc()->Hash(h);
  return h.Sum();
}

}  // namespace vorn::modules::animation::animtest
