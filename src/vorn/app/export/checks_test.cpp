#include "vorn/app/export/checks.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <map>

#include "vorn/app/export/snapshot.hpp"
#include "vorn/asset/builtin.hpp"
#include "vorn/asset/shader_artifact.hpp"
#include "vorn/render/shaderx/shaderx.hpp"
#include "vorn/format/vntext/parser.hpp"
#include "vorn/format/vntext/writer.hpp"
#include "vorn/app/export/fixture_test.hpp"
#include "vorn/vfs/memfs/memfs.hpp"
#include "vorn/vfs/tempdir_test.hpp"
#include "vorn/vfs/vfs.hpp"

namespace vorn::app::exporter {
namespace {


namespace problems = vorn::engine::problems;
namespace pl = vorn::asset::pipeline;

struct CheckFixture {
  vfs::testing::TempDir tmp;
  project::Project p;
  Snapshot s;
  CheckFixture() {
    p.Root = tmp.path();
    p.MainScene = {1, 1};
    asset::Entry scene;
    scene.ID = p.MainScene;
    scene.Kind = "scene";
    scene.Source = "scenes/main.vnscene";
    scene.Artifacts.push_back({.Kind = "scene", .Path = "cache://artifacts/main"});
    s.idx.Put(scene);
    s.files = testing::FrozenScene();
  }
  // Freezes these artifacts (names below "cache://artifacts/") in place of the snapshot's.
  void freeze(const std::map<std::string, std::string>& arts) {
    auto files = std::make_shared<vfs::memfs::Files>();
    for (const auto& [name, bytes] : arts) (*files)["artifacts/" + name] = vfs::Bytes(bytes.begin(), bytes.end());
    s.files = std::make_shared<vfs::VFS>();
    EXPECT_TRUE(s.files->Mount({.Scheme = "cache", .ReadOnly = true, .Source = std::make_shared<vfs::memfs::Source>(files)}));
  }
  // An entry whose one artifact of its own kind is the frozen one named, or none.
  void add(uint64_t hi, uint64_t lo, const char* kind, const char* src, const char* art) {
    asset::Entry e;
    e.ID = {hi, lo};
    e.Kind = kind;
    e.Source = src;
    if (art) e.Artifacts.push_back({.Kind = kind, .Path = std::string("cache://artifacts/") + art});
    s.idx.Put(e);
  }
  std::vector<std::string> lines(std::string_view profile = "development") {
    std::vector<std::string> out;
    for (const auto& d : Check(p, s, profile, false))
      out.push_back(d.Code + " " + std::to_string(d.Severity) + " " + d.Subject.File + ": " + d.Message);
    return out;
  }
};

TEST(ExportCheck, ReportsImportFailuresOncePerScriptErrorAndDuplicatedIds) {
  CheckFixture f;
  f.s.assets = {{.Path = "a.png", .Importer = "texture", .Error = "bad pixels\nat row 3"},
                {.Path = "s1.vns", .Importer = "script", .Error = "x: undefined\nmore"},
                {.Path = "s2.vns", .Importer = "script", .Error = "x: undefined\nmore"},
                {.Path = "s3.vns", .Importer = "script", .Error = "y: other"},
                {.Path = "ok.png", .Importer = "texture"}};
  f.s.issues = {{.Kind = pl::MetaDuplicate, .Path = "b.png", .Other = "a.png"}, {.Kind = pl::MetaMissing, .Path = "c.png"}};
  auto got = f.lines();
  ASSERT_EQ(got.size(), 4u) << ::testing::PrintToString(got);
  EXPECT_EQ(got[0], "EXP003 2 a.png: import failed: bad pixels");
  EXPECT_EQ(got[1], "EXP002 2 s1.vns: scripts do not compile: x: undefined");
  EXPECT_EQ(got[2], "EXP002 2 s3.vns: scripts do not compile: y: other");
  EXPECT_TRUE(got[3].starts_with("EXP006 2 b.png: ")) << got[3];
}

TEST(ExportCheck, StartSceneAndMissingDependenciesByProfile) {
  CheckFixture f;
  asset::Entry sprite;
  sprite.ID = {2, 2};
  sprite.Kind = "texture";
  sprite.Source = "hero.png";
  sprite.Deps = {core::ids::AssetID{3, 3}, core::ids::AssetID{asset::BuiltinHigh, 1}, f.p.MainScene};
  f.s.idx.Put(sprite);
  EXPECT_EQ(f.lines("release"),
            (std::vector<std::string>{"EXP004 2 hero.png: hero.png references a missing asset "
                                      "00000000000000030000000000000003"}));
  EXPECT_EQ(f.lines("development")[0].substr(0, 9), "EXP004 1 ");

  f.p.MainScene = {};
  EXPECT_EQ(f.lines()[0], "EXP001 2 project.vorn: project.vorn names no mainScene");
  f.p.MainScene = sprite.ID;
  EXPECT_EQ(f.lines()[0],
            "EXP001 2 project.vorn: the start scene 00000000000000020000000000000002 is not an imported scene");
}

TEST(ExportCheck, AnIconMustBeAPlainFileInsideTheProject) {
  CheckFixture f;
  f.tmp.put("outside.png", "x");
  ASSERT_EQ(::symlink((f.tmp / "outside.png").c_str(), (f.tmp / "link.png").c_str()), 0);
  std::filesystem::create_directories(f.tmp / "folder.png");
  const struct {
    const char* icon;
    const char* text;
  } cases[] = {{"link.png", "it is a link"},
               {"../../etc/passwd", "it lies outside the project folder"},
               {"folder.png", "the icon file cannot be read"},
               {"outside.png", "is not a PNG file"}};
  for (const auto& c : cases) {
    f.p.Icon = c.icon;
    auto got = f.lines();
    ASSERT_EQ(got.size(), 1u) << c.icon;
    EXPECT_TRUE(got[0].starts_with("EXP005 2 project.vorn: ")) << got[0];
    EXPECT_NE(got[0].find(c.text), std::string::npos) << got[0];
  }
}

}  // namespace
}  // namespace vorn::app::exporter

