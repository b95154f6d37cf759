// A played world with the core, scripting and spawning modules and a test module that
// registers one component ("test.Health"), over a scene whose resolver serves prefab
// documents the test puts in. Scripts are compiled from source. The implementation
// (fixture_test.cpp) is compiled into every test executable that uses the fixture.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>
#include <string_view>
#include <memory>
#include <string>
#include <vector>

#include "vorn/asset/resolver.hpp"
#include "vorn/core/clock/clock.hpp"
#include "vorn/engine/base/base.hpp"
#include "vorn/engine/engine.hpp"
#include "vorn/engine/module/component.hpp"
#include "vorn/engine/module/manifest.hpp"
#include "vorn/engine/module/registry.hpp"
#include "vorn/engine/world.hpp"
#include "vorn/modules/spawn/spawn.hpp"
#include "vorn/scene/scene.hpp"
#include "vorn/scene/scriptcomp/scriptcomp.hpp"
#include "vorn/scene/store.hpp"
#include "vorn/scene/types.hpp"
#include "vorn/schema/access.hpp"
#include "vorn/schema/registry.hpp"
#include "vorn/script/bind/registry.hpp"

namespace vorn::script::runtime {
class Runtime;
}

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

struct World {
  World();
  ~World();
  std::shared_ptr<scene::Types> types;
  std::shared_ptr<sc::bind::Registry> bindings;
  std::shared_ptr<mod::Manifest> manifest;
  std::unique_ptr<engine::Engine> eng;
  engine::World* world = nullptr;
  Prefabs assets;
  std::unique_ptr<scene::Scene> s;
  std::shared_ptr<rt::Runtime> r;
  std::function<void()> detach;
  std::vector<std::string> faults;
  int64_t workers = 1;  // the engine's job pool; engine::NoWorkerThreads runs jobs inside Submit

  // Modules loaded, the world attached for play (or edit); no scripts yet.
  void Open(bool play = true, std::vector<std::shared_ptr<mod::Module>> extra = {});
  // Links the scripts and gives each named node (made now) its script "game.<name>".
  void Run(const std::string& src, const std::vector<std::string>& scripts);
  // Instantiates the scripts of nodes added since Run.
  void Instantiate();
  void Frame(double dt = 1.0 / 32);
  Service& svc() { return *Of(world); }
  Health* health(scene::NodeHandle n) { return scene::Get<Health>(*s, n); }
  std::optional<sc::vm::Value> Field(scene::NodeHandle n, std::string_view script, std::string_view field);
  bool Set(scene::NodeHandle n, std::string_view script, std::string_view field, sc::vm::Value v);
};

}  // namespace vorn::modules::spawn::testing
