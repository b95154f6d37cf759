// The script providers in a real run: a project's script package compiled by the real
// workspace, linked into the real runtime by the run host, moving a node frame after
// frame; a changed script hot-swapped with the instance's state carried across; a
// project's script tests through the test tool.
#include "vorn/app/scripts/scripts.hpp"

#include <gtest/gtest.h>

#include <regex>
#include <sstream>

#include "vorn/app/assembly/builtin/builtin.hpp"
#include "vorn/app/run/fixture_test.hpp"
#include "vorn/app/run/run.hpp"
#include "vorn/app/run/tools/tools.hpp"
#include "vorn/core/rewind/rewind.hpp"
#include "vorn/engine/world.hpp"
#include "vorn/scene/scene.hpp"
#include "vorn/script/bind/manifest/manifest.hpp"
#include "vorn/script/workspace/workspace.hpp"

namespace vorn::app::scripts::scriptstest {

using namespace vorn::app::run::runtesting;
namespace run = vorn::app::run;

// Identifies the script asset in the import batch that sets off the hot reload.
const core::ids::AssetID kScriptAsset{0x5d, 1};

// The script's x position shows the step and its y position the counter kept in the instance. With
// a step of 1, five updates from the origin give (5, 5); with 10, each update adds 10 to x but
// still 1 to y. That lets a test tell new code from kept state.
std::string mover(int step) {
  return "package game\n\nscript Mover {\n\tvar moved int\n\n\tfunc Update(dt float) {\n\t\tmoved++\n"
         "\t\tp := node.Position()\n\t\tnode.SetPosition(Vec2{p.X + " +
         std::to_string(step) + ", float(moved)})\n\t}\n}\n";
}

// The script name joins the package and the script declared by mover, and the node name is the one
// the fixture looks up. Both have to change together with those places.
const char* const kMoverScene =
    "scene version=1 {\n"
    "  node \"20000000000000000000000000000001\" name=\"Player\" {\n"
    "    component \"engine.Script\" version=7 {\n"
    "      script \"game.Mover\" { }\n"
    "    }\n"
    "  }\n"
    "}\n";

// Stands in for the script importer's first import, which compiles the scripts right after
// the host hands the workspace its frozen bindings.
class importingWorkspace final : public app::Workspace {
 public:
  explicit importingWorkspace(std::shared_ptr<app::Workspace> w) : w(std::move(w)) {}
  app::BuildResult BuildWith(bool tests) override { return w->BuildWith(tests); }
  std::shared_ptr<const app::Generation> Committed() const override { return w->Committed(); }
  app::Analysis Snapshot() override { return w->Snapshot(); }
  // The bindings are set before the build, because the scripts are compiled against them. Any
  // diagnostic, a warning too, fails the test here, where its message is still at hand. This build
  // makes the generation the test expects as number 1.
  void SetBindings(const script::abi::Table* t) override {
    w->SetBindings(t);
    auto built = w->BuildWith(false);
    for (const auto& d : built.Diagnostics) ADD_FAILURE() << d.Message;
  }
  void SetDocs(std::shared_ptr<const script::bind::manifest::Manifest> m) override { w->SetDocs(std::move(m)); }
  std::shared_ptr<app::Workspace> w;
};

// Members are destroyed in reverse order, so the app goes first, while the project, the subsystems
// and the log it was opened with still exist.
struct scriptRun {
  runProject rp;
  std::shared_ptr<importingWorkspace> ws;
  app::Subsystems sys;
  runLines log;
  std::unique_ptr<run::App> app;