namespace vorn::app::exporter {
namespace {

TEST(ExportValidate, LoadsEveryDocumentFromTheSnapshot) {
  CheckFixture f;
  f.freeze({{"main", "scene version=1 {\n}\n"},
            {"odd", "scene version=1 {\n  node \"e2000000000000000000000000000001\" name=\"N\" {\n"
                    "    component \"nomodule.Gizmo\" {\n    }\n  }\n}\n"},
            {"broken", "scene {{{"},
            {"fire", "scene version=1 {\n  node \"e2000000000000000000000000000002\" name=\"Fire\" {\n"
                     "    component \"particles.ParticleSystem2D\" version=1 {\n      rate=-1\n    }\n  }\n}\n"}});
  f.add(5, 6, "scene", "scenes/fire.vnscene", "fire");
  f.add(5, 1, "scene", "scenes/odd.vnscene", "odd");
  f.add(5, 2, "scene", "scenes/broken.vnscene", "broken");
  f.add(5, 3, "prefab", "prefabs/none.vnprefab", nullptr);
  f.add(5, 4, "texture", "a.png", nullptr);  // not a document: not loaded
  auto got = f.lines();
  ASSERT_EQ(got.size(), 4u) << ::testing::PrintToString(got);
  // A component's own check (the fire scene comes first in the index) names its scene.
  EXPECT_EQ(got[0], "PRT001 2 scenes/fire.vnscene: rate must be finite and nonnegative");
  got.erase(got.begin());
  EXPECT_EQ(got[0], "EXP008 1 scenes/odd.vnscene: scenes/odd.vnscene uses nomodule.Gizmo, which no module registers; "
                    "it is kept but does nothing");
  EXPECT_TRUE(got[1].starts_with("EXP007 2 scenes/broken.vnscene: scenes/broken.vnscene cannot be loaded: ")) << got[1];
  EXPECT_EQ(got[2], "EXP007 2 prefabs/none.vnprefab: prefabs/none.vnprefab has no prefab artifact");
  // A native project's own modules may register the type.
  EXPECT_EQ(Check(f.p, f.s, "development", true).size(), 3u);
}

}  // namespace
}  // namespace vorn::app::exporter

