/*
 * Tests the script host with a fake workspace and a fake runtime, so each test decides when a
 * generation is committed and when queued reloads run. The fixture counts calls to the publish and
 * import error callbacks, which separates direct publishing from a hot reload that goes through
 * the runtime. Tests that need a runtime attach a play world first and must detach before that
 * world is replaced.
 */
#include "vorn/app/edit/scripthost.hpp"

#include <gtest/gtest.h>

#include "vorn/app/fakes_test.hpp"
#include "vorn/engine/base/base.hpp"
#include "vorn/engine/world.hpp"
#include "vorn/scene/scene.hpp"
#include "vorn/script/bind/registry.hpp"

namespace vorn::app::edit {
namespace {

namespace fakes = vorn::app::fakes;

class ScriptHostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto types = engine::base::NewTypes();
    ASSERT_TRUE(types) << types.error().Text();
    types_ = *types;
    scene_ = scene::New(types_);
    // Generation 1 is committed before the host exists, yet nothing is published until a test
    // calls Reload or attaches.
    ws_->Commit(1);
    ScriptHostDeps d;
    d.Workspace = ws_;
    d.Log = log_.logger;
    // rt_ follows the newest runtime, so a test can set its errors and run its queue while the
    // host holds it.
    d.NewRuntime = [this](const app::RuntimeOptions&) -> std::shared_ptr<app::Runtime> {
      rt_ = std::make_shared<fakes::FakeRuntime>();
      return rt_;
    };
    d.Publish = [this](schema::Registry&, script::bind::Registry&,
                       std::span<const std::shared_ptr<const script::bytecode::Module>>) -> core::errs::Status {
      ++publishes_;
      return {};
    };
    // The host skips Publish when the schema or bindings are missing, so without both publishes_
    // would stay 0.
    d.Schema = types_->Schema();
    d.Bindings = &bindings_;
    d.ImportErrors = [this] {
      ++counted_;
      return errors_;
    };
    d.Revision = [this] { return rev_; };
    host_ = std::make_unique<ScriptHost>(std::move(d));
  }
  // Attaches to a fresh play world; the detach function.
  std::function<void()> attach() {
    // This destroys the previous play world, so an earlier detach function must have run by now.
    world_ = engine::NewWorld("play");
    auto det = host_->Attach(world_.get(), scene_.get());
    EXPECT_TRUE(det) << det.error().Text();
    return det ? *det : std::function<void()>{};
  }
  bool logged(std::string_view text) const {
    for (const auto& l : log_.lines)
      if (l.find(text) != std::string::npos) return true;
    return false;
  }

  fakes::LogLines log_;
  std::shared_ptr<scene::Types> types_;
  std::unique_ptr<scene::Scene> scene_;
  std::shared_ptr<fakes::FakeWorkspace> ws_ = std::make_shared<fakes::FakeWorkspace>();
  std::shared_ptr<fakes::FakeRuntime> rt_;
  script::bind::Registry bindings_;
  std::unique_ptr<engine::World> world_;
  // Declared after bindings_ and types_, so it is destroyed before them while its plain pointers
  // to them still hold.
  std::unique_ptr<ScriptHost> host_;
  int publishes_ = 0, counted_ = 0;
  std::vector<std::string> errors_;
  uint64_t rev_ = 1;
};

TEST_F(ScriptHostTest, ReloadPublishesEachGenerationOnce) {
  ASSERT_TRUE(host_->Reload());
  ASSERT_TRUE(host_->Reload());
  // The second call finds the committed ID equal to the published one and returns early.
  EXPECT_EQ(publishes_, 1);
  EXPECT_EQ(host_->Status().first, 1u);
  ws_->Commit(2);
  ASSERT_TRUE(host_->Reload());
  EXPECT_EQ(publishes_, 2);
  EXPECT_EQ(host_->Published(), 2u);
}

