/*
 * Runs the export checks against hand-built projects and snapshots and compares the findings with
 * exact text. CheckFixture supplies a project that passes, and the tests then spoil one part of it
 * and call either the whole Check or one of its component checks. Frozen artifacts live in an
 * in-memory cache that freeze replaces as a whole, while index entries are added separately, so an
 * entry and its bytes must agree on the path. BindingFixture builds on this with encoded shaders,
 * textures, regions and materials that are frozen only when its run is called. LiveFixture instead
 * imports a real temporary folder, and its test keeps an old snapshot while the pipeline and the
 * files move on.
 */
#include "vorn/app/export/checks.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <map>

#include <stb/stb_image_write.h>

#include "vorn/app/export/snapshot.hpp"
#include "vorn/asset/artifacts.hpp"
#include "vorn/asset/builtin.hpp"
#include "vorn/asset/material.hpp"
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

// The starting state gives no findings of its own. Tests below rely on this when they expect an
// exact count, such as one finding for each bad icon.
struct CheckFixture {
  vfs::testing::TempDir tmp;
  project::Project p;
  Snapshot s;
  CheckFixture() {
    p.Root = tmp.path();
    // The same ID goes into the index entry below, with the kind "scene". Clearing it or pointing
    // it at an entry of another kind gives EXP001.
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
    // A new VFS is built instead of mounting over the old one, so files frozen earlier are gone. A
    // test that still needs the start scene has to list "main" again.
    s.files = std::make_shared<vfs::VFS>();
    EXPECT_TRUE(s.files->Mount({.Scheme = "cache", .ReadOnly = true, .Source = std::make_shared<vfs::memfs::Source>(files)}));
  }
  // An entry whose one artifact of its own kind is the frozen one named, or none.
  void add(uint64_t hi, uint64_t lo, const char* kind, const char* src, const char* art) {
    // Only the index changes here, so add and freeze may be called in either order as long as both
    // come before the check.
    asset::Entry e;
    e.ID = {hi, lo};
    e.Kind = kind;
    e.Source = src;
    // A null art leaves the list empty, which stands for an entry that was never given an
    // artifact. That is a different case from an artifact whose bytes are bad.
    if (art) e.Artifacts.push_back({.Kind = kind, .Path = std::string("cache://artifacts/") + art});
    s.idx.Put(e);
  }
  // Flattens each finding to "CODE severity file: message", for example "EXP003 2 a.png: import
  // failed: bad pixels", so that one comparison covers all four parts. The final false means the
  // project has no native modules of its own.
  std::vector<std::string> lines(std::string_view profile = "development") {
    std::vector<std::string> out;
    for (const auto& d : Check(p, s, profile, false))
      out.push_back(d.Code + " " + std::to_string(d.Severity) + " " + d.Subject.File + ": " + d.Message);
    return out;
  }
};

TEST(ExportCheck, ReportsImportFailuresOncePerScriptErrorAndDuplicatedIds) {
  CheckFixture f;
  // s1 and s2 share the first line "x: undefined", so they give one finding, against s1; s3 has
  // another text and gets its own. Only the text before the first line break is kept, and ok.png
  // has no error and stays silent.
  f.s.assets = {{.Path = "a.png", .Importer = "texture", .Error = "bad pixels\nat row 3"},
                {.Path = "s1.vns", .Importer = "script", .Error = "x: undefined\nmore"},
                {.Path = "s2.vns", .Importer = "script", .Error = "x: undefined\nmore"},
                {.Path = "s3.vns", .Importer = "script", .Error = "y: other"},
                {.Path = "ok.png", .Importer = "texture"}};
  // Only the duplicate is expected back. A missing meta file is not an export finding.
  f.s.issues = {{.Kind = pl::MetaDuplicate, .Path = "b.png", .Other = "a.png"}, {.Kind = pl::MetaMissing, .Path = "c.png"}};
  auto got = f.lines();
  // Five assets and two issues come down to four lines: one failed texture, two distinct script
  // errors and one duplicated ID.
  ASSERT_EQ(got.size(), 4u) << ::testing::PrintToString(got);
  EXPECT_EQ(got[0], "EXP003 2 a.png: import failed: bad pixels");
  EXPECT_EQ(got[1], "EXP002 2 s1.vns: scripts do not compile: x: undefined");
  EXPECT_EQ(got[2], "EXP002 2 s3.vns: scripts do not compile: y: other");
  EXPECT_TRUE(got[3].starts_with("EXP006 2 b.png: ")) << got[3];
}

