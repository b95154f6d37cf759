/*
 * Turns the try example of a documentation page into a small source project and checks the result.
 * Pages and their files live in memory, are assembled into a registry, and go through Export or
 * straight into exportTrySource and checkTrySource. The TrySource that comes out is compared by
 * file names, bytes, identifiers, references and modules. Failure cases compare the error text, so
 * the wording of those messages is held fixed here too.
 */
#include <gtest/gtest.h>

#include "vorn/asset/meta.hpp"
#include "vorn/core/digest/sha256.hpp"
#include "vorn/engine/docs/docs_fixture_test.hpp"
#include "vorn/engine/docs/internal.hpp"

namespace engine_docs_trysource_test {

namespace docs = vorn::engine::docs;
namespace errs = vorn::core::errs;
namespace ids = vorn::core::ids;
namespace asset = vorn::asset;
namespace module = vorn::engine::module;
namespace vfs = vorn::vfs;
using docs::testing::Page;
using docs::testing::PageFiles;

// The exported entry scene is compared with these exact bytes, which is how a test tells the
// page's scene from a folder's copy.
constexpr std::string_view kScene = "scene version=1 {\n}\n";
// The package name decides the folder of the exported script: package trydemo goes to
// scripts/trydemo/.
constexpr std::string_view kScript = "package trydemo\n\nscript Mover {\n}\n";
// Written in lower case so that parsing it and printing it again gives the same text, which the
// first test relies on.
constexpr std::string_view kPrefabID = "0123456789abcdef0123456789abcdef";

// Builds the text of a metadata file. The id and all subs must be well-formed identifiers, because
// the parse results are dereferenced without a check.
std::string metaOf(std::string_view id, std::string importer = "scene",
                   std::vector<std::string_view> subs = {}) {
  asset::SourceMeta m;
  m.ID = *ids::ParseAssetID(id);
  m.Importer = std::move(importer);
  m.Version = 1;
  for (auto s : subs) {
    asset::SourceFrame f;
    // The first four characters serve as the name, so "3333…" is named "3333"; subs that share
    // those characters would share a name.
    f.Name = std::string(s.substr(0, 4));
    f.ID = *ids::ParseAssetID(s);
    m.Subs.push_back(std::move(f));
  }
  return asset::MarshalSourceMeta(m);
}

// The needs end up in Requires, from which the check test expects a used module to bring its
// requirements along.
module::Info modInfo(std::string id, std::vector<std::string> needs = {}) {
  module::Info m;
  m.ID = std::move(id);
  m.Requires = std::move(needs);
  return m;
}

// The names come out in the order of the map, so the expected lists are written sorted: ".notes"
// stands before "levels/…".
std::vector<std::string> keysOf(const docs::TrySource& t) {
  std::vector<std::string> out;
  for (const auto& [k, v] : t.Files) out.push_back(k);
  return out;
}

// A page "a" whose try is scenes/a.vnscene, with the given extra files of its source.
docs::Registry pageWithTry(std::string owner, std::string_view scene, PageFiles extra) {
  // The try line names the scene by its path within the source, which is the same path the scene
  // is stored under just below.
  PageFiles files{{"a.md", Page("id: a\ntry: " + std::string(scene), "# A\n\nA page with a try.")},
                  {std::string(scene), std::string(kScene)}};
  for (auto& f : extra) files.push_back(std::move(f));
  docs::Sources src;
  // The module list holds just "engine", whatever the owner of the page, so an owner such as
  // "game" is not a known module here.
  src.Modules = {modInfo("engine")};
  src.Docs.push_back(docs::testing::MemorySource(std::move(owner), files));
  return docs::Assemble(src);
}

// The result refers into ex.Entries, so the export must outlive it; callers that pass a temporary
// copy the entry or finish with it in the same expression.
const docs::Entry& exported(const docs::Export& ex, std::string_view id) {
  for (const auto& e : ex.Entries)
    if (e.ID == id) return e;
  // Throwing fails the test at the missing entry instead of handing back a reference to nothing.
  throw std::runtime_error("no entry " + std::string(id));
}

// With no assets folder the export chooses the layout itself: fixed names for scene and script,
// and a prefab path made from its identifier.
TEST(DocsTrySource, ATryWithoutAssetsExportsItsSceneScriptAndPrefabsWithStableIDs) {
  // The prefab brings its own metadata, while scene and script have none, so theirs must be
  // generated.
  const PageFiles extra{{"scenes/a.vns", std::string(kScript)},
                        {"scenes/a.door.vnprefab", "prefab version=1 {\n}\n"},
                        {"scenes/a.door.vnprefab.meta", metaOf(kPrefabID, "prefab")}};
  const auto reg = pageWithTry("game", "scenes/a.vnscene", extra);
  // Held in a variable because e and t below refer into it.
  const auto first = reg.Export("t");
  const auto& e = exported(first, "a");
  // An export does not fail as a whole, so the last recorded problem is printed to tell why the
  // project is absent.
  ASSERT_TRUE(e.TrySource) << (first.Problems.empty() ? "" : first.Problems.back().Message);
  const auto& t = *e.TrySource;
  EXPECT_EQ(t.EntryScene, "scenes/main.vnscene");
  // The path follows the identifier, not the page's file name: scenes/a.door.vnprefab becomes
  // prefabs/0123….vnprefab.
  const std::string prefab = "prefabs/" + std::string(kPrefabID) + ".vnprefab";
  // Three sources, each paired with its metadata, make six files.
  EXPECT_EQ(keysOf(t), (std::vector<std::string>{prefab, prefab + ".meta", "scenes/main.vnscene",
                                                 "scenes/main.vnscene.meta", "scripts/trydemo/main.vns",
                                                 "scripts/trydemo/main.vns.meta"}));
  EXPECT_EQ(t.Files.at("scenes/main.vnscene"), kScene);
  EXPECT_EQ(t.Files.at("scripts/trydemo/main.vns"), kScript);
  EXPECT_EQ(asset::ParseSourceMeta(t.Files.at(prefab + ".meta"), "p")->ID.String(), kPrefabID);
  // The source given here holds no files, so the match shows that the identifier depends on the
  // owner and the two paths and not on contents.
  const auto sceneID = docs::trySourceID(docs::testing::MemorySource("game", {}), "scenes/a.vnscene",
                                         "scenes/main.vnscene");
  auto sceneMeta = asset::ParseSourceMeta(t.Files.at("scenes/main.vnscene.meta"), "m");
  // Must hold before the dereferences below.
  ASSERT_TRUE(sceneMeta);
  EXPECT_EQ(sceneMeta->ID, sceneID);
  EXPECT_EQ(sceneMeta->Importer, "scene");
  EXPECT_EQ(asset::ParseSourceMeta(t.Files.at("scripts/trydemo/main.vns.meta"), "s")->Importer, "script");
  // The prefab and the script are in the project but no document refers to them, so the entry
  // scene is the sole reference.
  EXPECT_EQ(t.AssetRefs, std::vector<std::string>{sceneID.String()});
  EXPECT_EQ(t.Modules, std::vector<std::string>{"engine"});

  // The same try gives the same project; another scene path or owner other identifiers.
  EXPECT_EQ(exported(reg.Export("t"), "a").TrySource->Files, t.Files);
  // Copied by value, since the temporary export that holds the entry is gone after this statement.
  const auto moved = exported(pageWithTry("game", "other/a.vnscene", {}).Export("t"), "a");
  const auto owned = exported(pageWithTry("shop", "scenes/a.vnscene", {}).Export("t"), "a");
  for (const auto* o : {&moved, &owned}) {
    ASSERT_TRUE(o->TrySource);
    // The metadata text carries the identifier, so a changed scene path or owner shows up as
    // different text.
    EXPECT_NE(o->TrySource->Files.at("scenes/main.vnscene.meta"), t.Files.at("scenes/main.vnscene.meta"));
  }
  // The first 16 digest bytes, high word first.
  EXPECT_EQ(docs::trySourceID(docs::testing::MemorySource("o", {}), "s", "f").String(),
            vorn::core::strs::HexEncode(vorn::core::digest::Of(std::string("vorn/docs/source/v1/o/s/f")).data(), 16));
}

// Here the folder decides the layout: files from the page replace the folder's counterparts in
// place instead of moving to the default paths.
TEST(DocsTrySource, AnAssetsFolderWithAProjectKeepsItsLayout) {
  // Used by both the project's mainScene and the metadata of levels/start.vnscene; this link is
  // how the entry scene is found.
  const std::string sceneID = "11111111111111111111111111111111";
  const std::string prefabPath = "things/door.vnprefab";
  // The old copies differ in content from the page's files, so a comparison of bytes shows which
  // one won.
  const PageFiles extra{
      {"scenes/a.vns", std::string(kScript)},
      {"scenes/a.door.vnprefab", "prefab version=1 {\n}\n"},
      {"scenes/a.door.vnprefab.meta", metaOf(kPrefabID, "prefab")},
      {"scenes/a.assets/project.vorn", "project {\n  mainScene=asset(\"" + sceneID + "\")\n  native=false\n}\n"},
      {"scenes/a.assets/levels/start.vnscene", "scene version=1 {\n  // the folder's copy\n}\n"},
      {"scenes/a.assets/levels/start.vnscene.meta", metaOf(sceneID)},
      {"scenes/a.assets/scripts/trydemo/old.vns", "package trydemo\n"},
      {"scenes/a.assets/" + prefabPath, "prefab version=1 {\n  // old\n}\n"},
      {"scenes/a.assets/" + prefabPath + ".meta", metaOf(kPrefabID, "prefab")},
      {"scenes/a.assets/.notes", "read and counted"},
      {"scenes/a.assets/.git/config", "never read"},
  };
  const auto ex = pageWithTry("game", "scenes/a.vnscene", extra).Export("t");
  const auto& e = exported(ex, "a");
  ASSERT_TRUE(e.TrySource) << (ex.Problems.empty() ? "" : ex.Problems.back().Message);
  const auto& t = *e.TrySource;
  // mainScene names 1111…, the metadata beside levels/start.vnscene declares 1111…, so that path
  // is the entry and no scenes/main.vnscene appears.
  EXPECT_EQ(t.EntryScene, "levels/start.vnscene");
  EXPECT_EQ(t.Files.at("levels/start.vnscene"), kScene) << "the page's try replaces the folder's copy";
  // The file keeps the folder's name old.vns; only its content comes from the page.
  EXPECT_EQ(t.Files.at("scripts/trydemo/old.vns"), kScript) << "the one script takes the try script";
  // Both prefab metadata files declare kPrefabID, so the page's prefab lands at
  // things/door.vnprefab and not under prefabs/.
  EXPECT_EQ(t.Files.at(prefabPath), "prefab version=1 {\n}\n");
  // The hidden file .notes is kept while .git is absent. The metadata of old.vns was not among the
  // inputs, so the export made it.
  EXPECT_EQ(keysOf(t), (std::vector<std::string>{".notes", "levels/start.vnscene", "levels/start.vnscene.meta",
                                                 "project.vorn", "scripts/trydemo/old.vns", "scripts/trydemo/old.vns.meta", prefabPath,
                                                 prefabPath + ".meta"}));
  EXPECT_EQ(t.AssetRefs, std::vector<std::string>{sceneID}) << "the scene and the project's main scene";
}

// A tree that answers like a folder on disk: links and pipes among its files.
class statTree final : public vfs::Tree, public docs::SourceStatTree {
 public:
  // The odd map overrides what StatSource reports for a path; reading files and folders still goes
  // to the inner tree unchanged.
  statTree(std::shared_ptr<const vfs::Tree> inner, std::map<std::string, docs::SourceStat> odd)
      : inner_(std::move(inner)), odd_(std::move(odd)) {}
  errs::Result<vfs::Bytes> ReadFile(std::string_view p) const override { return inner_->ReadFile(p); }
  errs::Result<std::vector<vfs::DirEntry>> ReadDir(std::string_view p) const override { return inner_->ReadDir(p); }
  errs::Result<docs::SourceStat> StatSource(std::string_view p) const override {
    if (auto it = odd_.find(std::string(p)); it != odd_.end()) return it->second;
    // A path that can be read as a file is regular and has its true size. Anything else is
    // reported as a folder, a missing path included.
    auto b = inner_->ReadFile(p);
    return docs::SourceStat{b ? docs::SourceFileType::Regular : docs::SourceFileType::Folder,
                            b ? int64_t(b->size()) : 0};
  }

