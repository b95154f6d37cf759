/*
 * Runs the importer's two steps against a fake workspace. The helper sends one text through Import
 * and wraps the result as a group member; Finalize then turns the members into pages, per-script
 * results and published problems. The fake keeps the files it was last synced with and builds from
 * those alone, so a test picks the broken packages through its source texts. Problems and their
 * revision stay in the importer between calls, which is why the last test finalizes twice on one
 * importer.
 */
#include "vorn/asset/importers/script/script.hpp"

#include <gtest/gtest.h>

#include "vorn/script/bytecode/file.hpp"
#include "vorn/script/source/source.hpp"

namespace vorn::asset::importers::script {
namespace {

namespace wsi = vorn::asset::importers::script;
namespace pl = vorn::asset::pipeline;
namespace sdiag = vorn::script::diag;
using core::ids::AssetID;

// A workspace whose packages are the folders under scripts/ and whose build reports what
// the test set up.
class scriptWorkspace final : public wsi::Workspace, public Sources {
 public:
  // The prefix is eight bytes long, so the last slash must lie beyond index 8 for a folder name to
  // fit. In scripts/ui/b.vns it is at 10 and the package is "ui"; in scripts/a.vns it is at 7, so
  // there is no package. Deeper folders keep their slashes, as in "a/b".
  std::pair<std::string, bool> PackageOf(std::string_view path) const override {
    size_t slash = path.rfind('/');
    if (!path.starts_with("scripts/") || slash <= 8) return {"", false};
    return {std::string(path.substr(8, slash - 8)), true};
  }
  void Sync(const std::map<std::string, pl::Bytes>& f) override { files = f; }
  // Ignores the tests flag. A file whose text contains "broken" gives one error diagnostic and no
  // module; other files of a package give an empty module named after it.
  wsi::BuildResult BuildWith(bool) override {
    ++builds;
    wsi::BuildResult r;
    auto gen = std::make_shared<wsi::Generation>();
    auto sm = std::make_shared<::vorn::script::source::Manager>();
    // All files, test files too, are added before the second loop, because that loop looks up the
    // source id of a broken file.
    for (const auto& [path, bytes] : files) sm->Add(path, std::string(bytes.begin(), bytes.end()));
    gen->Sources = sm;
    for (const auto& [path, bytes] : files) {
      auto pkg = PackageOf(path);
      // This skip is why "broken too" in a_test.vns adds no second diagnostic.
      if (!pkg.second || path.ends_with("_test.vns")) continue;
      std::string text(bytes.begin(), bytes.end());
      if (text.find("broken") != std::string::npos) {
        auto id = sm->Lookup(path).first;
        uint32_t at = uint32_t(text.find("broken"));
        r.Diagnostics.push_back(sdiag::Diagnostic{.Code = "VNS2030", .Severity = sdiag::Severity::Error,
                                                  .Message = "type mismatch", .Primary = {id, at, at + 6}, .Notes = {}});
        continue;
      }
      auto m = std::make_shared<::vorn::script::bytecode::Module>();
      m->Package = pkg.first;
      gen->Modules[pkg.first] = m;
      // The hash comes from the text's length cut to a byte: "fine" gives 4, and so would any
      // other text of four bytes.
      gen->Hashes[pkg.first] = ::vorn::script::bytecode::Hash{uint8_t(text.size())};
    }
    r.Gen = gen;
    return r;
  }
  std::shared_ptr<const wsi::Generation> Committed() const override { return nullptr; }
  wsi::Analysis Snapshot() override { return {}; }
  void SetBindings(const ::vorn::script::abi::Table*) override {}
  void SetDocs(std::shared_ptr<const ::vorn::script::bind::manifest::Manifest>) override {}

