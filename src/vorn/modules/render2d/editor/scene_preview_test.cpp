// Offscreen scene and prefab previews of the preview service on Mesa's software GL: a
// fixture scene seen through its camera and a prefab framed on transparent black, each
// drawn into the service's pooled target by the module's systems, read back, compared
// with a reference image and stored; a dirty document's text wins over the artifact; an
// entry replaced while its picture is read back ignores it; a broken scene fails without
// a card or a stored picture.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "vorn/editor/core/preview/service.hpp"
#include "vorn/editor/core/shape/shape.hpp"
#include "vorn/editor/core/tasks/tasks.hpp"
#include "vorn/engine/context.hpp"
#include "vorn/engine/phase/phase.hpp"
#include "vorn/engine/world.hpp"
#include "vorn/modules/render2d/editor/editor.hpp"
#include "vorn/modules/render2d/editor/fixture_test.hpp"
#include "vorn/modules/render2d/resolver_test.hpp"
#include "vorn/render/renderer.hpp"
#include "vorn/render/testing/png_test.hpp"
#include "vorn/scene/frame/frame.hpp"
#include "vorn/scene/scene.hpp"
#include "vorn/scene/sceneio/sceneio.hpp"
#include "vorn/scene/store.hpp"
#include "vorn/vfs/tempdir_test.hpp"

namespace vorn::modules::render2d::editor {
namespace {

namespace pv = vorn::editor::core::preview;
namespace tasks = vorn::editor::core::tasks;
using engine::phase::Phase;
using scene::NodeHandle;

class ScenePreviewImage : public r2detest::PreviewRig {
 protected:
  void SetUp() override {
    r2detest::PreviewRig::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    types = r2detest::Types();
    ASSERT_NE(types, nullptr);
    shapes = vorn::editor::core::shape::NewRegistry();
    ASSERT_TRUE(shapes->Register("render2d", types->Schema()->ByNativeType<SpriteRenderer>()->ID, SpriteShape));
    tasks::Deps td;
    td.Submit = [this](std::function<void()> f) { work.push_back(std::move(f)); };
    td.OnMain = [this](std::function<void()> f) { main.push_back(std::move(f)); };
    td.Workers = 2;
    queue = std::make_unique<tasks::Queue>(td);
  }
  void TearDown() override {
    // The service's pooled targets go before the rig's device.
    if (svc) svc->Close();
    svc.reset();
  }

  // A 2D scene of three sprites (the camera's clear colour behind them), with a camera
  // unless asked otherwise.
  std::string sceneText(mathx::Color middle, bool camera, bool prefab) {
    auto s = scene::New(types, &res);
    auto sprite = [&](mathx::Vec2 at, mathx::Vec2 size, mathx::Color tint) {
      const NodeHandle n = s->Create2D(s->Root(), "sprite");
      s->SetPosition(n, at);
      SpriteRenderer* sp = scene::Add<SpriteRenderer>(*s, n);
      *sp = DefaultSpriteRenderer();
      sp->Size = size;
      sp->Tint = tint;
    };
    sprite({-5, 0}, {3, 3}, {0.9f, 0.2f, 0.2f, 1});
    sprite({0, 0}, {4, 6}, middle);
    sprite({5, 3}, {2, 2}, {0.2f, 0.3f, 0.95f, 1});
    if (camera) {
      const NodeHandle c = s->Create2D(s->Root(), "camera");
      Camera2D* cam = scene::Add<Camera2D>(*s, c);
      *cam = DefaultCamera2D();
      cam->Zoom = 45;  // 8 pixels a unit once scaled from 720 to 128 pixels
      cam->ClearColor = {0.1f, 0.12f, 0.1f, 1};
    }
    s->Flush();
    return prefab ? scene::sceneio::SavePrefab(*s) : scene::sceneio::Save(*s);
  }

  void put(pv::AssetID id, std::string kind, const std::string& text, std::string hash) {
    asset::Entry e;
    e.ID = id;
    e.Kind = kind;
    e.Source = e.Name = (kind == "prefab" ? "prefabs/" : "scenes/") + id.Short() + "." + kind;
    e.Artifacts.push_back(asset::Artifact{.Kind = kind, .Path = "cache://artifacts/" + id.String(), .Hash = hash});
    entries[id] = e;
    artifacts[e.Artifacts[0].Path] = text;
  }