  // Writes the script and the scene to disk before the app opens them. A constructor cannot stop
  // the test, so if opening fails app stays null and the test has to check it.
  scriptRun() {
    rp.tp.p.Module = "game";
    fs::create_directories(rp.tp.root / "scripts");
    std::ofstream(rp.tp.root / "scripts/mover.vns") << mover(1);
    std::ofstream(rp.tp.root / "main.vnscene") << kMoverScene;
    app::Subsystems p = rp.providers();
    // Laid over the fixture's own providers, so the script side is real while the rest keeps what
    // the fixture supplied. It has to come before the opener is copied below, since that copy must
    // be the real one.
    Fill(p);
    auto open = p.OpenWorkspace;
    p.OpenWorkspace = [this, open](const app::WorkspaceConfig& c) -> core::errs::Result<std::shared_ptr<app::Workspace>> {
      auto w = open(c);
      if (!w) return w;
      ws = std::make_shared<importingWorkspace>(*w);
      return ws;
    };
    // Moved into the member before the configuration takes its address, so the pointer stays valid
    // for as long as the fixture lives.
    sys = std::move(p);
    run::Config c = runConfig(log);
    c.Systems = &sys;
    c.Watch = true;
    c.ScenePath = (rp.tp.root / "main.vnscene").string();
    auto a = run::Open(rp.tp.p, {}, c);
    EXPECT_TRUE(a) << a.error().Text();
    if (!a) return;
    app = std::move(*a);
    EXPECT_TRUE(app->StartWatch());
  }
  // A failed assertion leaves just this helper, not the calling test, which goes on and fails at
  // its next check.
  void frames(int n) {
    for (int i = 0; i < n; ++i) ASSERT_TRUE(app->Engine()->Step(app->Driver()));
  }
  core::mathx::Vec2 player() {
    auto h = app->Scene->Find(app->Scene->Root(), "Player");
    EXPECT_TRUE(app->Scene->IsAlive(h));
    return app->Scene->Local(h).Position;
  }
};

TEST(ScriptRun, TheCommittedGenerationMovesTheNodeAndHotSwapsKeepItsState) {
  scriptRun r;
  ASSERT_TRUE(r.app);
  ASSERT_EQ(r.ws->Committed()->ID, 1u);
  // Five updates with a step of 1 bring both coordinates to 5.
  r.frames(5);
  EXPECT_EQ(r.player().X, 5.0f);
  EXPECT_EQ(r.player().Y, 5.0f);
  // The scripts' state is part of the world's hash.
  core::rewind::Hasher h;
  auto state = run::WorldHash(*r.app->Engine()->MainWorld(), h);
  EXPECT_NE(std::find(state.Covered.begin(), state.Covered.end(), "script.runtime"), state.Covered.end());

  // The script now steps by 10; the instance's counter carries across the swap.
  std::ofstream(r.rp.tp.root / "scripts/mover.vns") << mover(10);
  // The importing wrapper is not the adapter Underlying looks for, so the workspace inside it is
  // passed.
  auto inner = Underlying(r.ws->w);
  ASSERT_TRUE(inner);
  ASSERT_TRUE(inner->Rescan());
  // Compiles the changed file into generation 2. The app learns of it through the batch delivered
  // below.
  auto built = r.ws->BuildWith(false);
  ASSERT_EQ(built.Gen->ID, 2u);
  ASSERT_TRUE(r.rp.pipeline->watcher);
  // Calls the app's watcher by hand with one imported script, in place of a real file watcher, so
  // the moment of the reload does not depend on timing.
  r.rp.pipeline->watcher(app::Batch{.Imported = {r.rp.entry(kScriptAsset, "script", "")}, .Failed = {}, .Removed = {}});
  r.frames(3);  // the batch, then the swap at the start of a frame
  EXPECT_TRUE(r.log.has("INFO Hot reload 1 → 2: 1 migrated, 0 reset"));
  // Some of the three frames may still have run the old step, so x is not compared with a fixed
  // number. Two more frames under the new script must add exactly 20 to x and 2 to y.
  const auto before = r.player();
  r.frames(2);
  EXPECT_EQ(r.player().X, before.X + 20.0f);
  EXPECT_EQ(r.player().Y, before.Y + 2.0f);  // the counter went on from where it was
  // A counter that started again from 0 could have reached at most 3 in the three frames, so a
  // value above 5 shows that it was carried over.
  EXPECT_GT(before.Y, 5.0f);
}

// Goes from files on disk through compiling and running to the printed report, with no app opened.
// One test is right and one is wrong on purpose: the full run exits with 1 and lists just the
// failure, while the filter "Add" leaves the passing test, which is listed because of -v.
TEST(ScriptTests, TheTestToolPrintsTheReportAndFailsOnAFailedTest) {
  fakes::TempProject tp;
  fs::create_directories(tp.root / "scripts");
  std::ofstream(tp.root / "scripts/calc.vns") << "package game\n\nfunc Add(a int, b int) int {\n\treturn a + b\n}\n";
  std::ofstream(tp.root / "scripts/calc_test.vns")
      << "package game\n\nimport \"vorn/testing\"\n\nfunc TestAdd() {\n\ttesting.Equal(Add(1, 2), 3)\n}\n\n"
         "func TestWrong() {\n\ttesting.Equal(Add(1, 2), 4)\n}\n";
  app::Subsystems p;
  Fill(p);

  struct Case {
    std::vector<std::string> words;
    int code;
    std::string out;
  } cases[] = {
      {{"test"}, 1,
       "--- FAIL: game.TestWrong (T)\n    scripts/calc_test.vns:10: got 3, want 4 [VNS6010]\nFAIL\t1 passed, 1 failed (T)\n"},
      {{"test", "-v", "-run", "Add"}, 0, "--- PASS: game.TestAdd (T)\nok\t1 tests (T)\n"},
  };
  for (const auto& c : cases) {
    std::ostringstream out, err;
    EXPECT_EQ(run::tools::Tool(tp.p, c.words, out, err, {}, &p), c.code) << err.str();
    // Run times differ from run to run, so a time such as "(0.012s)" is replaced by "(T)" before
    // the comparison. The pattern expects exactly three decimals.
    EXPECT_EQ(std::regex_replace(out.str(), std::regex(R"(\(\d+\.\d{3}s\))"), "(T)"), c.out);
  }
}

// Needs no project or workspace, since the manifest comes from the registered modules alone.
TEST(ScriptBindings, TheBuiltInManifestDescribesWhatScriptsSee) {
  auto m = BuiltinManifest();
  ASSERT_TRUE(m) << m.error().Text();
  ASSERT_TRUE(*m);
  auto hasModule = [&](std::string_view path) {
    return std::any_of((*m)->Modules.begin(), (*m)->Modules.end(), [&](const auto& mod) { return mod.Path == path; });
  };
  // Present because the manifest is assembled with the testing library switched on.
  EXPECT_TRUE(hasModule("vorn/testing"));
  EXPECT_TRUE(hasModule("vorn/scene"));
  // Looked up by name because the order of components is not part of the check. Its fields must
  // not be empty, which shows that components are described with their contents and not just
  // listed.
  const auto sprite = std::find_if((*m)->Components.begin(), (*m)->Components.end(),
                                   [](const auto& c) { return c.Name == "engine.SpriteRenderer"; });
  ASSERT_NE(sprite, (*m)->Components.end());
  EXPECT_FALSE(sprite->Fields.empty());
}

}  // namespace vorn::app::scripts::scriptstest