// Compiled scripts that cannot be read stop the asset checks with one EXP002 that names
// the first one's package.
TEST(ExportCheck, AnUnreadableScriptArtifactNamesItsPackage) {
  CheckFixture f;
  asset::Entry gone;
  gone.ID = {5, 5};
  gone.Kind = "script";
  gone.Source = "scripts/hero/main.vns";
  // The index names two script artifacts that cannot be read. game.hero is listed first, so it is
  // the one in the message, and game.foe adds no second finding.
  gone.Artifacts.push_back({.Kind = "script", .Name = "game.hero", .Path = "cache://artifacts/hero"});
  gone.Artifacts.push_back({.Kind = "script", .Name = "game.foe", .Path = "cache://artifacts/foe"});
  f.s.idx.Put(gone);
  // Check is called directly because this test looks at the code and message fields, not at a
  // flattened line.
  const auto got = Check(f.p, f.s, "development", false);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].Code, "EXP002");
  EXPECT_TRUE(got[0].Message.starts_with("cannot load the compiled script schemas: asset.load_failed: cannot read a "
                                         "script artifact package=game.hero: "))
      << got[0].Message;
}

TEST(ExportCheck, StartSceneAndMissingDependenciesByProfile) {
  CheckFixture f;
  asset::Entry sprite;
  sprite.ID = {2, 2};
  sprite.Kind = "texture";
  sprite.Source = "hero.png";
  // Three kinds of dependency: {3, 3} is in no index, the second has the built-in high half and is
  // accepted without an entry, and the third is the indexed start scene. Only the first is
  // reported, printed as two 16-digit hex halves.
  sprite.Deps = {core::ids::AssetID{3, 3}, core::ids::AssetID{asset::BuiltinHigh, 1}, f.p.MainScene};
  f.s.idx.Put(sprite);
  // The same missing asset has severity 2 in a release profile and 1 in development, as the next
  // expectation shows.
  EXPECT_EQ(f.lines("release"),
            (std::vector<std::string>{"EXP004 2 hero.png: hero.png references a missing asset "
                                      "00000000000000030000000000000003"}));
  EXPECT_EQ(f.lines("development")[0].substr(0, 9), "EXP004 1 ");

  // The zero ID counts as no start scene at all, which has its own message. The sprite's missing
  // dependency is still there, so only the first line is compared.
  f.p.MainScene = {};
  EXPECT_EQ(f.lines()[0], "EXP001 2 project.vorn: project.vorn names no mainScene");
  // This ID is in the index, but as a texture. Being indexed is not enough: the start scene must
  // be of kind "scene".
  f.p.MainScene = sprite.ID;
  EXPECT_EQ(f.lines()[0],
            "EXP001 2 project.vorn: the start scene 00000000000000020000000000000002 is not an imported scene");
}

TEST(ExportCheck, AnIconMustBeAPlainFileInsideTheProject) {
  CheckFixture f;
  // Despite its name this file lies inside the project. Its one byte is not a PNG, which the last
  // case uses.
  f.tmp.put("outside.png", "x");
  // The link points to a file within the project and is refused all the same. Its target is no PNG
  // either, yet the message speaks of the link, so the link test comes before the content test.
  ASSERT_EQ(::symlink((f.tmp / "outside.png").c_str(), (f.tmp / "link.png").c_str()), 0);
  std::filesystem::create_directories(f.tmp / "folder.png");
  const struct {
    const char* icon;
    const char* text;
  } cases[] = {{"link.png", "it is a link"},
               {"../../etc/passwd", "it lies outside the project folder"},
               {"folder.png", "the icon file cannot be read"},
               {"outside.png", "is not a PNG file"}};
  // One project serves all four cases, since only the Icon field changes between them.
  for (const auto& c : cases) {
    f.p.Icon = c.icon;
    auto got = f.lines();
    // Exactly one finding each time: the first rule that an icon breaks ends its checking.
    ASSERT_EQ(got.size(), 1u) << c.icon;
    EXPECT_TRUE(got[0].starts_with("EXP005 2 project.vorn: ")) << got[0];
    EXPECT_NE(got[0].find(c.text), std::string::npos) << got[0];
  }
}

}  // namespace
}  // namespace vorn::app::exporter

