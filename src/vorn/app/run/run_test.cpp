#include "vorn/app/run/run.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "vorn/app/seams/fakes_test.hpp"
#include "vorn/asset/loader/loader.hpp"
#include "vorn/engine/jobs.hpp"
#include "vorn/engine/recorder/recorder.hpp"
#include "vorn/engine/world.hpp"
#include "vorn/scene/scene.hpp"
#include "vorn/sdk/sdk.hpp"

namespace vorn::app::run {
namespace {

namespace fs = std::filesystem;
namespace fakes = vorn::app::seams::fakes;
namespace vlog = vorn::core::log;

constexpr const char* kRunScene =
    "scene version=1 {\n"
    "  node \"20000000000000000000000000000001\" name=\"Player\" {\n"
    "  }\n"
    "}\n";

// A logger that keeps every line as "LEVEL message key=value…".
struct runLines {
  std::mutex mu;
  std::vector<std::string> lines;
  std::shared_ptr<vlog::Logger> logger = vlog::New({std::make_shared<vlog::FuncSink>([this](const vlog::Record& r) {
    std::string line = vlog::String(r.Level) + " " + std::string(r.Msg);
    for (const auto& f : r.Fields) {
      line += " " + f.Key + "=";
      f.Val.AppendPlain(line);
    }
    std::lock_guard lk(mu);
    lines.push_back(line);
  })});
  bool has(std::string_view part) {
    std::lock_guard lk(mu);
    for (const auto& l : lines)
      if (l.find(part) != std::string::npos) return true;
    return false;
  }
};

// A native module whose one Update system runs a callable.
class runProbe final : public sdk::Module {
 public:
  std::function<void(engine::Context&)> fn;
  sdk::ModuleInfo Info() const override { return {.ID = "probe", .Version = "1"}; }
  sdk::Status Register(sdk::Registry& r) override {
    struct sys final : engine::System {
      std::function<void(engine::Context&)>* fn;
      void Run(engine::Context& c) override {
        if (*fn) (*fn)(c);
      }
    };
    auto s = std::make_shared<sys>();
    s->fn = &fn;
    r.System(sdk::SystemDesc{.ID = "probe.update", .Phase = engine::Phase::Update, .Scope = 1, .System = s});
    return {};
  }
};

Config runConfig(runLines& log) {
  Config c;
  c.Headless = true;
  c.FrameTime = 1.0 / 60;
  c.Logger = log.logger;
  c.NoProfile = true;
  return c;
}

TEST(RunHost, AProjectWithoutSceneRunsExactlyTheCountedFrames) {
  fakes::TempProject tp;
  runLines log;
  for (int64_t frames : {1, 5}) {
    Config c = runConfig(log);
    c.Frames = frames;
    auto a = Open(tp.p, {}, c);
    ASSERT_TRUE(a) << a.error().Text();
    engine::World* w = (*a)->Engine()->MainWorld();
    for (std::string id : {"scene.runner", "scene", "save.host"}) EXPECT_TRUE(w->ServiceAny(id)) << id;
    EXPECT_NE(w->Recorder, nullptr);
    EXPECT_EQ((*a)->Scene->Stats().Alive, 1);  // the root alone
    EXPECT_FALSE((*a)->Run());
    EXPECT_EQ((*a)->Engine()->FrameNumber(), uint64_t(frames));
  }
}

TEST(RunHost, AGameThatQuitsEndsACountedRunEarlyWithoutError) {
  fakes::TempProject tp;
  runLines log;
  auto probe = std::make_shared<runProbe>();
  probe->fn = [](engine::Context& c) {
    if (c.Engine->FrameNumber() == 3) c.Engine->Quit();
  };
  Config c = runConfig(log);
  c.Frames = 100;
  auto a = Open(tp.p, {probe}, c);
  ASSERT_TRUE(a) << a.error().Text();
  EXPECT_FALSE((*a)->Run());
  EXPECT_LT((*a)->Engine()->FrameNumber(), 10u);
}

TEST(RunHost, ScenePathsResolveFromTheCurrentFolderThenTheProjectRoot) {
  fakes::TempProject tp;
  tp.Write("scenes/level.vnscene", kRunScene);
  runLines log;
  struct tc {
    std::string path;
    bool ok;
  };
  fs::path here = fs::current_path();
  // From the current folder, relative to it; the project-relative form also works.
  fs::path rel = fs::relative(tp.root / "scenes/level.vnscene", here);
  for (const tc& c : {tc{rel.string(), true}, tc{"scenes/level.vnscene", true}, tc{"scenes/missing.vnscene", false}}) {
    Config cfg = runConfig(log);
    cfg.ScenePath = c.path;
    auto a = Open(tp.p, {}, cfg);
    ASSERT_EQ(bool(a), c.ok) << c.path;
    if (!c.ok) {
      EXPECT_EQ(a.error().Code(), "vfs.io");
      EXPECT_NE(a.error().Text().find("cannot read the scene file"), std::string::npos);
      continue;
    }
    auto h = (*a)->Scene->Find((*a)->Scene->Root(), "Player");
    EXPECT_TRUE((*a)->Scene->IsAlive(h)) << c.path;
  }
}

TEST(RunHost, AMissingMainSceneAndSavedScenesFailClearly) {
  fakes::TempProject tp;
  runLines log;
  tp.p.MainScene = core::ids::AssetID{0xabc, 1};
  auto a = Open(tp.p, {}, runConfig(log));
  ASSERT_FALSE(a);
  EXPECT_EQ(a.error().Text(),
            "asset.not_found: main scene is not in the asset index asset=0000000000000abc0000000000000001");

  tp.p.MainScene = {};
  auto b = Open(tp.p, {}, runConfig(log));
  ASSERT_TRUE(b);
  auto* scenePtr = (*b)->Scene.get();
  auto zero = (*b)->LoadScene({});
  ASSERT_FALSE(zero);
  EXPECT_EQ(zero.error().Text(), "asset.not_found: the save names no scene");
  auto unknown = (*b)->LoadScene(core::ids::AssetID{1, 2});
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().Text(),
            "asset.not_found: the saved scene is not in this build asset=00000000000000010000000000000002");
  EXPECT_EQ((*b)->Scene.get(), scenePtr);
  EXPECT_TRUE((*b)->SceneID().IsZero());
}

TEST(RunHost, TheTraceIsWrittenOnCloseEvenWhenStartFails) {
  fakes::TempProject tp;
  runLines log;
  Config c = runConfig(log);
  c.Frames = 3;
  c.Trace = (tp.root / "trace.json").string();
  auto a = Open(tp.p, {}, c);
  ASSERT_TRUE(a);
  EXPECT_FALSE((*a)->Run());
  std::ifstream f(c.Trace);
  std::stringstream s;
  s << f.rdbuf();
  EXPECT_NE(s.str().find("\"traceEvents\""), std::string::npos) << s.str().substr(0, 200);

  c.ScenePath = "scenes/missing.vnscene";
  c.Trace = (tp.root / "trace2.json").string();
  EXPECT_FALSE(Open(tp.p, {}, c));
  EXPECT_TRUE(fs::exists(c.Trace));
}

TEST(RunHost, RestartSavesTheSceneAndQuits) {
  fakes::TempProject tp;
  tp.Write("scenes/level.vnscene", kRunScene);
  runLines log;
  Config c = runConfig(log);
  c.ScenePath = "scenes/level.vnscene";
  auto a = Open(tp.p, {}, c);
  ASSERT_TRUE(a);
  std::string state = (tp.root / ".vorn/run-state.vnscene").string();
  (*a)->SaveStateAndQuit(state);
  EXPECT_TRUE((*a)->Engine()->Quitting());
  EXPECT_TRUE(log.has("INFO run state saved for restart path=" + state));
  std::ifstream f(state);
  std::stringstream s;
  s << f.rdbuf();
  EXPECT_NE(s.str().find("name=\"Player\""), std::string::npos) << s.str();

  // The saved state plays as a scene file.
  (*a)->Close();
  Config again = runConfig(log);
  again.ScenePath = state;
  auto b = Open(tp.p, {}, again);
  ASSERT_TRUE(b) << b.error().Text();
  EXPECT_TRUE((*b)->Scene->IsAlive((*b)->Scene->Find((*b)->Scene->Root(), "Player")));
}

std::vector<fs::path> runBundles(const fs::path& root) {
  std::vector<fs::path> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(root / ".vorn/crash", ec)) out.push_back(e.path());
  return out;
}

