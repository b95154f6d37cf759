// The module inside a headless engine, wired as the hosts wire it: the render module,
// the module manifest as one engine module, the frame runner's systems and the runner as
// the main world's "scene.runner".
#include <gtest/gtest.h>

#include "vorn/core/log/log.hpp"
#include "vorn/core/stats/metrics.hpp"
#include "vorn/engine/base/base.hpp"
#include "vorn/engine/base/frame.hpp"
#include "vorn/engine/engine.hpp"
#include "vorn/engine/module/manifest.hpp"
#include "vorn/engine/module/registry.hpp"
#include "vorn/modules/render2d/render2d.hpp"
#include "vorn/render/host/host.hpp"
#include "vorn/scene/frame/frame.hpp"
#include "vorn/scene/scene.hpp"
#include "vorn/scene/store.hpp"

namespace vorn::modules::render2d {
namespace {

namespace mod = vorn::engine::module;

// Every hook does nothing, so the frames hold only the engine's and the modules' own work, and the
// app adds no allocation to the count at the end of the test.
struct idleApp final : engine::App {
  void Event(const platform::Event&) override {}
  void FixedUpdate(double) override {}
  core::errs::Status Init(engine::Engine&) override { return {}; }
  void Render(double) override {}
  void Shutdown() override {}
  void Update(double) override {}
};

TEST(Render2DEngine, HeadlessFramesDrawEveryCameraWithoutAllocating) {
  auto types = engine::base::NewTypes();
  ASSERT_TRUE(types) << types.error().Text();
  // The scene below is made on the same types object that is handed to Load here, so this step
  // comes first.
  auto manifest = mod::Load(*types, nullptr, {std::make_shared<engine::base::Core>(), New()});
  ASSERT_TRUE(manifest) << manifest.error().Text();

  engine::Builder b(engine::Config{.Width = 320, .Height = 200, .Headless = true, .Workers = 1});
  b.WithLogger(core::log::Nop());
  auto host = render::host::New({});
  b.Use(host);
  b.Use((*manifest)->Engine());
  ASSERT_TRUE(engine::base::RegisterFrameRunner(*b.Registry()));
  auto eng = b.Build();
  ASSERT_TRUE(eng) << eng.error().Text();

  auto sc = scene::New(*types);
  auto cam = sc->Create2D(sc->Root(), "main");
  *scene::Add<Camera2D>(*sc, cam) = DefaultCamera2D();
  auto mini = sc->Create2D(sc->Root(), "minimap");
  Camera2D* mc = scene::Add<Camera2D>(*sc, mini);
  *mc = DefaultCamera2D();
  mc->Viewport = {0.7f, 0.04f, 0.27f, 0.27f};
  mc->Order = 1;
  // No sprite names a texture or a material, so extraction takes the white region and succeeds
  // although no resolver is bound.
  for (int i = 0; i < 3; i++) {
    auto n = sc->Create2D(sc->Root(), "sprite");
    sc->SetPosition(n, {float(i), 0});
    *scene::Add<SpriteRenderer>(*sc, n) = DefaultSpriteRenderer();
  }
  // Extraction returns at once without a runner or a bound scene, so both are set before the first
  // Step; otherwise the counts below would stay zero.
  auto runner = std::shared_ptr<scene::frame::Runner>(scene::frame::NewRunner());
  runner->Bind(sc.get(), host->Renderer(), nullptr);
  (*eng)->MainWorld()->SetService("scene.runner", runner);

  auto app = std::make_shared<idleApp>();
  // These frames also warm up: the first extraction attaches the world's lighting state for this
  // scene, and later ones reuse it.
  for (int i = 0; i < 3; i++) ASSERT_TRUE((*eng)->Step(app));
  EXPECT_EQ(runner->Stats().Views, 2);
  // Sprites are counted once per view: 3 sprites in 2 cameras give 6. Three frames have run, so a
  // total kept across frames would be 18.
  EXPECT_EQ(runner->Stats().Sprites, 6);
  EXPECT_EQ(host->Stats().Views, 2u);
  // Sprites without a texture draw the white texture: each one is submitted.
  EXPECT_EQ(host->Stats().Submitted, 6u);

  // Read only after the warm-up, so first-frame setup is left out and the ten further frames must
  // add no heap object.
  const uint64_t before = core::stats::HeapAllocObjects();
  for (int i = 0; i < 10; i++) ASSERT_TRUE((*eng)->Step(app));
  EXPECT_EQ(core::stats::HeapAllocObjects() - before, 0u);
}

}  // namespace
}  // namespace vorn::modules::render2d
