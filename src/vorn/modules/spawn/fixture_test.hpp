// A played world with the core, scripting and spawning modules and a test module that
// registers one component ("test.Health"), over a scene whose resolver serves prefab
// documents the test puts in. Scripts are compiled from source.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "vorn/asset/resolver.hpp"
#include "vorn/core/clock/clock.hpp"
#include "vorn/core/log/log.hpp"
#include "vorn/engine/base/base.hpp"
#include "vorn/engine/base/frame.hpp"
#include "vorn/engine/engine.hpp"
#include "vorn/engine/module/component.hpp"
#include "vorn/engine/module/manifest.hpp"
#include "vorn/engine/module/registry.hpp"
#include "vorn/engine/world.hpp"
#include "vorn/modules/scripting/scripting.hpp"
#include "vorn/modules/scripting/systems/systems.hpp"
#include "vorn/modules/spawn/spawn.hpp"
#include "vorn/scene/scene.hpp"
#include "vorn/scene/scriptcomp/scriptcomp.hpp"
#include "vorn/scene/store.hpp"
#include "vorn/scene/types.hpp"
#include "vorn/schema/access.hpp"
#include "vorn/schema/registry.hpp"
#include "vorn/script/bind/registry.hpp"
#include "vorn/script/checker/checker.hpp"
#include "vorn/script/compiler/compiler.hpp"
#include "vorn/script/parser/parser.hpp"
#include "vorn/script/runtime/runtime.hpp"

namespace vorn::modules::spawn::testing {

namespace sc = vorn::script;
namespace rt = vorn::script::runtime;
namespace mod = vorn::engine::module;

struct Health {
  float hp;
  int32_t max;
  static void vorn_fields(schema::FieldList<Health>& f) {
    VORN_FIELD(hp, "hp");
    VORN_FIELD(max, "max");
  }
};

class healthModule final : public mod::Module {
 public:
  mod::Info Info() const override { return {.ID = "test", .Version = "1"}; }
  core::errs::Status Register(mod::Registry& r) override {
    auto b = mod::Component<Health>(r, schema::Name("test.Health"), schema::Doc("Health for tests"));
    if (b.Err()) return std::unexpected(b.Err());
    return {};
  }
};

// Prefab documents by asset id; the generation moves on when the test says so.
class Prefabs final : public asset::Resolver {
 public:
  void Put(core::ids::AssetID id, std::string text) {
    docs[id] = std::make_shared<const std::vector<uint8_t>>(text.begin(), text.end());
  }
  uint32_t Generation() const override { return gen; }
  bool Mesh(const core::ids::AssetID&, render::mesh::Mesh&) override { return false; }
  bool Texture(const core::ids::AssetID&, render::texture::Region&) override { return false; }
  asset::Blob Prefab(const core::ids::AssetID& id) override {
    reads[id]++;
    auto it = docs.find(id);
    return it == docs.end() ? nullptr : it->second;
  }
  asset::Blob Scene(const core::ids::AssetID&) override { return nullptr; }
  std::function<void()> Subscribe(std::function<void(const asset::Reloaded&)>) override { return [] {}; }

  std::map<core::ids::AssetID, std::shared_ptr<const std::vector<uint8_t>>> docs;
  std::map<core::ids::AssetID, int> reads;
  uint32_t gen = 1;
};

inline core::ids::AssetID Asset(char c) { return *core::ids::ParseAssetID(std::string(32, c)); }

// A bullet: a root with Health and a script (when given), a child "Trail" at (1, 2) and a
// disabled child "Spark".
inline std::string BulletDoc(std::string_view script = "") {
  std::string scr;
  if (!script.empty())
    scr = "    component \"engine.Script\" version=1 {\n      script \"" + std::string(script) + "\" { }\n    }\n";
  return "prefab version=1 {\n  node \"" + std::string(32, 'a') + "\" name=\"Bullet\" {\n" +
         "    component \"test.Health\" { hp=5 max=9 }\n" + scr + "    node \"" + std::string(32, 'b') +
         "\" name=\"Trail\" {\n      transform { position=[1, 2] }\n    }\n" + "    node \"" + std::string(32, 'c') +
         "\" name=\"Spark\" enabled=false { }\n" + "  }\n}\n";
}

inline std::shared_ptr<const sc::bytecode::Module> CompileGame(const sc::bind::Registry& table,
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

struct World {
  std::shared_ptr<scene::Types> types;
  std::shared_ptr<sc::bind::Registry> bindings = std::make_shared<sc::bind::Registry>();
  std::shared_ptr<mod::Manifest> manifest;
  std::unique_ptr<engine::Engine> eng;
  engine::World* world = nullptr;
  Prefabs assets;
  std::unique_ptr<scene::Scene> s;
  std::shared_ptr<rt::Runtime> r;
  std::function<void()> detach;
  std::vector<std::string> faults;

  // Modules loaded, the world attached for play (or edit); no scripts yet.
  void Open(bool play = true, std::vector<std::shared_ptr<mod::Module>> extra = {}) {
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
    ASSERT_TRUE(types->Schema()->Freeze());
    auto frozen = scripting::systems::Freeze(*bindings, *types->Schema());
    ASSERT_TRUE(frozen) << frozen.error().Text();
    engine::Builder b({.Headless = true, .Workers = 1});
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
  // Links the scripts and gives each named node (made now) its script "game.<name>".
  void Run(const std::string& src, const std::vector<std::string>& scripts) {
    auto code = CompileGame(*bindings, src);
    ASSERT_TRUE(code);
    rt::Options o;
    o.Bindings = bindings.get();
    o.Schema = types->Schema();
    o.Log = core::log::New({});
    o.OnFault = [this](const rt::FaultReport& f) { faults.push_back(f.Fault.Text()); };
    r = std::make_shared<rt::Runtime>(std::move(o));
    std::vector<std::shared_ptr<const sc::bytecode::Module>> mods{code};
    ASSERT_TRUE(r->Link(mods));
    for (const auto& name : scripts) {
      const auto n = s->Create2D(s->Root(), name);
      auto* c = scene::Add<scene::scriptcomp::ScriptComponent>(*s, n);
      c->Attachments.emplace();
      c->Attachments->push_back({"game." + name, true, {}, std::nullopt});
    }
    s->Flush();
    s->UpdateTransforms();
    ASSERT_TRUE(r->Instantiate(*s));
    world->SetService("script.runtime", engine::ServiceValue(r));
  }
  ~World() {
    if (world) world->RemoveService("script.runtime");
    if (r) r->Close();
    if (detach) detach();
  }
  void Frame(double dt = 1.0 / 32) {
    eng->TickWorld(world, 1, dt);
    s->Flush();
    s->UpdateTransforms();
  }
  Service& svc() { return *Of(world); }
  Health* health(scene::NodeHandle n) { return scene::Get<Health>(*s, n); }
  std::optional<sc::vm::Value> Field(scene::NodeHandle n, std::string_view script, std::string_view field) {
    auto id = r->InstanceOf(n, script);
    return id ? r->Field(*id, field) : std::nullopt;
  }
  bool Set(scene::NodeHandle n, std::string_view script, std::string_view field, sc::vm::Value v) {
    auto ref = r->ResolveField(n, script, field);
    return ref && r->StoreField(*ref, v);
  }
};

}  // namespace vorn::modules::spawn::testing