  std::map<std::string, pl::Bytes> files;
  int builds = 0;
};

// Ids must differ within a test, since results are looked up by them. A failed import is noted as
// a test failure and leaves a null Result instead of stopping the test.
pl::GroupMember member(Importer& imp, uint64_t id, const std::string& path, const std::string& text) {
  pl::ImportContext ctx;
  ctx.ID = AssetID{0, id};
  ctx.Path = path;
  ctx.Source.assign(text.begin(), text.end());
  auto r = imp.Import(ctx);
  EXPECT_TRUE(r) << path;
  return pl::GroupMember{.ID = ctx.ID, .Name = path, .Path = path, .Settings = {}, .Result = r ? *r : nullptr};
}

TEST(ScriptImporter, ScriptsOutsideTheirFolderFail) {
  Importer imp(nullptr);
  pl::ImportContext ctx;
  ctx.Path = "assets/x.vns";
  ctx.Source = {'x'};
  auto r = imp.Import(ctx);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Text(),
            "asset.import_failed: scripts belong under scripts/, so assets/x.vns is not compiled; move it there "
            "path=assets/x.vns");
}

TEST(ScriptImporter, WithoutAWorkspaceEveryScriptImportsEmpty) {
  Importer imp(nullptr);
  auto m = member(imp, 1, "scripts/game/a.vns", "fn a() {}");
  EXPECT_EQ(m.Result->Group, "scripts");
  EXPECT_EQ(imp.Module(), "game");
  auto out = imp.Finalize(pl::GroupContext{}, {m});
  ASSERT_TRUE(out);
  EXPECT_TRUE(out->Page.empty());
  ASSERT_EQ(out->Results.size(), 1u);
  EXPECT_EQ(out->Results[m.ID]->Kind, "script");
  auto [list, rev] = imp.Problems();
  EXPECT_TRUE(list->empty());
  // Finalizing publishes even an empty list, so the revision goes from 0 to 1.
  EXPECT_EQ(rev, 1u);
}

TEST(ScriptImporter, BrokenPackagesFailTheirScriptsAndKeepTheLastGoodBuild) {
  auto ws = std::make_shared<scriptWorkspace>();
  Importer imp(ws, "mygame");
  std::vector<pl::GroupMember> members = {
      member(imp, 1, "scripts/game/a.vns", "x := broken"),
      member(imp, 2, "scripts/game/a_test.vns", "broken too"),
      member(imp, 3, "scripts/ui/b.vns", "fine"),
  };
  core::log::ChannelLogger log;
  pl::GroupContext ctx{.Group = "scripts", .PageID = {}, .Log = &log,
                       .Previous = [](std::string_view name) -> std::pair<pl::Bytes, bool> {
                         // Only "game" has an earlier page. The three bytes are no real module;
                         // they just have to come back unchanged.
                         if (name == "game") return {pl::Bytes{1, 2, 3}, true};
                         return {{}, false};
                       }};
  auto out = imp.Finalize(ctx, members);
  ASSERT_TRUE(out);
  // The test file is synced as well, although it yields no module.
  EXPECT_EQ(ws->files.size(), 3u);
  ASSERT_TRUE(out->Results[members[0].ID]->Error);
  EXPECT_EQ(out->Results[members[0].ID]->Error.Text(), "package game has 1 error(s)");
  EXPECT_FALSE(out->Results[members[1].ID]->Error);  // test files never fail
  EXPECT_FALSE(out->Results[members[2].ID]->Error);
  ASSERT_EQ(out->Page.size(), 2u);
  EXPECT_EQ(out->Page[0].Name, "game");
  EXPECT_EQ(out->Page[0].Data, (pl::Bytes{1, 2, 3}));  // the last good build
  EXPECT_EQ(out->Page[1].Name, "ui");
  // This page was encoded from the fresh build, so it has to decode, unlike the bytes carried over
  // for "game".
  EXPECT_TRUE(::vorn::script::bytecode::Decode(out->Page[1].Data));

  auto [list, rev] = imp.Problems();
  ASSERT_EQ(list->size(), 1u);
  const Problem& p = (*list)[0];
  EXPECT_EQ(p.Package, "game");
  EXPECT_EQ(p.Path, "scripts/game/a.vns");
  EXPECT_EQ(std::make_pair(p.Line, p.Col), std::make_pair(int64_t(1), int64_t(6)));
  EXPECT_TRUE(p.Error);
  EXPECT_FALSE(imp.Report().empty());
  EXPECT_FALSE(imp.Report().ends_with("\n"));

  // Fixed: every script imports and the report is empty; the revision rises each time.
  members[0] = member(imp, 1, "scripts/game/a.vns", "x := 1");
  // The same importer and context are used again, so this list replaces the one published before.
  auto fixed = imp.Finalize(ctx, members);
  ASSERT_TRUE(fixed);
  for (const auto& [id, r] : fixed->Results) EXPECT_FALSE(r->Error);
  EXPECT_EQ(imp.Report(), "");
  // Here rev is still the number read after the first run; one more Finalize raises it by exactly
  // one.
  EXPECT_EQ(imp.Problems().second, rev + 1);
}

}  // namespace
}  // namespace vorn::asset::importers::script