  pv::Deps deps() {
    pv::Deps d;
    d.Tasks = queue.get();
    d.CacheRoot = dir / ".vorn/cache";
    d.GPU = true;
    d.Revision = [this] { return rev; };
    d.Key.Entry = [this](const pv::AssetID& id) -> std::optional<asset::Entry> {
      auto f = entries.find(id);
      return f == entries.end() ? std::nullopt : std::optional(f->second);
    };
    d.Artifact = [this](std::string_view path) -> errs::Result<pv::Bytes> {
      auto f = artifacts.find(std::string(path));
      if (f == artifacts.end()) return std::unexpected(errs::Plain("no artifact " + std::string(path)));
      return pv::Bytes(f->second.begin(), f->second.end());
    };
    d.Upload = [this](const pv::Pixels& px) -> errs::Result<uint64_t> {
      uploaded = px;
      return ++uploads;
    };
    d.Renderer = rig.r.get();
    d.Types = types;
    d.Resolver = &res;
    d.Shapes = [this] { return shapes.get(); };
    // The engine's render-scope phases as the editor runs them for a preview world: the
    // module's cameras and sprite extraction, then the runner's submission.
    d.RunPhase = [this](engine::World& w, Phase p) {
      ++phases;
      auto runner = engine::ServiceOf<scene::frame::Runner>(&w, "scene.runner");
      ASSERT_NE(runner, nullptr);
      engine::Context ctx;
      ctx.World = &w;
      if (p == Phase::RenderPrepare) {
        runner->Prepare(128, 128, 1);
        cameras{}.Run(ctx);
        extract(nullptr).Run(ctx);
      } else if (p == Phase::Render) {
        runner->Submit(rig.r.get());
      }
    };
    d.Background = {0.3f, 0.3f, 0.35f, 1};
    d.Reference = [] { return mathx::Vec2{1280, 720}; };
    return d;
  }

  // One editor frame: the service's tick, the queue's main lane, the render lane inside a
  // GPU frame, then the workers and their completions.
  void frame() {
    svc->Begin();
    queue->Tick();
    render();
    for (int round = 0; round < 3; ++round) {
      deliver();
      queue->Tick();
    }
  }
  void render() {
    gpu::Frame& gf = rig.dev->BeginFrame(200, 300);
    EXPECT_FALSE(rig.r->BeginFrame(&gf, 200, 300, 1));
    queue->Render();
    rig.r->EndFrame();
    rig.dev->EndFrame();
  }
  // The queued worker jobs, then the main-thread deliveries, without the main lane.
  void deliver() {
    auto w = std::move(work);
    work.clear();
    for (auto& f : w) f();
    auto m = std::move(main);
    main.clear();
    for (auto& f : m) f();
  }
  asset::pipeline::AssetInfo info(pv::AssetID id) {
    return asset::pipeline::AssetInfo{.ID = id, .Path = entries[id].Source, .Kind = entries[id].Kind};
  }
  // Asks for the preview until it rests; its status.
  pv::Service::Status settle(pv::AssetID id) {
    svc->Get(info(id));
    for (int i = 0; i < 8 && svc->Busy(); ++i) frame();
    auto st = svc->StatusOf(id);
    EXPECT_TRUE(st);
    return st.value_or(pv::Service::Status{});
  }
  static std::array<int, 4> at(const pv::Pixels& px, int x, int y) {
    const size_t i = size_t((y * px.W + x) * 4);
    return {px.Buf[i], px.Buf[i + 1], px.Buf[i + 2], px.Buf[i + 3]};
  }
  bool stored(const std::string& key) const {
    return std::filesystem::exists(dir / (".vorn/cache/thumbs/" + key + ".png"));
  }

