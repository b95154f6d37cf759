// A scene of the engine's and the physics module's types with a simulation bridge over
// it, stepped the way the module's systems step it.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "vorn/engine/base/base.hpp"
#include "vorn/engine/module/manifest.hpp"
#include "vorn/engine/module/registry.hpp"
#include "vorn/modules/physics/components/components.hpp"
#include "vorn/modules/physics/physics.hpp"
#include "vorn/modules/physics/settings/settings.hpp"
#include "vorn/modules/physics/systems/sim.hpp"
#include "vorn/scene/scene.hpp"
#include "vorn/scene/store.hpp"
#include "vorn/scene/types.hpp"

namespace vorn::modules::physics::phystest {

using namespace components;
using systems::Sim;
using H = scene::NodeHandle;

// Owns what a physics test needs: the types, the built manifest, the module, a scene and a
// simulation. Tests add nodes and components through the helpers, then step and read the scene or
// the diagnostics. The simulation is declared last, so it is destroyed before the scene it refers
// to.
struct Fixture {
  std::shared_ptr<scene::Types> types;
  std::shared_ptr<engine::module::Manifest> manifest;
  std::shared_ptr<Module> module;
  std::unique_ptr<scene::Scene> scene;
  std::unique_ptr<Sim> sim;

  // Builds everything from the given project settings. The expectations record a failure without
  // stopping, so sim can stay null after a failed build.
  explicit Fixture(const settings::Project& p = settings::Default()) {
    auto t = engine::base::NewTypes();
    EXPECT_TRUE(t) << t.error().Text();
    types = *t;
    // The registry lives for the constructor only. The types, module and manifest are kept because
    // tests use them later.
    engine::module::Registry r(types, nullptr);
    module = New();
    EXPECT_TRUE(r.Add(std::make_shared<engine::base::Core>()));
    EXPECT_TRUE(r.Add(module));
    auto m = r.Build();
    EXPECT_TRUE(m) << m.error().Text();
    if (m) manifest = *m;
    scene = scene::New(types, nullptr);
    auto s = Sim::New(*scene, p.Config(), p.Matrix(), nullptr);
    EXPECT_TRUE(s) << s.error().Text();
    if (s) sim = std::move(*s);
    // Layer names are handed over separately, since building the simulation takes just the
    // configuration and the matrix.
    if (sim) sim->SetLayers(p.Layers());
  }

  // A zero parent handle means the scene's root.
  H Node(std::string_view name, core::mathx::Vec2 pos = {0, 0}, H parent = {}) {
    H n = scene->Create2D(parent.IsZero() ? scene->Root() : parent, name);
    scene->SetPosition(n, pos);
    return n;
  }
  // Fills in the component's defaults first and the type afterwards, as the reverse order would
  // overwrite the type. The collider helpers below do the same with their sizes.
  Body2D* Body(H n, BodyType t = BodyDynamic) {
    Body2D* b = scene::Add<Body2D>(*scene, n);
    *b = DefaultBody2D();
    b->Type = t;
    return b;
  }
  BoxCollider2D* Box(H n, core::mathx::Vec2 size = {1, 1}) {
    BoxCollider2D* b = scene::Add<BoxCollider2D>(*scene, n);
    *b = DefaultBox();
    b->Size = size;
    return b;
  }
  CircleCollider2D* Circle(H n, float r = 0.5f) {
    CircleCollider2D* c = scene::Add<CircleCollider2D>(*scene, n);
    *c = DefaultCircle();
    c->Radius = r;
    return c;
  }
  // One fixed step as the module's systems run it, after the frame's scene flush.
  void Step(float dt = 1.0f / 60) {
    scene->Flush();
    sim->Sync();
    sim->Step(dt);
    // Copies the step's results to the scene, so a test can read node poses straight after Step.
    sim->Writeback();
  }
  void Steps(int n) {
    for (int i = 0; i < n; ++i) Step();
  }
  // The lookup's result is not checked here, so a node without a body gives whatever handle the
  // lookup left, starting from a default one.
  world::BodyHandle BodyOf(H n) {
    world::BodyHandle h;
    sim->BodyOf(n, h);
    return h;
  }
  // The codes of the node's diagnostics, in list order.
  std::vector<std::string> Codes(H n) {
    uint64_t rev;
    std::vector<std::string> out;
    for (const auto& d : sim->Diagnostics(rev))
      if (d.h == n) out.push_back(d.Code);
    return out;
  }
  // Returns the first message with this node and code. An empty string means there was no match,
  // or that the message itself was empty.
  std::string Message(H n, std::string_view code) {
    uint64_t rev;
    for (const auto& d : sim->Diagnostics(rev))
      if (d.h == n && d.Code == code) return d.Message;
    return {};
  }
};

}  // namespace vorn::modules::physics::phystest
