// A world with a frame runner over a scene of the engine's and this module's types, for
// driving the module's systems without an engine.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>

#include "vorn/modules/render2d/resolver_test.hpp"
#include "vorn/engine/base/base.hpp"
#include "vorn/engine/module/manifest.hpp"
#include "vorn/engine/module/registry.hpp"
#include "vorn/engine/world.hpp"
#include "vorn/modules/render2d/render2d.hpp"
#include "vorn/scene/frame/frame.hpp"
#include "vorn/scene/scene.hpp"
#include "vorn/scene/store.hpp"
#include "vorn/scene/types.hpp"

namespace vorn::modules::render2d::r2dtest {

struct World {
  std::shared_ptr<scene::Types> types;
  std::shared_ptr<engine::module::Manifest> manifest;
  std::unique_ptr<scene::Scene> scene;
  std::shared_ptr<scene::frame::Runner> runner;
  std::unique_ptr<engine::World> world;
  engine::Context ctx{};

  // The resolver is borrowed and used again in each frame, so it must outlive the World. Failures
  // are reported with EXPECT because the fatal ASSERT macros cannot be used in a constructor.
  explicit World(asset::Resolver* res = nullptr, std::vector<std::shared_ptr<engine::module::Module>> extra = {}) {
    auto t = engine::base::NewTypes();
    EXPECT_TRUE(t) << t.error().Text();
    types = *t;
    engine::module::Registry r(types, nullptr);
    EXPECT_TRUE(r.Add(std::make_shared<engine::base::Core>()));
    EXPECT_TRUE(r.Add(New()));
    for (auto& m : extra) EXPECT_TRUE(r.Add(m));
    auto m = r.Build();
    EXPECT_TRUE(m) << m.error().Text();
    if (m) manifest = *m;
    scene = scene::New(types, res);
    runner = scene::frame::NewRunner();
    // No renderer is bound: frames end at the extracted records and nothing is drawn.
    runner->Bind(scene.get(), nullptr, res);
    world = engine::NewWorld("test");
    // The systems receive nothing but the context, so they find the runner through this service
    // name.
    world->SetService("scene.runner", runner);
    ctx.World = world.get();
  }

  // The runner's preparation for a frame of w × h pixels, then both systems.
  void Frame(int64_t w = 1280, int64_t h = 720) {
    // The order matters: preparing starts the frame, cameras adds the views, and extract fills a
    // bucket for each of them.
    runner->Prepare(w, h, 1);
    cameras{}.Run(ctx);
    extract(nullptr).Run(ctx);
  }

  scene::NodeHandle Node2D(std::string_view name, scene::NodeHandle parent = {}) {
    // A zero handle stands for "no parent given" and puts the node below the root.
    return scene->Create2D(parent.IsZero() ? scene->Root() : parent, name);
  }
  Camera2D* AddCamera(scene::NodeHandle n) {
    Camera2D* c = scene::Add<Camera2D>(*scene, n);
    *c = DefaultCamera2D();
    return c;
  }
  SpriteRenderer* AddSprite(scene::NodeHandle n) {
    SpriteRenderer* s = scene::Add<SpriteRenderer>(*scene, n);
    *s = DefaultSpriteRenderer();
    // A fixed size keeps the draws independent of any texture; a test that wants the texture's
    // size sets zero again.
    s->Size = {1, 1};
    return s;
  }
};

}  // namespace vorn::modules::render2d::r2dtest
