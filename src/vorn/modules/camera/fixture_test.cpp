// The play-world fixture's parts that reach the script front end, the runtime and the
// other modules.
#include "vorn/engine/base/base.hpp"
#include "vorn/engine/base/frame.hpp"
#include "vorn/engine/module/registry.hpp"
#include "vorn/modules/camera/fixture_test.hpp"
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

namespace vorn::modules::camera::camtest {

namespace {

// Builds a headless world for the camera tests and runs scripts in it from source. Open comes
// first, since it creates the types, bindings, engine and scene that the rest relies on; Link then
// compiles a package into a runtime, and Start instantiates its scripts on the scene and publishes
// the runtime as a world service. Nodes that carry scripts are added between Open and Start. Fatal
// assertions inside these helpers only leave the helper, so tests wrap Open to stop as well.
std::shared_ptr<const sc::bytecode::Module> camCompileGame(const sc::bind::Registry& table, const std::string& src,
                                                           const std::string& pkg) {
  sc::source::Manager sources;
  auto parsed = sc::parser::ParseSource(sources, pkg + "/main.vns", src);
  sc::resolver::PackageFiles files{{pkg, {parsed.File}}};
  auto a = sc::checker::Check(sources, files, &table.Surface(), pkg);
  // ADD_FAILURE does not return, so all messages of both phases are reported before a missing
  // module gives null.
  for (const auto& d : a->Diagnostics) ADD_FAILURE() << d.Message;
  sc::compiler::Options opt;
  opt.Sources = &sources;
  auto out = sc::compiler::Compile(*a, pkg, opt);
  for (const auto& d : out.Diagnostics) ADD_FAILURE() << d.Message;
  if (!out.Module) return nullptr;
  return std::make_shared<const sc::bytecode::Module>(std::move(*out.Module));
}

}  // namespace

mathx::Mat3 Placed(float x, float y, float rot) {
  const float c = std::cos(rot), s = std::sin(rot);
  // The first three values are the turned x axis and the translation sits at indices 6 and 7. A
  // quarter turn maps (1, 0) to (0, 1), and BaseView recovers the angle from the first two values.
  return mathx::Mat3{{c, s, 0, -s, c, 0, x, y, 1}};
}

void World::Open(bool play, std::string_view sceneText) {
  auto t = engine::base::NewTypes();
  ASSERT_TRUE(t) << t.error().Text();
  types = *t;
  auto m = mod::Load(types, bindings,
                     {std::make_shared<engine::base::Core>(), render2d::New(),
                      std::make_shared<modules::scripting::Module>(modules::scripting::stdlib::Options{}), cam});
  ASSERT_TRUE(m) << m.error().Text();
  manifest = *m;
  // Freezing waits until Load has let the modules register their types; the bindings are then
  // frozen against the finished schema.
  ASSERT_TRUE(types->Schema()->Freeze());
  auto frozen = modules::scripting::systems::Freeze(*bindings, *types->Schema());
  ASSERT_TRUE(frozen) << frozen.error().Text();
  engine::Builder b({.Headless = true, .Workers = 1});
  b.WithLogger(logger).Use(manifest->Engine());
  ASSERT_TRUE(engine::base::RegisterFrameRunner(*b.Registry()));
  auto e = b.Build();
  ASSERT_TRUE(e) << e.error().Text();
  eng = std::move(*e);
  world = eng->MainWorld();
  world->Random = &random;
  if (sceneText.empty()) {
    s = scene::New(types, nullptr);
  } else {
    auto l = scene::sceneio::Load(sceneText, "test.vnscene", types, nullptr, {.Strict = true}, nullptr);
    ASSERT_FALSE(l.Err) << l.Err.Text();
    s = std::move(l.Scene);
  }
  auto att = manifest->Attach({.World = world, .Scene = s.get(), .Log = logger, .Editor = !play, .Play = play});
  ASSERT_TRUE(att) << att.error().Text();
  detach = *att;
}

World::~World() {
  // The runtime leaves the world before it is closed, so the world no longer offers it, and the
  // modules are detached last. Each step is guarded because Open may have stopped early.
  if (world) world->RemoveService("script.runtime");
  if (r) r->Close();
  if (detach) detach();
}

void World::Link(const std::string& src, const std::string& pkg) {
  auto m = camCompileGame(*bindings, src, pkg);
  ASSERT_TRUE(m);
  rt::Options o;
  o.Bindings = bindings.get();
  o.Schema = types->Schema();
  o.Log = logger;
  // Faults are collected for tests to inspect instead of failing at once. The callback keeps this,
  // so the World must stay at its address while the runtime lives.
  o.OnFault = [this](const rt::FaultReport& f) { faults.push_back(f); };
  r = std::make_shared<rt::Runtime>(std::move(o));
  std::vector<std::shared_ptr<const sc::bytecode::Module>> mods{m};
  auto st = r->Link(mods);
  ASSERT_TRUE(st) << st.error().Text();
}

void World::Start() {
  // Pending scene changes and transforms are settled first, so the scripts start on the finished
  // scene.
  s->Flush();
  s->UpdateTransforms();
  if (r) {
    auto st = r->Instantiate(*s);
    ASSERT_TRUE(st) << st.error().Text();
    world->SetService("script.runtime", engine::ServiceValue(r));
  }
}

H World::Node(const std::string& name, std::vector<std::string> scripts, H parent) {
  // A parent with generation 0 means none given, and the node goes under the root. IDs count up
  // from 1, so worlds that create nodes in the same order get the same IDs and their hashes can be
  // compared.
  const H n = s->CreateWithID(parent.Gen ? parent : s->Root(), name, core::ids::NodeID{0x77, ++ids});
  if (!scripts.empty()) {
    auto* c = scene::Add<scene::scriptcomp::ScriptComponent>(*s, n);
    if (!c->Attachments) c->Attachments.emplace();
    for (auto& t : scripts) c->Attachments->push_back({t, true, {}, std::nullopt});
  }
  return n;
}

H World::Cam(const std::string& name, int32_t priority, mathx::Vec2 at, std::string output) {
  const H n = Node(name);
  s->SetPosition(n, at);
  auto* v = scene::Add<VirtualCamera2D>(*s, n);
  *v = DefaultVirtual();
  v->Priority = priority;
  v->Output = std::move(output);
  return n;
}

RenderView World::BaseView(H camNode, float zoom) const {
  RenderView v{};
  const mathx::Mat3 m = s->RenderWorld(camNode);
  v.Projection = render::view::Projection2D;
  v.Camera.Position = {m.M[6], m.M[7]};
  // Undoes Placed: the angle of the turned x axis, which a positive uniform scale would not
  // change.
  v.Camera.Rotation = float(std::atan2(double(m.M[1]), double(m.M[0])));
  v.Camera.Zoom = zoom;
  v.Viewport = {0, 0, 320, 180};
  v.Scale = render::view::ScaleFree;
  return v;
}

std::optional<sc::vm::Value> World::Field(H n, std::string_view script, std::string_view field) {
  // Needs a linked runtime, as r is used directly; a script with no instance on the node gives
  // nullopt.
  auto id = r->InstanceOf(n, script);
  return id ? r->Field(*id, field) : std::nullopt;
}

core::rewind::Digest World::Hash() {
  auto h = core::rewind::NewHasher();
  s->Hash(h);
  // The runtime and the service are hashed only when present, so two digests are comparable only
  // between worlds set up alike.
  if (r) r->Hash(h);
  if (svc()) svc()->Hash(h);
  return h.Sum();
}

}  // namespace vorn::modules::camera::camtest