 private:
  // Shared ownership keeps the inner tree alive after the test replaces the source's FS with this
  // wrapper.
  std::shared_ptr<const vfs::Tree> inner_;
  std::map<std::string, docs::SourceStat> odd_;
};

// Calls exportTrySource directly to compare the whole error text, then goes once through Export to
// see how the same failure is recorded there.
TEST(DocsTrySource, ExportFailuresNameTheirCause) {
  const std::string sceneID = "11111111111111111111111111111111";
  const std::string project = "scenes/a.assets/project.vorn";
  // An empty script stands for an entry without a try script; odd lists the paths whose reported
  // type or size is to differ from the real one.
  struct Case {
    const char* name;
    PageFiles files;
    std::map<std::string, docs::SourceStat> odd;
    std::string script;
    std::string want;
  };
  // The "said to be huge" file holds three bytes but reports 16777217, one more than 16 MiB, so
  // its refusal comes from the reported size before any reading. The "two scripts" case needs a
  // script on the entry as well, since the conflict lies in not knowing which of the two files it
  // should replace.
  const std::vector<Case> cases{
      {"not a project", {{project, "scene {\n}\n"}}, {}, "", "invalid source project.vorn"},
      {"broken project", {{project, "project {"}}, {}, "", "invalid source project.vorn"},
      {"native", {{project, "project {\n  mainScene=asset(\"" + sceneID + "\")\n  native=true\n}\n"}}, {}, "",
       "try example cannot include native project code"},
      {"no main scene", {{project, "project {\n}\n"}}, {}, "", "source project has no mainScene"},
      {"main scene without meta",
       {{project, "project {\n  mainScene=asset(\"" + sceneID + "\")\n}\n"}, {"scenes/a.assets/x.vnscene", "scene {\n}\n"}},
       {},
       "",
       "source project mainScene has no source/meta pair"},
      {"two scripts",
       {{"scenes/a.assets/scripts/trydemo/a.vns", "package trydemo\n"},
        {"scenes/a.assets/scripts/trydemo/b.vns", "package trydemo\n"}},
       {},
       std::string(kScript),
       "try script differs from a multiple-script source project; synchronize the source"},
      {"script without package", {}, {}, "script X {\n}\n", "invalid example script package: main.vns"},
      {"link", {{"scenes/a.assets/x.png", "png"}}, {{"scenes/a.assets/x.png", {docs::SourceFileType::Link, 3}}}, "",
       "source symlink rejected: scenes/a.assets/x.png"},
      {"pipe", {{"scenes/a.assets/x.png", "png"}}, {{"scenes/a.assets/x.png", {docs::SourceFileType::Other, 0}}}, "",
       "not a bounded regular source file: scenes/a.assets/x.png"},
      {"said to be huge",
       {{"scenes/a.assets/x.png", "png"}},
       {{"scenes/a.assets/x.png", {docs::SourceFileType::Regular, 16 * 1024 * 1024 + 1}}},
       "",
       "not a bounded regular source file: scenes/a.assets/x.png"},
      {"unsourced reference",
       {{"scenes/a.assets/n.vndata", "data {\n  icon=asset(\"22222222222222222222222222222222\")\n}\n"}},
       {},
       "",
       "referenced AssetID has no source in the example: 22222222222222222222222222222222"},
  };
  for (const auto& c : cases) {
    auto src = docs::testing::MemorySource("game", c.files);
    // The inner tree is handed over before the assignment replaces it, so reads still reach the
    // case's files.
    src.FS = std::make_shared<statTree>(src.FS, c.odd);
    // The entry is filled by hand, so each case sets scene and script without a page to parse.
    docs::Entry e;
    e.ID = "a";
    e.Try = std::string(kScene);
    e.TryScript = c.script;
    // This registry does not know the case's files; exportTrySource gets them from src.
    const auto reg = pageWithTry("game", "scenes/a.vnscene", {});
    auto r = reg.exportTrySource(src, "scenes/a.vnscene", e);
    // An unexpected success must stop here, because the next line reads the error.
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().Text(), c.want) << c.name;
  }
  // Through the export: a problem on the entry, and no project.
  const auto ex = pageWithTry("game", "scenes/a.vnscene", {{project, "project {\n}\n"}}).Export("t");
  // The entry itself survives the failure, and the problem carries the same cause behind the
  // prefix "Try source project: ".
  EXPECT_FALSE(exported(ex, "a").TrySource);
  EXPECT_TRUE(docs::testing::HasProblem(ex.Problems, "a", "Try source project: source project has no mainScene"));
}