namespace vorn::app::exporter {
namespace {

// Covers the ways a document can fail: a component refuses its values, a type is unknown, the text
// does not parse, or there is no artifact. Four findings become three in the native run at the
// end, because the unknown type is then no longer reported.
TEST(ExportValidate, LoadsEveryDocumentFromTheSnapshot) {
  CheckFixture f;
  // Each text fails at a different stage. "odd" parses but names an unregistered component,
  // "broken" does not parse, and "fire" parses and loads but has rate=-1, which only the
  // component's own check turns down.
  f.freeze({{"main", "scene version=1 {\n}\n"},
            {"odd", "scene version=1 {\n  node \"e2000000000000000000000000000001\" name=\"N\" {\n"
                    "    component \"nomodule.Gizmo\" {\n    }\n  }\n}\n"},
            {"broken", "scene {{{"},
            {"fire", "scene version=1 {\n  node \"e2000000000000000000000000000002\" name=\"Fire\" {\n"
                     "    component \"particles.ParticleSystem2D\" version=1 {\n      rate=-1\n    }\n  }\n}\n"}});
  // The findings are expected in the order of these calls and not by ID: {5, 6} is reported ahead
  // of {5, 1}.
  f.add(5, 6, "scene", "scenes/fire.vnscene", "fire");
  f.add(5, 1, "scene", "scenes/odd.vnscene", "odd");
  f.add(5, 2, "scene", "scenes/broken.vnscene", "broken");
  // With no artifact there is nothing to load, so the message says that the artifact is missing
  // instead of giving a parse error.
  f.add(5, 3, "prefab", "prefabs/none.vnprefab", nullptr);
  f.add(5, 4, "texture", "a.png", nullptr);  // not a document: not loaded
  auto got = f.lines();
  // Six entries are indexed. The start scene is valid and the texture is not loaded, which leaves
  // four.
  ASSERT_EQ(got.size(), 4u) << ::testing::PrintToString(got);
  // A component's own check (the fire scene comes first in the index) names its scene.
  EXPECT_EQ(got[0], "PRT001 2 scenes/fire.vnscene: rate must be finite and nonnegative");
  // Once the component finding is dropped, the others move down and are compared as indices 0 to
  // 2.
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
  // A source with unsaved edits stops the export even though the snapshot itself is sound, and its
  // finding is listed first.
  f.s.DirtySources = {"shaders/glow.vnshader"};
  auto got = f.lines();
  ASSERT_FALSE(got.empty());
  EXPECT_EQ(got[0], "EXP015 2 shaders/glow.vnshader: save and validate the modified asset source or import metadata "
                    "before export");

  const std::string source = "scene version=1 { component \"particles.ParticleSystem2D\" { } }";
  // The frozen artifact holds the written-out form while the file on disk will hold the one-line
  // source. The bytes may differ, so a bytewise comparison could not stand in for comparing the
  // documents.
  const std::string canonical = format::vntext::Write(*format::vntext::Parse(source, "fx.vnpreset"));
  f.freeze({{"main", "scene version=1 {\n}\n"}, {"fx", canonical}});
  f.add(8, 8, "preset", "fx.vnpreset", "fx");
  // Starts with an empty list on each call, because the check appends to what it is given. The
  // file on disk is read anew every time, so the calls below see each edit.
  auto run = [&] {
    std::vector<engine::problems::Diagnostic> out;
    checkPresetsCurrent(f.p, f.s, out);
    return out;
  };
  // The preset is in the index and in the cache but not yet in the project folder. An absent
  // source is reported and not taken as unchanged.
  auto unreadable = run();
  ASSERT_EQ(unreadable.size(), 1u);
  EXPECT_TRUE(unreadable[0].Message.starts_with("cannot read current particle preset: "));
  f.tmp.put("fx.vnpreset", source);
  EXPECT_TRUE(run().empty());  // the same document, written differently
  // The added rate=3 changes the document itself, not just its layout, so this time it differs
  // from the frozen one.
  f.tmp.put("fx.vnpreset", "scene version=1 { component \"particles.ParticleSystem2D\" { rate=3 } }");
  auto changed = run();
  ASSERT_EQ(changed.size(), 1u);
  EXPECT_EQ(changed[0].Message, "particle preset differs from the frozen artifact; save and reimport before export");
}

}  // namespace
}  // namespace vorn::app::exporter