TEST_F(ScriptHostTest, HotReloadsWhilePlayRunsAndNeverFromAnOlderProgram) {
  ASSERT_TRUE(host_->Reload());
  auto detach = attach();
  EXPECT_TRUE(world_->ServiceAny("script.runtime"));
  ws_->Commit(2);
  ASSERT_TRUE(host_->Reload());
  ASSERT_TRUE(host_->Reload());  // heading for it already: nothing more
  ws_->Commit(3);
  ASSERT_TRUE(host_->Reload());  // replaces the target before the first reload ran
  EXPECT_EQ(host_->Target(), 3u);
  // Both plans start from 1 because the running program changes only when a plan applies, and the
  // repeated call at 2 added none.
  EXPECT_EQ(rt_->plans, (std::vector<std::pair<uint64_t, uint64_t>>{{1, 2}, {1, 3}}));
  // The first queued plan applies; the second, planned from generation 1, finds 2
  // running, drops itself and plans again from 2.
  rt_->RunDeferred();
  // The plan queued during this run waits for the next RunDeferred, so the result is 2 and not yet
  // 3.
  EXPECT_EQ(host_->Published(), 2u);
  EXPECT_EQ(rt_->applied, 1);
  EXPECT_EQ(rt_->plans.back(), (std::pair<uint64_t, uint64_t>{2, 3}));
  rt_->RunDeferred();
  EXPECT_EQ(host_->Published(), 3u);
  EXPECT_EQ(rt_->applied, 2);
  EXPECT_EQ(publishes_, 1);  // a hot reload publishes through the runtime, not again here
  detach();
  EXPECT_FALSE(world_->ServiceAny("script.runtime"));
  EXPECT_EQ(rt_->closes, 1);
}

TEST_F(ScriptHostTest, AFailedReloadKeepsTheRunningGenerationAndStopDropsAPendingOne) {
  ASSERT_TRUE(host_->Reload());
  auto detach = attach();
  ws_->Commit(2);
  // Planning still succeeds; the error appears only when the deferred step calls Apply.
  rt_->applyErr = core::errs::New("script.reload", "layout changed");
  ASSERT_TRUE(host_->Reload());
  rt_->RunDeferred();
  EXPECT_EQ(host_->Published(), 1u);
  // Were the target still 2, the Reload below would treat generation 2 as queued and do nothing.
  EXPECT_EQ(host_->Target(), 1u);
  EXPECT_TRUE(logged("hot reload failed, generation 1 keeps running"));
  // The same generation is tried again.
  rt_->applyErr = {};
  ASSERT_TRUE(host_->Reload());
  // Both plans go from 1 to 2. The second stays queued, since RunDeferred is not called again.
  EXPECT_EQ(rt_->plans.size(), 2u);
  // Play stops before the queued reload ran: it is dropped and the generation published.
  ws_->Commit(3);
  ASSERT_TRUE(host_->Reload());
  // Copied so the closures can run after detach. rt_ still keeps the runtime alive, so it is the
  // comparison with last_ that stops them and not the weak pointer.
  auto queued = rt_->deferred;
  detach();
  EXPECT_FALSE(host_->Attached());
  // Detach publishes this one directly, going from 1 to 3 without applying either queued plan.
  EXPECT_EQ(host_->Published(), 3u);
  const int applied = rt_->applied;
  for (auto& f : queued) f();
  EXPECT_EQ(rt_->applied, applied);
}

TEST_F(ScriptHostTest, ErrorsRecountOnlyWhenThePipelineChanged) {
  errors_ = {"a.vns: bad", "b.vns: worse"};
  EXPECT_EQ(host_->Errors(), 2);
  errors_.clear();
  // The list is empty now but the revision has not moved, so the stored count comes back. With no
  // importer here, rev_ alone decides.
  EXPECT_EQ(host_->Errors(), 2);
  EXPECT_EQ(counted_, 1);
  ++rev_;
  EXPECT_EQ(host_->Errors(), 0);
  EXPECT_EQ(counted_, 2);
}

TEST_F(ScriptHostTest, WatchAndStatsNeedALiveRuntime) {
  auto none = engine::NewWorld("other");
  EXPECT_FALSE(host_->Watch(none.get(), 0, "game.Player", "speed", -1).Found);
  EXPECT_FALSE(host_->Stats().second);
  auto detach = attach();
  // A runtime is attached this time, but to a different world than the one asked about.
  EXPECT_FALSE(host_->Watch(none.get(), 0, "game.Player", "speed", -1).Found);
  // An instantiate failure closes the new runtime and attaches nothing.
  detach();
  // The old world ends here, which is why detach, holding a plain pointer to it, came first.
  world_ = engine::NewWorld("play");
  ScriptHostDeps d;
  // Without Publish, a schema or bindings the program is simply recorded, so Attach gets past
  // publishing and fails at Instantiate.
  d.Workspace = ws_;
  d.NewRuntime = [](const app::RuntimeOptions&) -> std::shared_ptr<app::Runtime> {
    auto r = std::make_shared<fakes::FakeRuntime>();
    r->instantiateErr = core::errs::New("script.instantiate", "no such type");
    return r;
  };
  ScriptHost failing(std::move(d));
  EXPECT_FALSE(failing.Attach(world_.get(), scene_.get()));
  EXPECT_FALSE(world_->ServiceAny("script.runtime"));
  EXPECT_FALSE(failing.Attached());
}

}  // namespace
}  // namespace vorn::app::edit