// Two limits are told apart by their messages: one for the walk over the assets folder, one for
// the finished set with its generated files.
TEST(DocsTrySource, TheAssetsFolderBudgetHoldsAtItsLimits) {
  const auto reg = pageWithTry("game", "scenes/a.vnscene", {});
  docs::Entry e;
  e.ID = "a";
  e.Try = std::string(kScene);
  // Takes file sizes in bytes and exports a source made of just those files, with no try script,
  // so exactly two files are generated.
  auto run = [&](std::vector<size_t> sizes) {
    PageFiles files;
    // Starting the numbers at 1000 keeps them four digits long, so the order by name equals the
    // order in sizes.
    for (size_t i = 0; i < sizes.size(); ++i)
      files.push_back({"scenes/a.assets/f" + std::to_string(1000 + i) + ".bin", std::string(sizes[i], 'x')});
    return reg.exportTrySource(docs::testing::MemorySource("game", files), "scenes/a.vnscene", e);
  };
  // The walk takes 512 files; the generated scene then makes the whole set too large.
  auto five12 = run(std::vector<size_t>(512, 1));
  ASSERT_FALSE(five12);
  EXPECT_EQ(five12.error().Text(), "try source exceeds resource budget");
  // One file more and the walk itself refuses, before anything is generated.
  EXPECT_EQ(run(std::vector<size_t>(513, 1)).error().Text(), "try source project exceeds file/byte budget");
  // 510 plus 2 is 512, which shows that the limit is inclusive.
  EXPECT_TRUE(run(std::vector<size_t>(510, 1))) << "510 files and the generated scene with its meta";
  constexpr size_t MiB = 1024 * 1024;
  // Four times 16 MiB is exactly 64 MiB, so the walk passes and the few bytes of the scene exceed
  // the total.
  auto limit = run({16 * MiB, 16 * MiB, 16 * MiB, 16 * MiB});
  ASSERT_FALSE(limit);
  EXPECT_EQ(limit.error().Text(), "try source exceeds resource budget") << "the walk took exactly 64 MiB";
  // The fifth file adds one byte to 64 MiB, which the walk already refuses.
  EXPECT_EQ(run({16 * MiB, 16 * MiB, 16 * MiB, 16 * MiB, 1}).error().Text(),
            "try source project exceeds file/byte budget");
  // A single file over 16 MiB fails by name and not by the total; index 0 is f1000.bin.
  EXPECT_EQ(run({16 * MiB + 1}).error().Text(), "source file exceeds limit: scenes/a.assets/f1000.bin");
  EXPECT_TRUE(run({16 * MiB})) << "a file of exactly 16 MiB";
}