namespace vorn::app::exporter {
namespace {

// Calls the artifact check directly, so findings of the other checks cannot add to the count.
TEST(ExportCheckArtifacts, ShadersMustBeReferenceValidatedAndMaterialsDecodable) {
  CheckFixture f;
  auto parsed = render::shaderx::Parse(
      "#pragma vorn abi 1\n#pragma material\n#pragma end\nvoid fragment() { vorn_out = vec4(1.0); }\n", "s.vnshader");
  ASSERT_TRUE(parsed.diags.empty());
  asset::ShaderArtifact art = asset::BuildShader(parsed.unit);
  const auto unvalidated = asset::EncodeShader(art);
  // The same shader is encoded twice and the two differ only in this flag. Any difference in the
  // result between "plain" and "checked" therefore comes from the validation mark.
  art.Validation |= asset::ValidationReference;
  const auto validated = asset::EncodeShader(art);
  f.freeze({{"main", "scene version=1 {\n}\n"},
            {"plain", std::string(unvalidated.begin(), unvalidated.end())},
            {"checked", std::string(validated.begin(), validated.end())},
            {"junk", "\x01\x02\x03"}});
  // The "junk" bytes serve both a shader and a material, to show that each kind fails under its
  // own code: EXP013 for shaders, EXP014 for materials.
  f.add(6, 1, "shader", "plain.vnshader", "plain");
  f.add(6, 2, "shader", "checked.vnshader", "checked");
  f.add(6, 3, "shader", "junk.vnshader", "junk");
  f.add(6, 4, "material", "none.vnmat", nullptr);
  f.add(6, 5, "material", "junk.vnmat", "junk");
  std::vector<engine::problems::Diagnostic> out;
  checkMaterialArtifacts(f.s, out);
  // Five entries give four findings, in the order they were added. The validated shader is the one
  // without a finding.
  ASSERT_EQ(out.size(), 4u);
  EXPECT_EQ(out[0].Code + " " + out[0].Subject.File + ": " + out[0].Message,
            "EXP013 plain.vnshader: portable export requires reference validation; install glslangValidator and "
            "reimport the shader");
  EXPECT_EQ(out[1].Code + " " + out[1].Subject.File, "EXP013 junk.vnshader");
  EXPECT_NE(out[1].Message.find("shader artifact"), std::string::npos) << out[1].Message;
  // A material with no artifact gets this fixed text, while one with undecodable bytes is told
  // apart below by its file name.
  EXPECT_EQ(out[2].Code + " " + out[2].Subject.File + ": " + out[2].Message, "EXP014 none.vnmat: prepared artifact is missing");
  EXPECT_EQ(out[3].Code + " " + out[3].Subject.File, "EXP014 junk.vnmat");
}

}  // namespace
}  // namespace vorn::app::exporter

