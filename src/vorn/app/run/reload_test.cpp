#include <gtest/gtest.h>

#include "vorn/app/run/fixture_test.hpp"
#include "vorn/app/run/run.hpp"
#include "vorn/asset/loader/loader.hpp"
#include "vorn/scene/scene.hpp"

namespace vorn::app::run {
namespace {

using namespace runtesting;

const core::ids::AssetID kMainScene{0x5c, 1};
const core::ids::AssetID kOtherScene{0x5c, 2};
const core::ids::AssetID kScript{0x5c, 3};

// A watched run of a project whose main scene is an asset of the fake pipeline, with the
// scene application initialised by a first frame.
struct reloadRun {
  runProject rp;
  const app::Subsystems sys{rp.providers()};
  runLines log;
  std::unique_ptr<App> app;

  explicit reloadRun(bool watch = true, std::string scenePath = "") {
    rp.pipeline->index.Put(rp.entry(kMainScene, "scene", kRunScene));
    rp.pipeline->index.Put(rp.entry(kOtherScene, "scene", sceneWith("Other")));
    rp.workspace->Commit(1);
    rp.tp.p.MainScene = kMainScene;
    Config c = runConfig(log);
    c.Systems = &sys;
    c.Watch = watch;
    c.ScenePath = scenePath;
    auto a = Open(rp.tp.p, {}, c);
    EXPECT_TRUE(a) << a.error().Text();
    if (!a) return;
    app = std::move(*a);
    EXPECT_TRUE(app->StartWatch());
    step();
  }
  void step() { EXPECT_TRUE(app->Engine()->Step(app->Driver())); }
  // Hands a batch to the watcher callback, as the pipeline's thread does, and runs the
  // frame at whose start it is applied.
  void deliver(app::Batch b) {
    ASSERT_TRUE(rp.pipeline->watcher);
    rp.pipeline->watcher(std::move(b));
    step();
  }
  bool plays(const std::string& name) { return app->Scene->IsAlive(app->Scene->Find(app->Scene->Root(), name)); }
};

TEST(HotReload, SavingThePlayedSceneReloadsItInPlaceAndOtherScenesOnlySwap) {
  reloadRun r;
  ASSERT_TRUE(r.app);
  EXPECT_EQ(r.rp.runtime->linked, std::vector<uint64_t>{0});  // generation 1 has no modules
  EXPECT_TRUE(r.plays("Player"));
  scene::Scene* first = r.app->Scene.get();

  r.deliver(app::Batch{.Imported = {r.rp.entry(kOtherScene, "scene", sceneWith("Other2"))}, .Failed = {}, .Removed = {}});
  EXPECT_EQ(r.app->Driver()->Reloads(), 1);
  EXPECT_EQ(r.app->Scene.get(), first);
  EXPECT_TRUE(r.log.has("INFO assets reloaded count=1"));

  // Scripts that cannot start on the new scene do not keep the old one.
  r.rp.runtime->instantiateErr = core::errs::New("script.bad", "no start");
  r.deliver(app::Batch{.Imported = {r.rp.entry(kMainScene, "scene", sceneWith("Enemy"))}, .Failed = {}, .Removed = {}});
  EXPECT_EQ(r.app->Driver()->Reloads(), 2);
  EXPECT_TRUE(r.plays("Enemy"));
  EXPECT_FALSE(r.plays("Player"));
  EXPECT_TRUE(r.log.has("ERROR scripts could not start on the reloaded scene err=script.bad: no start"));
  EXPECT_TRUE(r.log.has("INFO scene reloaded"));
  auto svc = r.app->Engine()->MainWorld()->ServiceAny("scene");
  ASSERT_TRUE(svc);
  EXPECT_EQ(svc->Get(), r.app->Scene.get());

  // A scene that no longer loads keeps the one playing.
  r.deliver(app::Batch{.Imported = {r.rp.entry(kMainScene, "scene", "scene version=1 {\n  node {\n")}, .Failed = {},
                         .Removed = {}});
  EXPECT_TRUE(r.plays("Enemy"));
  EXPECT_TRUE(r.log.has("ERROR scene reload failed, keeping the current scene"));
}

TEST(HotReload, AFailedSwapKeepsEveryAssetAndDropsNothing) {
  reloadRun r;
  ASSERT_TRUE(r.app);
  auto broken = r.rp.entry(kMainScene, "scene", sceneWith("Broken"));
  broken.Artifacts[0].Path = "cache://artifacts/missing";
  r.deliver(app::Batch{.Imported = {broken}, .Failed = {}, .Removed = {kOtherScene}});
  EXPECT_TRUE(r.log.has("ERROR hot reload failed, keeping the previous assets"));
  EXPECT_FALSE(r.log.has("assets reloaded"));
  EXPECT_TRUE(r.plays("Player"));
  EXPECT_NE(r.app->Host->Loader->Scene(kOtherScene), nullptr);

  // A batch that swaps drops its removed assets.
  r.deliver(app::Batch{.Imported = {}, .Failed = {}, .Removed = {kOtherScene}});
  EXPECT_EQ(r.app->Host->Loader->Scene(kOtherScene), nullptr);
}

TEST(HotReload, APlayedSceneFileGivesWayToTheMainSceneWhenItsSourceChanges) {
  fakes::TempProject files;
  files.Write("level.vnscene", sceneWith("FromFile"));
  reloadRun r(true, (files.root / "level.vnscene").string());
  ASSERT_TRUE(r.app);
  EXPECT_TRUE(r.plays("FromFile"));
  EXPECT_EQ(r.app->SceneID(), kMainScene);
  r.deliver(app::Batch{.Imported = {r.rp.entry(kMainScene, "scene", sceneWith("Main2"))}, .Failed = {}, .Removed = {}});
  EXPECT_TRUE(r.plays("Main2"));

  // A save game switches to another scene asset, which later changes reload.
  ASSERT_TRUE(r.app->LoadScene(kOtherScene));
  EXPECT_EQ(r.app->SceneID(), kOtherScene);
  EXPECT_TRUE(r.plays("Other"));
  r.deliver(app::Batch{.Imported = {r.rp.entry(kOtherScene, "scene", sceneWith("Other3"))}, .Failed = {}, .Removed = {}});
  EXPECT_TRUE(r.plays("Other3"));
}

TEST(HotReload, ARunWithoutWatchNeverWatchesTheSources) {
  reloadRun r(false);
  ASSERT_TRUE(r.app);
  EXPECT_FALSE(r.rp.pipeline->watcher);
}

TEST(HotReload, ScriptGenerationsArePlannedOnceAppliedOutsideScriptsAndRetriedAfterFailures) {
  reloadRun r;
  ASSERT_TRUE(r.app);
  auto& rt = *r.rp.runtime;
  auto scriptNotice = [&] { r.deliver(app::Batch{.Imported = {r.rp.entry(kScript, "script", "")}, .Failed = {}, .Removed = {}}); };

  // The generation that runs already plans nothing.
  scriptNotice();
  EXPECT_TRUE(rt.plans.empty());

  // A new generation is planned once while pending, its diagnostics logged.
  r.rp.workspace->Commit(2);
  rt.planDiags = {"field hp changes type: reset"};
  scriptNotice();
  scriptNotice();
  EXPECT_EQ(rt.plans, (std::vector<std::pair<uint64_t, uint64_t>>{{1, 2}}));
  EXPECT_TRUE(r.log.has("WARN field hp changes type: reset"));
  EXPECT_EQ(rt.applied, 0);  // applied by the runtime's deferred queue, not on the notice
  rt.RunDeferred();
  EXPECT_EQ(rt.applied, 1);
  EXPECT_TRUE(r.log.has("INFO reloaded generation 1 -> 2"));

  // A failed application keeps the running generation, and the next notice plans again.
  r.rp.workspace->Commit(3);
  rt.applyErr = core::errs::New("script.reload", "cannot migrate");
  scriptNotice();
  rt.RunDeferred();
  EXPECT_TRUE(r.log.has(
      "ERROR hot reload failed, keeping the running generation generation=2 err=script.reload: cannot migrate"));
  rt.applyErr = {};
  scriptNotice();
  rt.RunDeferred();
  EXPECT_EQ(rt.plans, (std::vector<std::pair<uint64_t, uint64_t>>{{1, 2}, {2, 3}, {2, 3}}));
  EXPECT_TRUE(r.log.has("INFO reloaded generation 2 -> 3"));

  // A plan that cannot be built is tried again on the next notice.
  r.rp.workspace->Commit(4);
  rt.planErr = core::errs::New("script.reload", "no plan");
  scriptNotice();
  EXPECT_TRUE(r.log.has("ERROR hot reload plan failed err=script.reload: no plan"));
  rt.planErr = {};
  scriptNotice();
  EXPECT_EQ(rt.plans.back(), (std::pair<uint64_t, uint64_t>{3, 4}));
  EXPECT_EQ(rt.deferred.size(), 1u);
}

}  // namespace
}  // namespace vorn::app::run
