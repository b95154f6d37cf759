/*
 * Runs the checks on projects that Create writes into temporary folders, damages chosen files
 * there, and compares the printed lines and returned counts. Two doubles replace the outside
 * services: catalogue builds a small module manifest for Services, and failingPipeline plays an
 * asset pipeline whose import or scan fails as told. CheckAssets takes ownership of the pipeline
 * it opens, so the double reports its mode and its closing through pointers to variables of the
 * test. Sections, scripts, manifests and assets are tested apart first; the last part runs several
 * checks over one loaded catalogue and expects the same output as from separate ones.
 */
#include "vorn/app/projects/checks.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "vorn/app/projects/projects.hpp"
#include "vorn/engine/base/base.hpp"
#include "vorn/engine/module/assetstore_test.hpp"
#include "vorn/engine/module/declare.hpp"
#include "vorn/engine/module/manifest.hpp"
#include "vorn/engine/module/registry.hpp"
#include "vorn/engine/version.hpp"
#include "vorn/schema/registry.hpp"
#include "vorn/script/bind/registry.hpp"
#include "vorn/vfs/tempdir_test.hpp"

namespace projectchecks_test {

namespace projects = vorn::app::projects;
namespace project = vorn::project;
namespace errs = vorn::core::errs;
namespace mod = vorn::engine::module;
namespace refactor = vorn::project::refactor;
using vorn::core::ids::AssetID;
using vorn::vfs::testing::TempDir;

// A project section value with one rule: steps must be positive.
struct Stepped {
  // The default satisfies the rule, and the "sound" case relies on that: its audio section has no
  // block in the project file, yet no problem is expected.
  int32_t steps = 1;
  static void vorn_fields(vorn::schema::FieldList<Stepped>& f) { VORN_FIELD(steps); }
};

// A module named like its one project section (when it has one), with an asset
// validator for textures that reports what it is told to.
class sectionModule final : public mod::Module {
 public:
  std::string id;
  // Must be filled before the module is registered, because Register copies the list into the
  // validator and later changes do not reach it.
  std::vector<vorn::engine::problems::Diagnostic> textureDiags;
  explicit sectionModule(std::string i) : id(std::move(i)) {}
  mod::Info Info() const override { return {.ID = id, .Version = "1.0.0"}; }
  errs::Status Register(mod::Registry& r) override {
    // The module "checked" registers Stepped as a plain struct and adds no section, so it can sit
    // in every test catalogue without affecting the section checks. Any other id becomes a section
    // of that name.
    if (id == "checked") {
      if (auto ok = mod::Struct<Stepped>(r); !ok) return ok;
    } else {
      // The id is captured by value, so the validator does not depend on this module object. The
      // id in its message is what lets a test tell which section was refused.
      mod::ProjectSection<Stepped>(r, {.ID = id, .Validate = [id = id](Stepped* v) -> errs::Status {
                                         if (v->steps > 0) return {};
                                         return std::unexpected(errs::New("physics.bad_steps", id + " steps must be positive"));
                                       }});
    }
    auto diags = textureDiags;
    r.Validator("texture", [diags](const mod::AssetCheck&) { return diags; });
    return {};
  }
};

// The checks' services with a catalogue of the core module, a module "checked" and one
// module for each section id.
struct catalogue {
  std::shared_ptr<sectionModule> m = std::make_shared<sectionModule>("checked");
  std::vector<std::string> ids;
  // The returned service keeps a pointer to this object, so the catalogue must outlive the
  // Services and every copy of its Catalog function. The list of ids is read at each load, not
  // here, and can still be changed after this call.
  projects::Services services() {
    return {.Catalog = [this](std::shared_ptr<vorn::scene::Types> types,
                              std::shared_ptr<vorn::script::bind::Registry> bindings)
                -> errs::Result<std::shared_ptr<mod::Manifest>> {
      mod::Registry reg(std::move(types), std::move(bindings));
      // The module m is shared by every load, which is how a test sets its textureDiags, while the
      // section modules are made anew each time.
      std::vector<std::shared_ptr<mod::Module>> mods{std::make_shared<vorn::engine::base::Core>(), m};
      for (const auto& id : ids) mods.push_back(std::make_shared<sectionModule>(id));
      // A module the registry refuses fails the whole load with the registry's error, and no
      // manifest is built.
      for (auto& mm : mods)
        if (auto ok = reg.Add(mm); !ok) return std::unexpected(ok.error());
      return reg.Build();
    }};
  }
};

// A failed Create is recorded as a test failure and an empty Project is returned, so the test goes
// on; the error text is read only when the expectation fails.
project::Project fresh(TempDir& tmp, const std::string& name, const std::string& tmpl = "empty") {
  auto p = projects::Create({.Dir = tmp / name, .Template = tmpl});
  EXPECT_TRUE(p) << p.error().Text();
  return p ? *p : project::Project{};
}

TEST(ProjectChecks, DocumentsParseEndInANewlineAndSkipGeneratedFolders) {
  TempDir tmp;
  project::Project p = fresh(tmp, "docs");
  // The five expected lines add up from here: open.vnscene parses but lacks the newline (1),
  // empty.vnscene does not parse (1), broken.vnprefab does not parse but ends in a newline (1),
  // and worse.vnprefab has both problems (2).
  tmp.put("docs/scenes/open.vnscene", "scene version=1 {}");
  tmp.put("docs/scenes/empty.vnscene", "");
  tmp.put("docs/prefabs/broken.vnprefab", "prefab version=1 {\n");
  tmp.put("docs/prefabs/worse.vnprefab", "prefab {");
  // The extension decides what is a document: this text would not parse, yet it must add no line.
  tmp.put("docs/notes.txt", "not a document {");
  // The skipped folders appear both at the root and deeper down, so the walk has to test each
  // folder's name and not just the first part of the path. Each file would fail to parse if it
  // were read.
  for (const char* skipped : {".vorn/x.meta", "exports/y.vnscene", ".git/z.vorn", "assets/exports/w.vnscene",
                              "assets/deep/.git/q.meta", "assets/a/.vorn/b/c.vnprefab"})
    tmp.put(std::string("docs/") + skipped, "{ broken");

  std::ostringstream out;
  const int64_t n = projects::CheckDocuments(p, out);
  std::vector<std::string> lines;
  std::istringstream in(out.str());
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  ASSERT_EQ(lines.size(), 5u) << out.str();
  EXPECT_EQ(n, 5);
  // Lexical order: prefabs before scenes; a file can count twice.
  EXPECT_EQ(lines[0].rfind(p.Root + "/prefabs/broken.vnprefab:", 0), 0u) << lines[0];
  // Only the start of a parse problem's line is compared, which leaves the parser's wording free;
  // the newline problem has a fixed text and is compared whole.
  EXPECT_EQ(lines[1].rfind(p.Root + "/prefabs/worse.vnprefab:", 0), 0u) << lines[1];
  EXPECT_EQ(lines[2], p.Root + "/prefabs/worse.vnprefab: missing final newline");
  // An empty file is no document, but it does not lack a final newline.
  EXPECT_EQ(lines[3].rfind(p.Root + "/scenes/empty.vnscene:1:1: ", 0), 0u) << lines[3];
  EXPECT_EQ(lines[4], p.Root + "/scenes/open.vnscene: missing final newline");
  EXPECT_EQ(out.str().back(), '\n');
}

// What keeps the main scene from a run or an export is the check's own problem line for
// its damaged .meta; another scene's damaged .meta is no such problem.
TEST(ProjectChecks, AMainSceneWithADamagedMetaIsReportedInTheChecksWords) {
  TempDir tmp;
  project::Project p = fresh(tmp, "meta");
  const std::string meta = "meta/scenes/main.vnscene.meta";
  // The sound text is kept to derive the damaged versions from. The assertion below shows that
  // this .meta carries the main scene's ID, so damaging it really hits the main scene.
  const std::string sound = tmp.get(meta);
  ASSERT_NE(sound.find(p.MainScene.String()), std::string::npos) << sound;
  EXPECT_EQ(projects::MainSceneMetaProblem(p), "");
  tmp.put("meta/scenes/other.vnscene", "scene version=1 {}\n");
  tmp.put("meta/scenes/other.vnscene.meta", "garbage {{{\n");
  EXPECT_EQ(projects::MainSceneMetaProblem(p), "") << "the main scene's own .meta is sound";
  // With this file gone, the main scene's .meta is the only damaged one the loop below can meet.
  std::filesystem::remove(tmp / "meta/scenes/other.vnscene.meta");

  std::string newer = sound;
  // "version=1" is nine characters long, so just the number changes and the rest of the file stays
  // sound. If the text were absent, replace would throw and the test would fail at once.
  newer.replace(newer.find("version=1"), 9, "version=9");
  // Four kinds of damage: text that is no document, an empty file, a well-formed file with another
  // version number, and a sound file cut in half.
  for (const std::string& damaged : {std::string("garbage {{{\n"), std::string(""), newer,
                                     sound.substr(0, sound.size() / 2) + "\n"}) {
    SCOPED_TRACE(damaged);
    tmp.put(meta, damaged);
    std::ostringstream check;
    projects::CheckDocuments(p, check);
    // A damaged file can give more than one line, and MainSceneMetaProblem is expected to return
    // the first, without its newline.
    const std::string line = check.str().substr(0, check.str().find('\n'));
    ASSERT_TRUE(line.starts_with(p.Root + "/scenes/main.vnscene.meta")) << check.str();
    EXPECT_EQ(projects::MainSceneMetaProblem(p), line);
  }
}

TEST(ProjectChecks, SectionsLoadOrReportAsOneProblem) {
  struct Case {
    std::string what;
    std::vector<std::string> ids;
    std::string blocks;  // added to the project file
    int64_t want;
    std::vector<std::string> mentions;
  };
  // Two bad sections still count as one problem, whose text must name both. The last two cases add
  // no block to the project file, so their problem comes from the section's id alone: "window" and
  // "defaults" cannot be used as section names.
  const Case cases[] = {
      {"sound", {"physics", "audio"}, "  physics {\n    steps=4\n  }\n", 0, {}},
      {"two broken", {"physics", "audio"}, "  physics {\n    steps=0\n  }\n  audio {\n    steps=-1\n  }\n", 1,
       {"physics steps must be positive", "audio steps must be positive"}},
      {"core block", {"window"}, "", 1, {"window"}},
      {"defaults block", {"defaults"}, "", 1, {"defaults"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    catalogue cat;
    cat.ids = c.ids;
    TempDir tmp;
    project::Project p = fresh(tmp, "sections");
    std::string text = project::ReadFile(p.FilePath()).value();
    // The last closing brace is taken to end the project's outermost block, so inserting before it
    // puts the sections inside that block.
    text.insert(text.rfind('}'), c.blocks);
    tmp.put("sections/project.vorn", text);
    // Loading has to succeed even with steps=0, since the value rules belong to the modules'
    // validators and are applied only by CheckSections.
    auto loaded = project::Load(p.Root);
    ASSERT_TRUE(loaded) << loaded.error().Text();

    std::ostringstream out;
    EXPECT_EQ(projects::CheckSections(cat.services(), *loaded, out), c.want);
    if (c.want == 0) {
      EXPECT_EQ(out.str(), "");
      continue;
    }
    // Searching backwards from position 0 can match only at the start, so this tests that the
    // output begins with the project file's path.
    EXPECT_EQ(out.str().rfind(p.FilePath() + ": ", 0), 0u) << out.str();
    for (const auto& m : c.mentions) EXPECT_NE(out.str().find(m), std::string::npos) << out.str();
  }
}

TEST(ProjectChecks, VerifyCountsScriptErrors) {
  TempDir tmp;
  project::Project p = fresh(tmp, "scripted", "2d");
  tmp.put("scripted/scripts/game/game.vns", "package game\n\nscript Game {\n\tfunc Ready() {\n\t\tx := missing\n\t}\n}\n");
  std::ostringstream out;
  // Empty Services are enough here: the scripts are checked against the engine's core module
  // alone.
  auto ok = projects::Verify({}, p, out);
  ASSERT_FALSE(ok);
  EXPECT_EQ(ok.error().Code(), "build.failed");
  EXPECT_EQ(ok.error().Msg(), "the new project has 1 problem(s)");
  EXPECT_NE(ok.error().Text().find("root=" + p.Root), std::string::npos);
  EXPECT_NE(out.str().find("scripts/game/game.vns:5:8: error VNS2001: undefined: missing"), std::string::npos)
      << out.str();

  // Document problems add to the same count.
  tmp.put("scripted/scenes/main.vnscene", "scene version=1 {}");
  // The scene just written parses but has no final newline, which adds one document problem to the
  // script error still in place: 1 + 1 = 2.
  std::ostringstream again;
  EXPECT_EQ(projects::Verify({}, p, again).error().Msg(), "the new project has 2 problem(s)");
}

TEST(ProjectChecks, ManifestComesFromAPathTheCatalogueOrTheNativeBuild) {
  TempDir tmp;
  project::Project p = fresh(tmp, "manifest");
  // These record what each service was called with, so the test can tell which source a manifest
  // came from, and that the others were left alone.
  std::vector<std::string> decoded, built;
  const projects::Services svc{
      .DecodeManifest = [&](std::string_view bytes) -> errs::Result<projects::Manifest> {
        decoded.emplace_back(bytes);
        return projects::Manifest{std::make_shared<vorn::script::bind::Registry>()};
      },
      .BuildManifest = [&](const project::Project&, std::string_view tag) -> errs::Result<std::string> {
        built.emplace_back(tag);
        return tmp / "built.manifest";
      }};
  tmp.put("given.manifest", "given");
  tmp.put("built.manifest", "built");

  // Not native: the built-in catalogue, nothing built or read.
  ASSERT_TRUE(projects::LoadManifest(svc, p, ""));
  // No Catalog service is set either, so this load succeeded on the engine's own core module.
  EXPECT_TRUE(decoded.empty());
  EXPECT_TRUE(built.empty());

  // Native with a native source: the native build's file.
  tmp.put("manifest/native/mod.cpp", "// module\n");
  // The flag is set on the Project in memory only; the project file is not saved. NeedsNative
  // wants both this flag and the source file just written.
  p.Native = true;
  ASSERT_TRUE(projects::NeedsNative(p));
  ASSERT_TRUE(projects::LoadManifest(svc, p, ""));
  EXPECT_EQ(built, std::vector<std::string>{std::string(vorn::engine::Version) + "+v6"});
  // BuildManifest returns a path, not a manifest: the file there is read and its bytes, here
  // "built", go to DecodeManifest.
  EXPECT_EQ(decoded, std::vector<std::string>{"built"});

  // A path wins over the native setting.
  ASSERT_TRUE(projects::LoadManifest(svc, p, tmp / "given.manifest"));
  EXPECT_EQ(built.size(), 1u);
  EXPECT_EQ(decoded.back(), "given");
  // A given path that cannot be read is an error; there is no falling back to the catalogue or to
  // a native build.
  auto missing = projects::LoadManifest(svc, p, tmp / "nowhere.manifest");
  EXPECT_FALSE(missing);

  // Native set but no native source: not native.
  std::filesystem::remove(tmp / "manifest/native/mod.cpp");
  EXPECT_FALSE(projects::NeedsNative(p));
}

// An asset pipeline double whose import run fails as it is told.
class failingPipeline final : public projects::AssetPipeline {
 public:
  std::map<AssetID, errs::Error> failed;
  std::map<AssetID, std::string> paths;
  errs::Error scanErr;
  // These point at the test's own variables and must outlive the pipeline, which is already
  // destroyed when the test looks at them.
  projects::MetaMode* mode;
  bool* closed;
  std::shared_ptr<mod::testing::MemStore> store = std::make_shared<mod::testing::MemStore>();

  failingPipeline(projects::MetaMode* m, bool* c) : mode(m), closed(c) {}
  std::string Abs(std::string_view rel) const override { return std::string(rel); }
  std::vector<vorn::project::refs::AssetInfo> Assets() const override { return {}; }
  std::optional<vorn::asset::Entry> Entry(const AssetID&) const override { return std::nullopt; }
  std::optional<vorn::project::refs::Grave> Grave(const AssetID&) const override { return std::nullopt; }
  std::optional<AssetID> Lookup(std::string_view) const override { return std::nullopt; }
  // An id with no entry has no path, which makes CheckAssets print the id itself in place of a
  // file name.
  std::optional<std::string> PathOf(const AssetID& id) const override {
    auto it = paths.find(id);
    return it == paths.end() ? std::nullopt : std::optional(it->second);
  }
  refactor::ScanResult Scan() override {
    refactor::ScanResult r;
    r.Err = scanErr;
    return r;
  }
  refactor::BatchResult Import(const std::vector<AssetID>&) override { return ImportAll(); }
  refactor::BatchResult Reimport(const std::vector<AssetID>&) override { return ImportAll(); }
  errs::Status Move(const AssetID&, std::string_view) override { return {}; }
  refactor::BatchResult Delete(const AssetID&) override { return {}; }
  void SetMetaMode(projects::MetaMode m) override { *mode = m; }
  refactor::BatchResult ImportAll() override {
    refactor::Batch b;
    b.Failed = failed;
    refactor::BatchResult r;
    r.Batch = b;
    return r;
  }
  void Close() override { *closed = true; }
  std::shared_ptr<const mod::AssetStore> Store() const override { return store; }
};

TEST(ProjectChecks, AssetsReportImportFailuresAndValidatorErrors) {
  catalogue cat;
  vorn::engine::problems::Diagnostic err, warn;
  err.Code = "TEX001";
  err.Severity = vorn::engine::problems::Error;
  err.Message = "texture too large";
  err.Subject.File = "assets/big.png";
  warn.Code = "TEX002";
  warn.Severity = vorn::engine::problems::Warning;
  warn.Message = "not a power of two";
  warn.Subject.File = "assets/odd.png";
  cat.m->textureDiags = {err, warn};
  projects::Services svc = cat.services();
  // With this in place the failure coded script.compile is neither printed nor counted, because
  // the script diagnostics already cover it.
  svc.IsScriptCompileError = [](const errs::Error& e) { return e.Code() == "script.compile"; };

  TempDir tmp;
  project::Project p = fresh(tmp, "assets");
  const AssetID tex = vorn::core::ids::NewAssetID(), lost = vorn::core::ids::NewAssetID(), script = vorn::core::ids::NewAssetID(),
                big = vorn::core::ids::NewAssetID();
  projects::MetaMode mode = projects::MetaMode::Write;
  bool closed = false;
  projects::PipelineOpener open = [&](const project::Project&) -> errs::Result<std::unique_ptr<projects::AssetPipeline>> {
    auto pipe = std::make_unique<failingPipeline>(&mode, &closed);
    pipe->failed = {{tex, errs::New("asset.load_failed", "cannot decode png")},
                    {lost, errs::New("asset.load_failed", "no source")},
                    {script, errs::New("script.compile", "does not compile")}};
    pipe->paths = {{tex, "assets/b.png"}, {script, "scripts/game/game.vns"}};
    pipe->store->add(big, "texture", "assets/big.png", {});  // the validator reports both diagnostics
    return std::unique_ptr<projects::AssetPipeline>(std::move(pipe));
  };

  std::ostringstream out;
  // Of the three failed imports the script one is dropped, leaving two, and the validator's error
  // makes three. Its warning is printed but not counted.
  EXPECT_EQ(projects::CheckAssets(svc, p, open, projects::MetaMode::Audit, out), 3);  // two failures, one error
  EXPECT_EQ(mode, projects::MetaMode::Audit);
  EXPECT_TRUE(closed);
  // Failures sorted by path (an unknown path prints as the id), then the validators'.
  const std::string lostLine = lost.String() + ": error: asset.load_failed: no source\n";
  const std::string texLine = "assets/b.png: error: asset.load_failed: cannot decode png\n";
  // The lost asset prints as a freshly made id, whose text may sort before or after
  // "assets/b.png", so the expected order is worked out at run time.
  const std::string failures = lostLine < texLine ? lostLine + texLine : texLine + lostLine;
  EXPECT_EQ(out.str().substr(0, failures.size()), failures);
  EXPECT_NE(out.str().find("assets/big.png: error TEX001: texture too large\n"), std::string::npos) << out.str();
  EXPECT_NE(out.str().find("assets/odd.png: warning TEX002: not a power of two\n"), std::string::npos);
  EXPECT_EQ(out.str().find("does not compile"), std::string::npos);

  // A pipeline that cannot open or scan: one line, one problem, closed all the same.
  std::ostringstream noOpen;
  EXPECT_EQ(projects::CheckAssets(
                svc, p, [](const project::Project&) -> errs::Result<std::unique_ptr<projects::AssetPipeline>> {
                  return std::unexpected(errs::New("asset.bad_index", "index is locked"));
                },
                projects::MetaMode::Audit, noOpen),
            1);
  EXPECT_EQ(noOpen.str(), "vorn: asset.bad_index: index is locked\n");
  // The first run already set the flag, so it is cleared to make the expectation below prove that
  // the failed scan closed its own pipeline.
  closed = false;
  std::ostringstream noScan;
  EXPECT_EQ(projects::CheckAssets(
                svc, p,
                [&](const project::Project&) -> errs::Result<std::unique_ptr<projects::AssetPipeline>> {
                  auto pipe = std::make_unique<failingPipeline>(&mode, &closed);
                  pipe->scanErr = errs::New("vfs.io", "cannot list assets");
                  return std::unique_ptr<projects::AssetPipeline>(std::move(pipe));
                },
                projects::MetaMode::Write, noScan),
            1);
  EXPECT_EQ(noScan.str(), "vorn: vfs.io: cannot list assets\n");
  EXPECT_TRUE(closed);

  // One catalogue loaded for a command's checks, in the command's order, finds what each
  // check finds over a catalogue of its own.
  int loads = 0;
  projects::Services counted = svc;
  // The original function is copied into the lambda and still refers to cat, so the counted
  // services load the same modules and only add the count.
  counted.Catalog = [&loads, load = svc.Catalog](std::shared_ptr<vorn::scene::Types> types,
                                                 std::shared_ptr<vorn::script::bind::Registry> bindings) {
    ++loads;
    return load(std::move(types), std::move(bindings));
  };
  std::ostringstream own, shared;
  const int64_t ownCount = projects::CheckSections(counted, p, own) +
                           projects::CheckAssets(counted, p, open, projects::MetaMode::Audit, own);
  EXPECT_EQ(loads, 2);
  loads = 0;
  // The result is passed to the checks as it is, error included; the assertion below makes sure
  // that the comparison runs on a catalogue that did load.
  const projects::LoadedCatalog c = projects::LoadCatalog(counted);
  ASSERT_TRUE(c) << c.error().Text();
  int64_t sharedCount = projects::CheckSections(c, p, shared);
  // Script checking sits between the other two as in a real command, which shows that it neither
  // loads a catalogue of its own nor changes what CheckAssets finds afterwards.
  ASSERT_TRUE(projects::OpenWorkspace(counted, c, p, "", true));
  sharedCount += projects::CheckAssets(counted, c, p, open, projects::MetaMode::Audit, shared);
  EXPECT_EQ(loads, 1);
  EXPECT_EQ(sharedCount, ownCount);
  EXPECT_EQ(shared.str(), own.str());
}

}  // namespace projectchecks_test
