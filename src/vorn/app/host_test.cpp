/*
 * Builds whole hosts from temporary projects and checks what a caller can observe: modules,
 * services, configuration, log lines and the effect of closing. Some tests keep the default
 * subsystems; others pass a Subsystems whose functions return fakes, so that importer and pipeline
 * results can be chosen in advance. In both cases the project files and options are prepared
 * first, because Build does its work in one call and the tests only inspect the outcome.
 */
#include "vorn/app/host.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <mutex>

#include "vorn/app/assembly/builtin/builtin.hpp"
#include "vorn/app/fakes_test.hpp"
#include "vorn/engine/module/manifest.hpp"
#include "vorn/engine/module/module_test.hpp"
#include "vorn/engine/problems/problems.hpp"
#include "vorn/engine/settings/store.hpp"
#include "vorn/engine/world.hpp"

namespace vorn::app {
namespace {

namespace fs = std::filesystem;
namespace fakes = vorn::app::fakes;
namespace mt = vorn::engine::module::testing;
namespace vlog = vorn::core::log;

using hostLines = fakes::LogLines;

// The options share the collector's logger, so log.has can find what Build wrote. Tests then
// change single fields on the copy they get.
BuildOptions hostOptions(hostLines& log) {
  BuildOptions o;
  o.Engine.Headless = true;
  o.Logger = log.logger;
  return o;
}

TEST(Host, BuildsInOrderPublishesServicesAndClosesOnce) {
  fakes::TempProject tp;
  hostLines log;
  int shutdowns = 0;
  std::string gameName;
  auto probe = mt::fake("probe");
  // The hook runs during Build, so assets and settings must already be available when modules
  // initialise. It captures locals by reference; they are declared before h and so outlive the
  // host.
  probe->init = [&](engine::module::InitContext& c) -> core::errs::Status {
    gameName = c.GameName;
    EXPECT_NE(c.Assets, nullptr);
    EXPECT_NE(c.Settings, nullptr);
    return {};
  };
  probe->shutdown = [&] { ++shutdowns; };

  auto h = Build(tp.p, {probe}, hostOptions(log));
  ASSERT_TRUE(h) << h.error().Text();
  Host& host = **h;
  std::vector<std::string> ids;
  for (const auto& i : host.Modules->Modules) ids.push_back(i.ID);
  auto want = assembly::builtin::Default().IDs();
  want.push_back("probe");
  EXPECT_EQ(ids, want);  // an empty catalogue is the built-in one, the extras after it
  EXPECT_EQ(gameName, "game");
  // hostOptions sets no ResRoot, so Build fills in the assets folder under the project root.
  EXPECT_EQ(host.Engine->Config().ResRoot, (fs::path(tp.p.Root) / "assets").string());

  auto* w = host.Engine->MainWorld();
  for (std::string id : {"asset.loader", "render", "engine.problems", "engine.settings", "save.store"})
    EXPECT_TRUE(w->ServiceAny(id).has_value()) << id;
  ASSERT_NE(host.Renderer, nullptr);
  EXPECT_EQ(w->ServiceAny("render")->Get(), host.Renderer);
  // The render module begins the renderer's frame before the frame runner draws into it.
  auto render = host.Engine->Registry()->Systems()->Order(engine::Phase::Render);
  // Calling front() on an empty vector is undefined, so an empty order must stop the test first.
  ASSERT_FALSE(render.empty());
  EXPECT_EQ(render.front(), "render.begin") << testing::PrintToString(render);
  EXPECT_EQ(host.Engine->Registry()->Systems()->Order(engine::Phase::RenderUI).back(), "render.end");
  // The options name no profile, so the path goes through "default".
  EXPECT_EQ(host.ProfilePath, (tp.config / "vorn/game/profiles/default/settings.vntext").string());
  EXPECT_TRUE(host.Settings->Frozen());

  host.Close();
  EXPECT_EQ(host.Renderer, nullptr);  // released with the engine
  host.Close();
  EXPECT_EQ(shutdowns, 1);
}

TEST(Host, AGivenCatalogueAndResourceFolderAreKept) {
  fakes::TempProject tp;
  hostLines log;
  BuildOptions o = hostOptions(log);
  // A catalogue with an entry replaces the built-in one rather than adding to it, so the host ends
  // up with this single module.
  o.Catalog = assembly::Catalog({assembly::Entry{.ID = "only",
                                                 .Requires = {},
                                                 .New = [](const assembly::Options&) { return mt::fake("only"); },
                                                 .Editor = {}}});
  o.Engine.ResRoot = tp.p.Root + "/res";
  auto h = Build(tp.p, {}, o);
  ASSERT_TRUE(h) << h.error().Text();
  ASSERT_EQ((*h)->Modules->Modules.size(), 1u);
  EXPECT_EQ((*h)->Modules->Modules[0].ID, "only");
  EXPECT_EQ((*h)->Engine->Config().ResRoot, tp.p.Root + "/res");
}

TEST(Host, TheEngineSectionSetsOnlyPositiveClockValues) {
  struct tc {
    std::string block;
    double hz;
  };
  // A fixedHz of 0 is ignored and the rate stays at 60; 30 is positive and replaces it.
  for (const tc& c : {tc{"engine {\n  fixedHz = 0\n}\n", 60}, tc{"engine {\n  fixedHz = 30\n}\n", 30}}) {
    fakes::TempProject tp;
    tp.Block(c.block);
    hostLines log;
    auto h = Build(tp.p, {}, hostOptions(log));
    ASSERT_TRUE(h) << h.error().Text();
    EXPECT_EQ((*h)->Engine->Config().FixedHz, c.hz) << c.block;
  }
}

TEST(Host, ProfileProblemsAreLoggedAndNeverFatal) {
  {
    fakes::TempProject tp;
    hostLines log;
    BuildOptions o = hostOptions(log);
    // A profile name with a space is not accepted, yet the build succeeds: it logs a warning,
    // leaves the path empty and publishes no save store.
    o.Profile = "a b";
    auto h = Build(tp.p, {}, o);
    ASSERT_TRUE(h) << h.error().Text();
    EXPECT_TRUE(log.has("WARN player settings are not saved"));
    EXPECT_TRUE((*h)->ProfilePath.empty());
    EXPECT_FALSE((*h)->Engine->MainWorld()->ServiceAny("save.store").has_value());
  }
  struct tc {
    std::string content;
    bool bad;
  };
  // Text that does not parse is kept under a .bad name, while an empty file does not count as
  // damaged and leaves no copy.
  for (const tc& c : {tc{"this is { not a profile", true}, tc{"", false}}) {
    fakes::TempProject tp;
    // Must match the path Build derives for the default profile, or the file written here would
    // not be found.
    fs::path dir = tp.config / "vorn/game/profiles/default";
    fs::create_directories(dir);
    // The temporary stream is destroyed at the end of the statement, which flushes and closes the
    // file before Build reads it.
    std::ofstream(dir / "settings.vntext") << c.content;
    hostLines log;
    auto h = Build(tp.p, {}, hostOptions(log));
    ASSERT_TRUE(h) << h.error().Text();
    EXPECT_EQ(fs::exists(dir / "settings.vntext.bad"), c.bad) << c.content;
    EXPECT_EQ(log.has("the player settings are damaged, a copy is kept as settings.vntext.bad"), c.bad);
  }
}

// Holds the fakes by shared_ptr, so host and test see the same objects: a test sets errors
// beforehand and reads flags and close counts afterwards.
struct hostPipelineFixture {
  std::shared_ptr<fakes::Importers> importers = std::make_shared<fakes::Importers>();
  std::shared_ptr<fakes::Shader> shader = std::make_shared<fakes::Shader>();
  std::shared_ptr<fakes::Audio> audio = std::make_shared<fakes::Audio>();
  std::shared_ptr<fakes::Script> script = std::make_shared<fakes::Script>();
  std::shared_ptr<fakes::FakePipeline> pipeline = std::make_shared<fakes::FakePipeline>();

