// The play-world fixture's parts that reach the script front end, the runtime and the
// other modules.
#include "vorn/modules/gameplay/fixture_test.hpp"

#include "vorn/core/clock/clock.hpp"
#include "vorn/engine/base/base.hpp"
#include "vorn/engine/base/frame.hpp"
#include "vorn/modules/input/input.hpp"
#include "vorn/modules/physics/components/components.hpp"
#include "vorn/modules/physics/physics.hpp"
#include "vorn/modules/physics/systems/sim.hpp"
#include "vorn/modules/render2d/render2d.hpp"
#include "vorn/modules/scripting/scripting.hpp"
#include "vorn/modules/scripting/systems/systems.hpp"
#include "vorn/scene/sceneio/sceneio.hpp"
#include "vorn/scene/scriptcomp/scriptcomp.hpp"
#include "vorn/script/checker/checker.hpp"
#include "vorn/script/compiler/compiler.hpp"
#include "vorn/script/parser/parser.hpp"
#include "vorn/script/runtime/runtime.hpp"
#include "vorn/script/source/source.hpp"

namespace vorn::modules::gameplay::gptest {

namespace rt = vorn::script::runtime;
namespace phc = vorn::modules::physics::components;

namespace {

// Compiles one source text as the only file of its package. Diagnostics are added as non-fatal
// failures, so a test lists them all; without a module the result is null and Link stops on it.
std::shared_ptr<const sc::bytecode::Module> gameplayCompile(const sc::bind::Registry& table, const std::string& src,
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

// Builds the play world in dependency order: types, modules, frozen schema and bindings, engine,
// scene, attachment. A failed ASSERT leaves this function only, so the calling test goes on with a
// half-built world unless it checks for a fatal failure.
void World::Open(std::string_view sceneText) {
  auto t = engine::base::NewTypes();
  ASSERT_TRUE(t) << t.error().Text();
  types = *t;
  auto m = mod::Load(types, bindings,
                     {std::make_shared<engine::base::Core>(), std::make_shared<modules::input::Module>(),
                      std::make_shared<modules::scripting::Module>(modules::scripting::stdlib::Options{}),
                      physics::New(), render2d::New(), gameplay});
  ASSERT_TRUE(m) << m.error().Text();
  manifest = *m;
  // Freezing has to wait until the modules have loaded, because they register their types and
  // bindings there; the bindings are then frozen against the finished schema.
  ASSERT_TRUE(types->Schema()->Freeze());
  auto frozen = modules::scripting::systems::Freeze(*bindings, *types->Schema());
  ASSERT_TRUE(frozen) << frozen.error().Text();
  // No window and a single worker keep the test runs simple to repeat.
  engine::Builder b({.Headless = true, .Workers = 1});
  b.WithLogger(logger).Use(manifest->Engine());
  // The frame runner goes into the builder's registry, so it must be added before Build.
  ASSERT_TRUE(engine::base::RegisterFrameRunner(*b.Registry()));
  auto e = b.Build();
  ASSERT_TRUE(e) << e.error().Text();
  eng = std::move(*e);
  world = eng->MainWorld();
  // The world points at members of this fixture: a test drives the game by changing input, and
  // random starts from a fixed seed.
  world->Random = &random;
  world->Input = &input;
  if (sceneText.empty()) {
    s = scene::New(types);
  } else {
    auto l = scene::sceneio::Load(sceneText, "test.vnscene", types, nullptr, {.Strict = true}, nullptr);
    ASSERT_FALSE(l.Err) << l.Err.Text();
    s = std::move(l.Scene);
  }
  auto att = manifest->Attach({.World = world, .Scene = s.get(), .Log = logger, .Play = true});
  ASSERT_TRUE(att) << att.error().Text();
  // Kept for the destructor; it stays empty if an earlier step failed.
  detach = *att;
}

// Takes the runtime out of the world before closing it, and detaches the modules last. The scene
// and the engine are members, so they are still alive during these calls. The checks let a world
// whose Open failed be destroyed too.
World::~World() {
  if (world) world->RemoveService("script.runtime");
  if (r) r->Close();
  if (detach) detach();
}

// Needs Open first, since the source is checked against its bindings and schema. Only links the
// code; no script instance exists until Start.
void World::Link(const std::string& src, const std::string& pkg) {
  auto m = gameplayCompile(*bindings, src, pkg);
  ASSERT_TRUE(m);
  rt::Options o;
  o.Bindings = bindings.get();
  o.Schema = types->Schema();
  o.Log = logger;
  r = std::make_shared<rt::Runtime>(std::move(o));
  std::vector<std::shared_ptr<const sc::bytecode::Module>> mods{m};
  auto st = r->Link(mods);
  ASSERT_TRUE(st) << st.error().Text();
}

// Call after the nodes are made: the flush and the transform update settle them before scripts are
// instantiated. The runtime becomes a world service only once that has succeeded. Without Link
// this just settles the scene.
void World::Start() {
  s->Flush();
  s->UpdateTransforms();
  if (r) {
    auto st = r->Instantiate(*s);
    ASSERT_TRUE(st) << st.error().Text();
    world->SetService("script.runtime", engine::ServiceValue(r));
  }
}

H World::Node(const std::string& name, Vec2 pos, std::vector<std::string> scripts, H parent) {
  // A default handle has generation 0 and stands for the scene root.
  const H n = s->CreateWithID(parent.Gen ? parent : s->Root(), name, core::ids::NodeID{0x67, ++ids});
  s->SetPosition(n, pos);
  if (!scripts.empty()) {
    auto* c = scene::Add<scene::scriptcomp::ScriptComponent>(*s, n);
    if (!c->Attachments) c->Attachments.emplace();
    for (auto& t : scripts) c->Attachments->push_back({t, true, {}, std::nullopt});
  }
  return n;
}

H World::Tile(Vec2 pos, Vec2 size) {
  const H n = Node("Tile", pos);
  // The defaults are assigned over the whole component, so the type and size must be set
  // afterwards or they would be lost.
  auto* b = scene::Add<phc::Body2D>(*s, n);
  *b = phc::DefaultBody2D();
  b->Type = phc::BodyStatic;
  auto* c = scene::Add<phc::BoxCollider2D>(*s, n);
  *c = phc::DefaultBox();
  c->Size = size;
  return n;
}

H World::Character(Vec2 pos, Vec2 size) {
  const H n = Node("Hero", pos);
  auto* b = scene::Add<phc::Body2D>(*s, n);
  *b = phc::DefaultBody2D();
  b->Type = phc::BodyKinematic;
  b->FixedRotation = true;
  auto* c = scene::Add<phc::BoxCollider2D>(*s, n);
  *c = phc::DefaultBox();
  c->Size = size;
  *scene::Add<Motion2D>(*s, n) = DefaultMotion();
  return n;
}

// An unknown id, or a template without a setup, gives a plain node and no failure, so a mistyped
// id shows up only in later checks.
H World::FromTemplate(std::string_view id, const std::string& name, Vec2 pos) {
  const H n = Node(name, pos);
  for (const auto& t : manifest->Templates)
    if (t.ID == id && t.Setup) t.Setup(*s, n);
  return n;
}

// Runs one tick, then settles the scene so that a test reads current nodes and transforms. Input
// moves to its next frame last, so what a test set before the call is still in place during the
// tick.
void World::Frame(double dt) {
  eng->TickWorld(world, 1, dt);
  s->Flush();
  s->UpdateTransforms();
  input.BeginFrame();
}

// Needs a linked runtime; gives nullopt when the node has no instance of the script.
std::optional<sc::vm::Value> World::Field(H n, std::string_view script, std::string_view field) {
  auto id = r->InstanceOf(n, script);
  return id ? r->Field(*id, field) : std::nullopt;
}

// Feeds scene, scripts, physics and gameplay into one hasher. The order is part of the digest, so
// two worlds compare only if both are hashed this way. Scripts and physics are left out when
// absent, but the gameplay service must exist.
core::rewind::Digest World::Hash() {
  auto h = core::rewind::NewHasher();
  s->Hash(h);
  if (r) r->Hash(h);
  if (auto* sim = physics::SimOf(world)) sim->Hash(h);
  svc()->Hash(h);
  return h.Sum();
}

}  // namespace vorn::modules::gameplay::gptest