  vfs::testing::TempDir dir;
  std::shared_ptr<scene::Types> types;
  r2dtest::Resolver res;
  std::unique_ptr<vorn::editor::core::shape::Registry> shapes;
  std::vector<std::function<void()>> work, main;
  std::unique_ptr<tasks::Queue> queue;
  std::map<pv::AssetID, asset::Entry> entries;
  std::map<std::string, std::string> artifacts;
  uint64_t rev = 1;
  int uploads = 0, phases = 0;
  pv::Pixels uploaded;
  std::unique_ptr<pv::Service> svc;
};

TEST_F(ScenePreviewImage, ASceneThroughItsCameraAndAPrefabFramedOnTransparentBlack) {
  const pv::AssetID level{0x5c, 1}, crate{0x5c, 2};
  put(level, "scene", sceneText({0.95f, 0.8f, 0.2f, 1}, true, false), "01");
  put(crate, "prefab", sceneText({0.2f, 0.85f, 0.3f, 1}, false, true), "02");
  svc = std::make_unique<pv::Service>(deps());
  EXPECT_FALSE(svc->Missing(info(level))) << "scenes have pictures while the GPU draws";

  const pv::Service::Status scene = settle(level);
  ASSERT_EQ(scene.St, pv::Service::Ready) << scene.Reason;
  EXPECT_EQ(phases, 3) << "prepare to gather the camera, then prepare and render";
  ASSERT_EQ(uploaded.W, 128);
  ASSERT_EQ(uploaded.H, 128);
  render::testing::CompareWithReference("src/vorn/modules/render2d/editor/testdata/scene-preview.png", 128, 128,
                                        uploaded.Buf, 40);
  EXPECT_EQ(at(uploaded, 2, 2)[3], 255) << "the camera clears opaquely";
  EXPECT_TRUE(stored(scene.Key));

  phases = 0;
  const pv::Service::Status prefab = settle(crate);
  ASSERT_EQ(prefab.St, pv::Service::Ready) << prefab.Reason;
  EXPECT_EQ(phases, 2) << "a prefab is framed without gathering cameras";
  render::testing::CompareWithReference("src/vorn/modules/render2d/editor/testdata/prefab-preview.png", 128, 128,
                                        uploaded.Buf, 40);
  EXPECT_EQ(at(uploaded, 1, 1)[3], 0) << "transparent outside the sprites";
  EXPECT_EQ(at(uploaded, 64, 64)[3], 255);

  // A second start finds both pictures in the store and draws nothing.
  svc->Close();
  svc = std::make_unique<pv::Service>(deps());
  phases = 0;
  EXPECT_EQ(settle(level).St, pv::Service::Ready);
  EXPECT_EQ(settle(crate).St, pv::Service::Ready);
  EXPECT_EQ(phases, 0);
}

TEST_F(ScenePreviewImage, UnsavedEditsReplacedEntriesAndBrokenScenes) {
  const pv::AssetID level{0x5c, 3}, broken{0x5c, 4};
  put(level, "scene", sceneText({0.95f, 0.8f, 0.2f, 1}, true, false), "03");
  put(broken, "scene", "scene version=1 { node", "04");
  std::optional<std::string> draft;
  pv::Deps d = deps();
  d.Key.Documents = true;
  d.Key.SceneDraft = [&](std::string_view path) { return path == entries[level].Source ? draft : std::nullopt; };
  svc = std::make_unique<pv::Service>(d);

  // The open document's unsaved text is what shows, under a key of its own.
  draft = sceneText({0.1f, 0.2f, 0.9f, 1}, true, false);
  const pv::Service::Status edited = settle(level);
  ASSERT_EQ(edited.St, pv::Service::Ready) << edited.Reason;
  const auto blue = at(uploaded, 64, 64);
  EXPECT_GT(blue[2], blue[0] + 80) << "the edited middle sprite is blue";

  // Replaced while its picture waits to be read back: the late picture is dropped and the
  // new entry draws its own, into the target the first gave back.
  draft.reset();
  rev = 2;
  phases = 0;
  svc->Begin();
  svc->Get(info(level));
  queue->Tick();
  deliver();  // the worker stage: the render step waits for the frame
  ASSERT_TRUE(queue->WantsRender());
  render();
  deliver();  // drawn: the read-back waits for the main lane
  ASSERT_EQ(phases, 3);
  ASSERT_EQ(svc->StatusOf(level)->St, pv::Service::Pending);
  entries[level].Artifacts[0].Hash = "13";
  rev = 3;
  const int before = uploads;
  const pv::Service::Status saved = settle(level);
  ASSERT_EQ(saved.St, pv::Service::Ready) << saved.Reason;
  EXPECT_NE(saved.Key, edited.Key);
  EXPECT_EQ(uploads, before + 1) << "only the replacing entry's picture arrives";
  const auto yellow = at(uploaded, 64, 64);
  EXPECT_GT(yellow[0], yellow[2] + 80) << "the saved middle sprite is yellow";

  // A scene that does not load fails with the loader's message: no card, nothing stored.
  const pv::Service::Status bad = settle(broken);
  EXPECT_EQ(bad.St, pv::Service::Failed);
  EXPECT_FALSE(bad.Reason.empty());
  EXPECT_FALSE(stored(bad.Key));
  EXPECT_TRUE(svc->Missing(info(broken))) << "the browser draws its own icon";
}

}  // namespace
}  // namespace vorn::modules::render2d::editor