// Runs checkTrySource on hand-made projects: it either fills in references and modules or fails
// and leaves both empty.
TEST(DocsTrySource, TheCheckRulesOfAProject) {
  docs::Sources src;
  // physics requires core, so using physics must list both; audio is never used by a case and must
  // not appear.
  src.Modules = {modInfo("engine"), modInfo("core"), modInfo("physics", {"core"}), modInfo("audio")};
  // Documents one component type and one package of physics, which lets a component name or an
  // import lead to that module.
  src.Docs.push_back(docs::testing::MemorySource(
      "physics", {{"b.md", Page("id: physics.Body2D", "# Body\n\nA body.")},
                  {"s.md", Page("id: vorn/physics", "# Physics\n\nThe package.")}}));
  const auto reg = docs::Assemble(src);
  const std::string scene = "33333333333333333333333333333333";
  const std::string other = "44444444444444444444444444444444";
  // No file in the cases declares this identifier, yet a reference to it passes and is listed.
  const std::string builtin = "b1900000000000000000000000000007";
  using Files = std::map<std::string, std::string>;
  // Starts from the smallest project that passes. An extra file with the same path replaces the
  // base one, as in the component case, which swaps the scene and keeps its metadata.
  auto base = [&](Files extra) {
    Files f{{"scenes/main.vnscene", "scene version=1 {\n}\n"}, {"scenes/main.vnscene.meta", metaOf(scene)}};
    for (auto& [k, v] : extra) f[k] = v;
    return f;
  };
  // refs and modules are compared just for the cases expected to pass.
  struct Case {
    const char* name;
    Files files;
    std::string want;  // empty: passes
    std::vector<std::string> refs = {}, modules = {};
  };
  // For a script lying directly in scripts, the package is compared with the last part of the
  // project's module: "tools/game/" accepts package game, "tools/shop" does not, and without a
  // project it passes. An unknown component such as nobody.Thing adds no module and is no error.
  // An all-zero reference is left out of the list.
  const std::vector<Case> cases{
      {"bare", base({}), "", {scene}, {"engine"}},
      {"unreferenced source without meta, notes", base({{"x.png", "png"}, {"notes.txt", "hi"}}), "", {scene}, {"engine"}},
      {"script in scripts, no project", base({{"scripts/main.vns", "package game\n"}}), "", {scene}, {"engine"}},
      {"script in scripts, project module tools/game",
       base({{"scripts/main.vns", "package game\n"}, {"project.vorn", "project {\n  module=\"tools/game/\"\n}\n"}}),
       "",
       {scene},
       {"engine"}},
      {"script in scripts, project module other",
       base({{"scripts/main.vns", "package game\n"}, {"project.vorn", "project {\n  module=\"tools/shop\"\n}\n"}}),
       "script package game does not match its project directory: scripts/main.vns"},
      {"script in its package folder", base({{"scripts/physics/main.vns", "package physics\n"}}), "", {scene}, {"engine"}},
      {"script in another package's folder", base({{"scripts/physics/main.vns", "package audio\n"}}),
       "script package audio does not match its project directory: scripts/physics/main.vns"},
      {"script outside scripts", base({{"src/main.vns", "package src\n"}}),
       "script package src does not match its project directory: src/main.vns"},
      {"broken script", base({{"scripts/game/x.vns", "package\n"}}), "invalid example script package: scripts/game/x.vns"},
      {"script importing a documented package",
       base({{"scripts/game/x.vns", "package game\n\nimport \"vorn/physics\"\n"}}),
       "",
       {scene},
       {"core", "engine", "physics"}},
      {"component of a documented type",
       base({{"scenes/main.vnscene",
              "scene version=1 {\n  node \"e1b00000000000000000000000000001\" {\n    component \"physics.Body2D\" {\n    }\n"
              "    component \"nobody.Thing\" {\n    }\n  }\n}\n"}}),
       "",
       {scene},
       {"core", "engine", "physics"}},
      {"meta without its source", base({{"x.png.meta", metaOf(other, "image")}}), "metadata has no source: x.png.meta"},
      {"sub-asset repeating another meta's identifier",
       base({{"a.png", "png"}, {"a.png.meta", metaOf(other, "image", {scene})}}),
       "duplicate source AssetID " + scene + " in a.png.meta and scenes/main.vnscene.meta"},
      {"references: declared, built in, zero",
       base({{"a.png", "png"},
             {"a.png.meta", metaOf(other, "image")},
             {"n.vndata", "data {\n  list=[asset(\"" + other + "\"), {icon=asset(\"" + builtin +
                              "\")}]\n  none=asset(\"00000000000000000000000000000000\")\n}\n"}}),
       "",
       {scene, other, builtin},
       {"engine"}},
      {"a reference in upper case",
       base({{"a.png", "png"}, {"a.png.meta", metaOf(other, "image")}, {"n.vndata", "data {\n  icon=asset(\"4444444444444444444444444444444A\")\n}\n"}}),
       "referenced AssetID has no source in the example: 4444444444444444444444444444444A"},
      {"broken document", base({{"n.vnmat", "material {"}}), "n.vnmat"},
      {"entry scene without meta", Files{{"scenes/main.vnscene", "scene {\n}\n"}}, "entry scene metadata: "},
  };
  for (const auto& c : cases) {
    // Works on a fresh copy, because the check writes its results into the project it is given.
    docs::TrySource t{.EntryScene = "scenes/main.vnscene", .Files = c.files, .Modules = {}, .AssetRefs = {}};
    auto ok = reg.checkTrySource(t);
    if (c.want.empty()) {
      ASSERT_TRUE(ok) << c.name << ": " << ok.error().Text();
      EXPECT_EQ(t.AssetRefs, c.refs) << c.name;
      EXPECT_EQ(t.Modules, c.modules) << c.name;
      continue;
    }
    ASSERT_FALSE(ok) << c.name;
    // A search and not an equality, as some expectations are just the stable start of a longer
    // message.
    EXPECT_NE(ok.error().Text().find(c.want), std::string::npos) << c.name << ": " << ok.error().Text();
    // A failed check must not leave half of its results behind.
    EXPECT_TRUE(t.AssetRefs.empty() && t.Modules.empty()) << c.name;
  }
  // Without an "engine" module the list has none.
  docs::TrySource t{.EntryScene = "scenes/main.vnscene", .Files = base({}), .Modules = {}, .AssetRefs = {}};
  ASSERT_TRUE(docs::testing::PagesOnly({}).checkTrySource(t));
  // The check still succeeds: a missing engine module shortens the list and is not an error.
  EXPECT_TRUE(t.Modules.empty());
}

}  // namespace engine_docs_trysource_test