namespace vorn::app::exporter {
namespace {

// A lit shader with a colour, a normal-map and an emission sampler; textures of each
// semantic; a sprite region; all frozen, no live pipeline.
struct BindingFixture : CheckFixture {
  // Holds the encoded bytes until run freezes them. Helpers and tests may add or replace entries
  // until then; a later change has no effect before the next run.
  std::map<std::string, std::string> arts{{"main", "scene version=1 {\n}\n"}};
  static std::string bytes(const std::vector<uint8_t>& b) { return std::string(b.begin(), b.end()); }
  // Gives every test the shader {9, 1} and the textures {9, 2} to {9, 5}. The @normal and
  // @emission notes in the shader text mark what N and E read, and Albedo has no note, so it is
  // the plain colour case.
  BindingFixture() {
    auto parsed = render::shaderx::Parse(
        "#pragma vorn abi 1\n#pragma lighting forward2d\n#pragma material\n"
        "uniform sampler2D Albedo;\nuniform sampler2D N; // @normal\nuniform sampler2D E; // @emission\n#pragma end\n"
        "void fragment() { vorn_out = vec4(1.0); }\n",
        "lit.vnshader");
    for (const auto& d : parsed.diags) ADD_FAILURE() << d.Code << " " << d.Msg;
    asset::ShaderArtifact sh = asset::BuildShader(parsed.unit);
    // Without this flag the shader would be reported as EXP013 in each material test, and the
    // exact lists below would not match.
    sh.Validation |= asset::ValidationReference;
    arts["lit"] = bytes(asset::EncodeShader(sh));
    add(9, 1, "shader", "lit.vnshader", "lit");
    texture(2, "color.png", 16, 16, asset::SemanticColor);
    texture(3, "normal.png", 16, 16, asset::SemanticNormal);
    texture(4, "glow.png", 16, 16, asset::SemanticEmissionMask);
    // The only texture that is not 16 by 16. It has the right semantic, so a refusal of it can
    // only be about size.
    texture(5, "big-normal.png", 32, 32, asset::SemanticNormal);
  }
  void texture(uint64_t lo, const char* src, int64_t w, int64_t h, asset::TextureSemantic sem) {
    // Four bytes for each pixel, so 16 by 16 needs 1024. The content does not matter here; size
    // and semantic do.
    std::vector<uint8_t> px(size_t(w * h * 4), 255);
    arts[src] = bytes(asset::EncodeTexture({.Width = w, .Height = h, .Semantic = sem, .Pixels = px}));
    add(9, lo, "texture", src, src);
  }
  // Builds a region on the colour texture {9, 2}. A default ID for normal or emission means that
  // there is no such pair.
  void region(uint64_t lo, const char* src, core::ids::AssetID normal, core::ids::AssetID emission) {
    asset::RegionArtifact r;
    r.Page = {9, 2};
    r.Normal = normal;
    r.Emission = emission;
    // The region fills its whole 16 by 16 page. Paired textures must match that canvas, so
    // normal.png fits and big-normal.png, at 32 by 32, does not.
    r.W = r.H = r.PageW = r.PageH = 16;
    arts[src] = bytes(asset::EncodeRegion(r));
    add(9, lo, "spriteregion", src, src);
  }
  // Goes through the real parser and encoder, so the frozen bytes have the form the check decodes.
  // Each line in params must end with a line break, as the closing brace follows directly.
  void material(uint64_t lo, const char* src, const std::string& params) {
    auto doc = asset::ParseMaterial("material version=1 shader=asset(\"" + core::ids::AssetID{9, 1}.String() +
                                        "\") {\n  params {\n" + params + "  }\n}\n",
                                    src);
    // On a parse error this leaves only the helper: the test goes on without the material, and the
    // failure is already recorded.
    ASSERT_TRUE(doc) << doc.error().Text();
    arts[src] = bytes(asset::EncodeMaterial(*doc));
    add(9, lo, "material", src, src);
  }
  // The reference as it is spelled in a document. An ID with no entry, such as {9, 77}, is allowed
  // and gives a dangling reference.
  static std::string ref(uint64_t lo) { return "asset(\"" + core::ids::AssetID{9, lo}.String() + "\")"; }
  // Takes the check as a function pointer, so the material and region checks share one path. The
  // lines leave out the severity, unlike those of the base fixture.
  std::vector<std::string> run(void (*check)(const Snapshot&, std::vector<problems::Diagnostic>&)) {
    freeze(arts);
    std::vector<problems::Diagnostic> out;
    check(s, out);
    std::vector<std::string> lines;
    for (const auto& d : out) lines.push_back(d.Code + " " + d.Subject.File + ": " + d.Message);
    return lines;
  }
};

TEST(ExportCheckArtifacts, MaterialTexturesNeedTheSemanticsTheirParameterReads) {
  BindingFixture f;
  f.region(6, "hero.region", {}, {});
  // Each case binds one parameter wrongly, or none. A region is refused outright for Albedo; for N
  // it gets past that rule and then fails on its semantics. The zero ID passes even for N, so it
  // counts as an empty binding and not as an unknown texture.
  const struct {
    const char* name;
    std::string params;
    std::vector<std::string> want;
  } cases[] = {
      {"right semantics everywhere",
       "    Albedo=" + BindingFixture::ref(2) + "\n    N=" + BindingFixture::ref(3) + "\n    E=" + BindingFixture::ref(4) + "\n",
       {}},
      {"a region bound to a colour parameter",
       "    Albedo=" + BindingFixture::ref(6) + "\n",
       {"EXP014 m.vnmat: texture Albedo is missing or has an incompatible region binding: " +
        core::ids::AssetID{9, 6}.String()}},
      {"a region bound to the normal-map parameter passes the region rule", "    N=" + BindingFixture::ref(6) + "\n",
       {"EXP014 m.vnmat: texture N requires linear normal-map semantics: " + core::ids::AssetID{9, 6}.String()}},
      {"colour semantics for a normal map", "    N=" + BindingFixture::ref(2) + "\n",
       {"EXP014 m.vnmat: texture N requires linear normal-map semantics: " + core::ids::AssetID{9, 2}.String()}},
      {"normal semantics for emission", "    E=" + BindingFixture::ref(3) + "\n",
       {"EXP014 m.vnmat: texture E requires emission RGB or mask semantics: " + core::ids::AssetID{9, 3}.String()}},
      {"an unknown texture", "    Albedo=" + BindingFixture::ref(77) + "\n",
       {"EXP014 m.vnmat: texture Albedo is missing or has an incompatible region binding: " +
        core::ids::AssetID{9, 77}.String()}},
      {"the zero id is known", "    N=asset(\"00000000000000000000000000000000\")\n", {}},
  };
  for (const auto& c : cases) {
    // A new fixture for each case keeps one case's material out of the next one's index.
    BindingFixture g;
    g.region(6, "hero.region", {}, {});
    g.material(7, "m.vnmat", c.params);
    EXPECT_EQ(g.run(checkMaterialArtifacts), c.want) << c.name;
  }

  // Without its shader a material is reported once, with no texture findings.
  BindingFixture lone;
  // This binding is wrong on purpose: a colour texture for N. It would be reported if the textures
  // were still checked once the shader is gone.
  lone.material(7, "m.vnmat", "    N=" + BindingFixture::ref(2) + "\n");
  // Takes away only the index entry. The shader's bytes stay in the cache, so the check has to go
  // by the index.
  lone.s.idx.Delete({9, 1});
  EXPECT_EQ(lone.run(checkMaterialArtifacts),
            std::vector<std::string>{"EXP014 m.vnmat: the material's shader artifact is missing or invalid"});
}

TEST(ExportCheckArtifacts, RegionPairsNeedKnownTexturesOfTheirSemanticsAndCanvas) {
  // The first four are fixture textures and the last is in no index. big has the right semantic
  // and the wrong size, color the reverse, so each rule is tried on its own.
  const core::ids::AssetID normal{9, 3}, glow{9, 4}, color{9, 2}, big{9, 5}, none{9, 77};
  const struct {
    const char* name;
    core::ids::AssetID normal, emission;
    std::vector<std::string> want;
  } cases[] = {
      {"matching pairs", normal, glow, {}},
      {"no pairs", {}, {}, {}},
      {"unresolved", none, {}, {"EXP014 hero.region: paired normal reference is unresolved: " + none.String()}},
      {"colour as emission", {}, color,
       {"EXP014 hero.region: paired emission needs compatible semantics and the same logical canvas: " +
        color.String()}},
      {"a larger normal map", big, {},
       {"EXP014 hero.region: paired normal needs compatible semantics and the same logical canvas: " + big.String()}},
  };
  // Findings come only from the pair under test, as the region's own page is the same in every
  // case.
  for (const auto& c : cases) {
    BindingFixture f;
    f.region(6, "hero.region", c.normal, c.emission);
    EXPECT_EQ(f.run(checkNormalAssociations), c.want) << c.name;
  }
  BindingFixture junk;
  // Four bytes that are no encoded region. The entry is indexed normally, so it is decoding that
  // fails, with a single finding.
  junk.arts["bad.region"] = "nope";
  junk.add(9, 8, "spriteregion", "bad.region", "bad.region");
  auto got = junk.run(checkNormalAssociations);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_TRUE(got[0].starts_with("EXP014 bad.region: invalid prepared region: ")) << got[0];
}

}  // namespace
}  // namespace vorn::app::exporter