  // The functions capture this, so the fixture must stay in place and outlive the returned
  // Subsystems.
  app::Subsystems providers() {
    importers->shader = shader;
    importers->audio = audio;
    importers->script = script;
    app::Subsystems p;
    p.CoreImporters = [this]() -> core::errs::Result<std::shared_ptr<app::ImporterRegistry>> { return importers; };
    p.OpenPipeline = [this](const project::Project&, app::ImporterRegistry&, std::shared_ptr<vlog::Logger>,
                            const app::PipelineOptions&)
        -> core::errs::Result<std::shared_ptr<app::Pipeline>> { return pipeline; };
    return p;
  }
};

TEST(Host, ScriptErrorsFailARunBuildWithTheImportersReport) {
  struct tc {
    std::string report;
    std::string want;
  };
  // A report from the script importer is used as it stands. With an empty one the message falls
  // back to the script assets' own errors: the two "b failed" merge, "a failed" sorts first, and
  // the texture's "broken" is left out.
  for (const tc& c : {tc{"scripts/a.vns:1:1: error VNS1001: bad", "scripts/a.vns:1:1: error VNS1001: bad"},
                      tc{"", "a failed\nb failed"}}) {
    hostPipelineFixture f;
    f.script->report = c.report;
    f.pipeline->assets = {{.ID = {}, .Path = "scripts/b.vns", .Name = "", .Kind = "", .Importer = "script", .Error = "b failed"},
                          {.ID = {}, .Path = "scripts/a.vns", .Name = "", .Kind = "", .Importer = "script", .Error = "a failed"},
                          {.ID = {}, .Path = "scripts/c.vns", .Name = "", .Kind = "", .Importer = "script", .Error = "b failed"},
                          {.ID = {}, .Path = "x.png", .Name = "", .Kind = "", .Importer = "texture", .Error = "broken"}};
    const app::Subsystems sys = f.providers();
    fakes::TempProject tp;
    hostLines log;
    BuildOptions o = hostOptions(log);
    // The options hold a plain pointer, so sys must stay alive at least until Build returns.
    o.Systems = &sys;
    o.CheckScripts = true;
    auto h = Build(tp.p, {}, o);
    ASSERT_FALSE(h);
    EXPECT_EQ(h.error().Code(), "build.failed");
    EXPECT_EQ(h.error().Text(), "build.failed: script packages have errors, fix them before running:\n" + c.want);
    EXPECT_EQ(f.pipeline->closes, 1);  // the failed build closed what it opened
  }
}

TEST(Host, RemoteProjectsStartNoOutsideToolsAndProblemsComeFromTheSources) {
  hostPipelineFixture f;
  f.pipeline->issues = {{.Kind = app::MetaIssue::Duplicate, .Path = "a.png", .Other = "b.png", .ID = {}}};
  f.shader->diags = {{.Code = "SHD001", .File = "s.vnshader", .Msg = "bad", .Line = 3}};
  core::ids::AssetID failed{1, 2};
  // A failed import is logged but does not fail the build, and it adds no entry to the problems
  // collected below.
  f.pipeline->batch.Failed[failed] = core::errs::New("asset.bad", "no");
  const app::Subsystems sys = f.providers();
  fakes::TempProject tp;
  hostLines log;
  BuildOptions o = hostOptions(log);
  o.Systems = &sys;
  o.RemoteProject = true;
  auto h = Build(tp.p, {}, o);
  ASSERT_TRUE(h) << h.error().Text();
  EXPECT_TRUE(f.shader->disabled);
  EXPECT_TRUE(f.audio->disabled);
  EXPECT_TRUE(log.has("ERROR asset import failed asset=" + failed.String()));

  auto got = (*h)->Problems->Collect();
  std::vector<std::string> codes;
  // Joining code and severity lets one comparison cover content, count and order: the metadata
  // problem comes before the shader one.
  for (const auto& d : got.List) codes.push_back(d.Code + "/" + std::to_string(d.Severity));
  EXPECT_EQ(codes, (std::vector<std::string>{"META003/2", "SHD001/2"}));
  EXPECT_EQ(got.List[0].Help, "Assets → Repair Meta Files… will give a.png a new asset id");
  (*h)->Close();
  EXPECT_EQ(f.pipeline->closes, 1);
}

}  // namespace
}  // namespace vorn::app
