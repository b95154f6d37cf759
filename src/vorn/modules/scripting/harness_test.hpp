// A play world as an application sets it up: the engine's core module and the scripting
// module (plus a test module declaring script events) built into a manifest, the schema
// and the bindings frozen, a headless engine using the manifest's engine module, a scene
// attached for play, and a runtime linked with scripts compiled from source and
// published under "script.runtime". Frames go through the engine's frame loop.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "vorn/core/clock/clock.hpp"
#include "vorn/core/log/log.hpp"
#include "vorn/core/rng/rng.hpp"
#include "vorn/engine/base/base.hpp"
#include "vorn/engine/engine.hpp"
#include "vorn/engine/module/manifest.hpp"
#include "vorn/engine/module/registry.hpp"
#include "vorn/engine/world.hpp"
#include "vorn/modules/scripting/scripting.hpp"
#include "vorn/modules/scripting/systems/systems.hpp"
#include "vorn/scene/scene.hpp"
#include "vorn/scene/scriptcomp/scriptcomp.hpp"
#include "vorn/scene/store.hpp"
#include "vorn/scene/types.hpp"
#include "vorn/schema/registry.hpp"
#include "vorn/script/bind/registry.hpp"
#include "vorn/script/runtime/runtime.hpp"

namespace vorn::scripttest {

namespace sc = vorn::script;
namespace rt = vorn::script::runtime;
namespace mod = vorn::engine::module;
using H = scene::NodeHandle;

// The log lines written while a test runs, as the text sink writes them.
struct Lines {
  std::vector<std::string> all;
  int count(std::string_view needle) const {
    int n = 0;
    for (const auto& l : all) n += l.find(needle) != std::string::npos;
    return n;
  }
};

// Declares the script events the tests emit: OnPing(n int).
class eventsModule final : public mod::Module {
 public:
  mod::Info Info() const override { return {.ID = "demo", .Version = "1"}; }
  core::errs::Status Register(mod::Registry& r) override {
    ping = r.ScriptEvent({"OnPing", {sc::abi::T(sc::abi::Kind::Int)}, {"n"}, "OnPing is sent by tests."});
    return {};
  }
  contracts::scriptevents::EventID ping = 0;
};

// Compiles one package of one source file against the table's surface; each diagnostic
// fails the test. Null when nothing was compiled.
std::shared_ptr<const sc::bytecode::Module> CompileSource(const sc::bind::Registry& table, const std::string& pkg,
                                                          const std::string& src);

struct PlayWorld {
  std::shared_ptr<scene::Types> types;
  std::shared_ptr<sc::bind::Registry> bindings = std::make_shared<sc::bind::Registry>();
  std::shared_ptr<eventsModule> demo = std::make_shared<eventsModule>();
  std::shared_ptr<mod::Manifest> manifest;
  std::shared_ptr<Lines> logs = std::make_shared<Lines>();
  std::shared_ptr<core::log::Logger> logger = std::make_shared<core::log::Logger>(
      std::vector<std::shared_ptr<core::log::Sink>>{std::make_shared<core::log::FuncSink>(
          [l = logs](const core::log::Record& r) { core::log::FormatLine(l->all.emplace_back(), r); })});
  std::unique_ptr<engine::Engine> eng;
  engine::World* world = nullptr;
  std::unique_ptr<scene::Scene> s;
  std::shared_ptr<rt::Runtime> r;
  core::rng::Source random{42};
  std::function<void()> detach;
  std::vector<rt::FaultReport> faults;

  // Everything up to the linked runtime; scripts are compiled against the frozen table.
  void Open(modules::scripting::stdlib::Options opt = {}) {
    auto t = engine::base::NewTypes();
    ASSERT_TRUE(t) << t.error().Text();
    types = *t;
    auto m = mod::Load(types, bindings,
                       {std::make_shared<engine::base::Core>(), std::make_shared<modules::scripting::Module>(opt),
                        demo});
    ASSERT_TRUE(m) << m.error().Text();
    manifest = *m;
    ASSERT_TRUE(types->Schema()->Freeze());
    auto frozen = modules::scripting::systems::Freeze(*bindings, *types->Schema());
    ASSERT_TRUE(frozen) << frozen.error().Text();

    engine::Builder b({.Headless = true, .Workers = 1});
    b.WithLogger(logger).Use(manifest->Engine());
    auto e = b.Build();
    ASSERT_TRUE(e) << e.error().Text();
    eng = std::move(*e);
    world = eng->MainWorld();
    world->Random = &random;
    s = scene::New(types);
    auto att = manifest->Attach({.World = world, .Scene = s.get(), .Log = logger, .Play = true});
    ASSERT_TRUE(att) << att.error().Text();
    detach = *att;
  }
  ~PlayWorld() {
    if (world) world->RemoveService("script.runtime");
    if (r) r->Close();
    if (detach) detach();
  }

  std::shared_ptr<const sc::bytecode::Module> Compile(const std::string& pkg, const std::string& src) {
    return CompileSource(*bindings, pkg, src);
  }

  // Compiles the package, links a new runtime with it and publishes it; the scene is
  // instantiated by Start, after the test made its nodes.
  void Link(const std::string& src, sc::vm::Options vmo = {}) {
    auto m = Compile("game", src);
    ASSERT_TRUE(m);
    rt::Options o;
    o.Bindings = bindings.get();
    o.Schema = types->Schema();
    o.Log = logger;
    o.VM = vmo;
    o.OnFault = [this](const rt::FaultReport& f) { faults.push_back(f); };
    r = std::make_shared<rt::Runtime>(std::move(o));
    std::vector<std::shared_ptr<const sc::bytecode::Module>> mods{m};
    auto st = r->Link(mods);
    ASSERT_TRUE(st) << st.error().Text();
  }
  void Start() {
    // As a loaded scene is: flushed, with current transforms and active flags.
    s->Flush();
    s->UpdateTransforms();
    auto st = r->Instantiate(*s);
    ASSERT_TRUE(st) << st.error().Text();
    world->SetService("script.runtime", engine::ServiceValue(r));
  }

  // A node with one enabled attachment per script type.
  H Node(const std::string& name, std::vector<std::string> scripts, H parent = {}, bool is3D = false) {
    const H n = is3D ? s->Create3D(parent.Gen ? parent : s->Root(), name)
                     : s->Create2D(parent.Gen ? parent : s->Root(), name);
    if (!scripts.empty()) {
      auto* c = scene::Add<scene::scriptcomp::ScriptComponent>(*s, n);
      if (!c->Attachments) c->Attachments.emplace();
      for (auto& t : scripts) c->Attachments->push_back({t, true, {}, std::nullopt});
    }
    return n;
  }

  // One frame of the world through the frame loop (no drawing), then the scene's
  // deferred changes and transform pass, as a drawn frame would apply them. The default
  // step is exact in binary, so game-time waits end in a frame known in advance.
  void Frame(double dt = 1.0 / 32) {
    eng->TickWorld(world, 1, dt);
    s->Flush();
    s->UpdateTransforms();
  }

  // A script field of the node's instance of the script type.
  std::optional<sc::vm::Value> Field(H n, std::string_view script, std::string_view field) {
    auto id = r->InstanceOf(n, script);
    return id ? r->Field(*id, field) : std::nullopt;
  }
};

}  // namespace vorn::scripttest