TEST(RunCrash, APanicInASystemWritesABundleAndGoesOn) {
  struct tc {
    std::string engineBlock;
    bool scene;
  };
  for (const tc& c : {tc{"engine {\n  crashScene = true\n}\n", true}, tc{"engine {\n  crashScene = false\n}\n", false}}) {
    fakes::TempProject tp;
    tp.Block(c.engineBlock);
    tp.Write("scenes/level.vnscene", kRunScene);
    runLines log;
    auto probe = std::make_shared<runProbe>();
    probe->fn = [](engine::Context& ctx) {
      if (ctx.Engine->FrameNumber() == 2) throw core::errs::Panic("boom in a system");
    };
    Config cfg = runConfig(log);
    cfg.Frames = 10;
    cfg.ScenePath = "scenes/level.vnscene";
    EXPECT_ANY_THROW(run::Run(tp.p, {probe}, cfg));
    auto bundles = runBundles(tp.root);
    ASSERT_EQ(bundles.size(), 1u);
    std::ifstream f(bundles[0] / "info.vntext");
    std::stringstream s;
    s << f.rdbuf();
    EXPECT_NE(s.str().find("where=\"run\""), std::string::npos) << s.str();
    EXPECT_NE(s.str().find("boom in a system"), std::string::npos) << s.str();
    EXPECT_NE(s.str().find("modules=\"engine,probe\""), std::string::npos) << s.str();
    EXPECT_EQ(fs::exists(bundles[0] / "scene.vnscene"), c.scene);
    EXPECT_FALSE(fs::exists(bundles[0] / "trace.json"));  // no --trace, no traced frames
    EXPECT_TRUE(log.has("ERROR crash bundle written dir="));
  }
}