namespace vorn::app::exporter {
namespace {

TEST(ExportCheckCurrent, UnsavedSourcesAndPresetsChangedAfterTheSnapshot) {
  CheckFixture f;
  f.s.DirtySources = {"shaders/glow.vnshader"};
  auto got = f.lines();
  ASSERT_FALSE(got.empty());
  EXPECT_EQ(got[0], "EXP015 2 shaders/glow.vnshader: save and validate the modified asset source or import metadata "
                    "before export");

  const std::string source = "scene version=1 { component \"particles.ParticleSystem2D\" { } }";
  const std::string canonical = format::vntext::Write(*format::vntext::Parse(source, "fx.vnpreset"));
  f.freeze({{"main", "scene version=1 {\n}\n"}, {"fx", canonical}});
  f.add(8, 8, "preset", "fx.vnpreset", "fx");
  auto run = [&] {
    std::vector<engine::problems::Diagnostic> out;
    checkPresetsCurrent(f.p, f.s, out);
    return out;
  };
  auto unreadable = run();
  ASSERT_EQ(unreadable.size(), 1u);
  EXPECT_TRUE(unreadable[0].Message.starts_with("cannot read current particle preset: "));
  f.tmp.put("fx.vnpreset", source);
  EXPECT_TRUE(run().empty());  // the same document, written differently
  f.tmp.put("fx.vnpreset", "scene version=1 { component \"particles.ParticleSystem2D\" { rate=3 } }");
  auto changed = run();
  ASSERT_EQ(changed.size(), 1u);
  EXPECT_EQ(changed[0].Message, "particle preset differs from the frozen artifact; save and reimport before export");
}

}  // namespace
}  // namespace vorn::app::exporter

namespace vorn::app::exporter {
namespace {

TEST(ExportCheckArtifacts, ShadersMustBeReferenceValidatedAndMaterialsDecodable) {
  CheckFixture f;
  auto parsed = render::shaderx::Parse(
      "#pragma vorn abi 1\n#pragma material\n#pragma end\nvoid fragment() { vorn_out = vec4(1.0); }\n", "s.vnshader");
  ASSERT_TRUE(parsed.diags.empty());
  asset::ShaderArtifact art = asset::BuildShader(parsed.unit);
  const auto unvalidated = asset::EncodeShader(art);
  art.Validation |= asset::ValidationReference;
  const auto validated = asset::EncodeShader(art);
  f.freeze({{"main", "scene version=1 {\n}\n"},
            {"plain", std::string(unvalidated.begin(), unvalidated.end())},
            {"checked", std::string(validated.begin(), validated.end())},
            {"junk", "\x01\x02\x03"}});
  f.add(6, 1, "shader", "plain.vnshader", "plain");
  f.add(6, 2, "shader", "checked.vnshader", "checked");
  f.add(6, 3, "shader", "junk.vnshader", "junk");
  f.add(6, 4, "material", "none.vnmat", nullptr);
  f.add(6, 5, "material", "junk.vnmat", "junk");
  std::vector<engine::problems::Diagnostic> out;
  checkMaterialArtifacts(f.s, out);
  ASSERT_EQ(out.size(), 4u);
  EXPECT_EQ(out[0].Code + " " + out[0].Subject.File + ": " + out[0].Message,
            "EXP013 plain.vnshader: portable export requires reference validation; install glslangValidator and "
            "reimport the shader");
  EXPECT_EQ(out[1].Code + " " + out[1].Subject.File, "EXP013 junk.vnshader");
  EXPECT_NE(out[1].Message.find("shader artifact"), std::string::npos) << out[1].Message;
  EXPECT_EQ(out[2].Code + " " + out[2].Subject.File + ": " + out[2].Message, "EXP014 none.vnmat: prepared artifact is missing");
  EXPECT_EQ(out[3].Code + " " + out[3].Subject.File, "EXP014 junk.vnmat");
}

}  // namespace
}  // namespace vorn::app::exporter