namespace vorn::app::exporter {
namespace {

// Returns an 8 by 8 PNG with the same value in all four channels. Two shades give two different
// files, which is how the live test changes a texture.
std::string checksPNG(uint8_t shade) {
  std::string out;
  std::vector<uint8_t> px(8 * 8 * 4, shade);
  // The writer passes its output to the callback, which appends, so the result is complete even if
  // it arrives in several pieces. The last argument is the row length, 32 bytes.
  stbi_write_png_to_func(
      [](void* ctx, void* data, int n) { static_cast<std::string*>(ctx)->append(static_cast<char*>(data), size_t(n)); },
      &out, 8, 8, 4, px.data(), 8 * 4);
  return out;
}

// Has a parameter but no textures, so its findings do not depend on the image files. The live test
// appends to this text to make a valid edit.
constexpr const char* kChecksShader =
    "#pragma vorn abi 1\n#pragma material\nuniform float Speed;\n#pragma end\n"
    "void fragment() { vorn_out = vec4(Speed); }\n";

// A project imported by a pipeline of its own, whose snapshot the live pipeline then
// moves away from.
struct LiveFixture {
  // Declared first and so destroyed last: the folder still exists when the destructor closes the
  // pipeline.
  vfs::testing::TempDir tmp;
  project::Project p;
  Fresh_ fresh;
  std::shared_ptr<pl::Pipeline> pipe;
  core::ids::AssetID fire;
  // The order matters. The image has to be imported before its ID can be looked up, and the scenes
  // need that ID in their text, so they are written afterwards and take a second import.
  LiveFixture() {
    tmp.put("project.vorn", "project version=1 {}\n");
    tmp.put("assets/fire.png", checksPNG(200));
    tmp.put("assets/glow.vnshader", kChecksShader);
    auto loaded = project::Load(tmp.path());
    EXPECT_TRUE(loaded) << loaded.error().Text();
    p = *loaded;
    auto f = Fresh(p);
    EXPECT_TRUE(f) << f.error().Text();
    fresh = std::move(*f);
    pipe = fresh.Snap->current;
    fire = pipe->Lookup("assets/fire.png").first;
    const std::string scene = "scene version=1 {\n  node \"e2000000000000000000000000000001\" name=\"Fire\" {\n"
                              "    component \"particles.ParticleSystem2D\" version=1 {\n      sprite=asset(\"" +
                              fire.String() + "\")\n    }\n  }\n}\n";
    for (const char* name : {"scenes/a.vnscene", "scenes/b.vnscene", "scenes/c.vnscene"}) tmp.put(name, scene);
    reimport();
  }
  ~LiveFixture() {
    // Close is unset when setting up the project failed, so it is tested before the call.
    if (fresh.Close) fresh.Close();
  }
  void reimport() {
    EXPECT_TRUE(pipe->Scan());
    EXPECT_TRUE(pipe->ImportAll());
  }
  // Captures the pipeline as it stands now and gives the capture the World of the fixture's first
  // snapshot, which validate can then use.
  std::shared_ptr<Snapshot> snap() {
    auto s = Take(pipe);
    s->World = fresh.Snap->World;
    return s;
  }
  // Keeps only one code, so findings that a test is not about do not disturb its counts.
  static std::vector<std::string> codes(const std::vector<problems::Diagnostic>& ds, std::string_view code) {
    std::vector<std::string> out;
    for (const auto& d : ds)
      if (d.Code == code) out.push_back(d.Subject.File + ": " + d.Message);
    return out;
  }
};

TEST(ExportCheckCurrent, TexturesAndSourcesThatMovedAfterTheSnapshot) {
  LiveFixture f;
  // Taken once and kept to the end. Everything below changes the folder or the pipeline, never
  // this snapshot.
  auto s = f.snap();
  // First shows that nothing is reported while snapshot and pipeline agree, so the later findings
  // come from the edits.
  ASSERT_TRUE(verifyCurrentTexture(*s, f.fire));
  EXPECT_TRUE(LiveFixture::codes(validate(*s, false), "EXP015").empty());
  std::vector<problems::Diagnostic> sources;
  checkMaterialSources(*s, sources);
  // The text after << is evaluated only when the expectation fails, so an empty list is not
  // indexed.
  EXPECT_TRUE(sources.empty()) << sources[0].Message;

  // The texture reimported with new bytes: every check that reaches it says so, and the
  // particle texture used by three scenes is reported once, against the first.
  f.tmp.put("assets/fire.png", checksPNG(90));
  f.reimport();
  const std::string changed =
      "asset " + f.fire.String() + " changed after the export snapshot; capture and export again";
  auto ok = verifyCurrentTexture(*s, f.fire);
  ASSERT_FALSE(ok);
  EXPECT_EQ(ok.error().Text(), changed);
  const auto particles = LiveFixture::codes(validate(*s, false), "EXP015");
  // Scenes a, b and c all use the texture, yet one finding is expected, under scenes/a.vnscene.
  ASSERT_EQ(particles.size(), 1u) << ::testing::PrintToString(particles);
  EXPECT_EQ(particles[0], "scenes/a.vnscene: particle texture changed since import: " + changed);

  // The shader source edited on disk: still valid, then broken.
  f.tmp.put("assets/glow.vnshader", std::string(kChecksShader) + "// a later edit\nvoid unused() {}\n");
  // There is no reimport after the shader edit: the check compares the file on disk with the
  // snapshot and does not wait for the pipeline to notice.
  sources.clear();
  checkMaterialSources(*s, sources);
  ASSERT_EQ(sources.size(), 1u);
  EXPECT_EQ(sources[0].Code + " " + sources[0].Subject.File + ": " + sources[0].Message,
            "EXP013 assets/glow.vnshader: current shader/material source differs from the export snapshot; reimport "
            "and export again");
  f.tmp.put("assets/glow.vnshader", "#pragma vorn abi 1\nvoid fragment( {\n");
  // The check appends, so the earlier finding has to go or the count below would be two.
  sources.clear();
  checkMaterialSources(*s, sources);
  ASSERT_EQ(sources.size(), 1u);
  EXPECT_TRUE(sources[0].Message.starts_with("current source is invalid; last-good cannot be exported: "))
      << sources[0].Message;

  // Gone from the live pipeline: its own currency check answers first, unchanged.
  std::filesystem::remove(f.tmp.path() + "/assets/fire.png");
  std::filesystem::remove(f.tmp.path() + "/assets/fire.png.meta");
  // After this import the pipeline has no record of the ID, so the message is that of a missing
  // record and not that of a changed asset.
  f.reimport();
  ok = verifyCurrentTexture(*s, f.fire);
  ASSERT_FALSE(ok);
  EXPECT_EQ(ok.error().Text(), "asset " + f.fire.String() + " has no current import record");
}

}  // namespace
}  // namespace vorn::app::exporter