TEST(RunCrash, AFailureWhileWritingTheBundleNeverHidesTheOriginalPanic) {
  fakes::TempProject tp;
  runLines log;
  // A file where the crash folder must go.
  tp.Write(".vorn", "not a folder");
  auto probe = std::make_shared<runProbe>();
  probe->fn = [](engine::Context&) { throw core::errs::Panic("the original fault"); };
  Config cfg = runConfig(log);
  cfg.Frames = 3;
  try {
    (void)run::Run(tp.p, {probe}, cfg);
    ADD_FAILURE() << "the panic was swallowed";
  } catch (const std::exception& e) {
    EXPECT_NE(std::string(e.what()).find("the original fault"), std::string::npos) << e.what();
  }
  EXPECT_TRUE(log.has("ERROR cannot write the crash bundle"));
}

TEST(RunCrashDeathTest, AWorkerPanicWritesABundleFromWhatItMayReadAndEndsTheProcess) {
  // The child must write into this test's project folder: fork, do not re-run.
  GTEST_FLAG_SET(death_test_style, "fast");
  fakes::TempProject tp;
  auto probe = std::make_shared<runProbe>();
  probe->fn = [](engine::Context& ctx) {
    ctx.Engine->Jobs()->Submit([] { throw core::errs::Panic("worker fault"); });
    ::sleep(5);  // the worker ends the process meanwhile
  };
  EXPECT_DEATH(
      {
        runLines log;
        Config cfg = runConfig(log);
        cfg.Frames = 2;
        (void)run::Run(tp.p, {probe}, cfg);
      },
      "");
  auto bundles = runBundles(tp.root);
  ASSERT_EQ(bundles.size(), 1u);
  std::ifstream f(bundles[0] / "info.vntext");
  std::stringstream s;
  s << f.rdbuf();
  EXPECT_NE(s.str().find("where=\"worker\""), std::string::npos) << s.str();
  EXPECT_NE(s.str().find("worker fault"), std::string::npos) << s.str();
  EXPECT_FALSE(fs::exists(bundles[0] / "events.log"));  // main-thread state is left out
  EXPECT_FALSE(fs::exists(bundles[0] / "scene.vnscene"));
}

}  // namespace
}  // namespace vorn::app::run
