#include "vorn/editor/core/refs/refs.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "vorn/editor/core/history/commands/commands.hpp"
#include "vorn/editor/core/prefabs/fixture_test.hpp"
#include "vorn/project/refactor/edits.hpp"
#include "vorn/scene/scene.hpp"
#include "vorn/schema/registry.hpp"

namespace refsvc_test {

using namespace authoring_fixture;
namespace cmds = vorn::editor::core::history::commands;
namespace schema = vorn::schema;
namespace refs = vorn::editor::core::refs;
namespace prefs = vorn::project::refs;
using ids::AssetID;
using ids::NodeID;

NodeID N(char c) { return *ids::ParseNodeID(std::string(32, c)); }

std::string tok(const AssetID& id) { return "asset(\"" + id.String() + "\")"; }

// A scene of one node whose sprite shows the texture (none for the zero id), with an
// order to tell scenes apart.
std::string sceneWith(const AssetID& tex, int order = 0, char node = '1') {
  std::string comp = "order=" + std::to_string(order);
  if (!tex.IsZero()) comp += " texture=" + tok(tex);
  return "scene version=1 {\n  node \"" + std::string(32, node) + "\" name=\"Hero\" {\n    component \"stage.Sprite\" { " +
         comp + " }\n  }\n}\n";
}

class Refs : public Project {
 protected:
  Refs() { importDeps = true; }
  void SetUp() override {
    Project::SetUp();
    put("assets/a.png", "A");
    put("assets/b.png", "B");
    put("assets/c.png", "C");
    A = idOf("assets/a.png");
    B = idOf("assets/b.png");
    C = idOf("assets/c.png");
    std::tm fixed{};
    fixed.tm_year = 2026 - 1900;
    fixed.tm_mon = 11;
    fixed.tm_mday = 28;
    fixed.tm_hour = 10;
    fixed.tm_min = 15;
    refsvc = std::make_unique<refs::Service>(ed, svc.get(), [fixed] { return fixed; });
  }

  const schema::TypeDescriptor& sprite(document::SceneDocument* d) {
    return *d->Scene()->Registry()->ByNativeType<stage::Sprite>();
  }
  schema::Value prop(document::SceneDocument* d, NodeID n, std::string_view field) {
    const auto& t = sprite(d);
    auto v = d->Props->Get(n, t.ID, t.Field(field)->ID);
    EXPECT_TRUE(v) << (v ? "" : v.error().Text());
    return v ? *v : schema::Value{};
  }
  AssetID texture(document::SceneDocument* d, NodeID n = N('1')) { return prop(d, n, "texture").Asset; }
  void set(document::SceneDocument* d, NodeID n, std::string_view field, const schema::Value& v) {
    const auto& t = sprite(d);
    auto ok = d->History.Exec(cmds::SetField(*d->Scene(), n, t, *t.Field(field), "Set", v));
    ASSERT_TRUE(ok) << ok.error().Text();
  }
  std::vector<std::string> paths(const std::vector<prefs::Ref>& rs) {
    std::vector<std::string> out;
    for (const auto& r : rs) out.push_back(r.Project ? "<project>" : r.Path + ":" + r.Kind);
    return out;
  }

  AssetID A, B, C;
  std::unique_ptr<refs::Service> refsvc;
};

// The issue's replacement: an open scene with unsaved changes and two closed ones. The
// open one changes through its history and one undo restores it; the closed ones are
// rewritten with their previous text under the backup folder and reimported.
TEST_F(Refs, ReplaceRewritesOpenDocumentsInHistoryAndClosedFilesWithBackups) {
  put("scenes/open.vnscene", sceneWith(A, 1));
  put("scenes/two.vnscene", sceneWith(A, 2));
  put("scenes/three.vnscene", sceneWith(A, 3));
  put("scenes/other.vnscene", sceneWith(C, 4));
  auto* d = open("scenes/open.vnscene");
  ASSERT_NE(d, nullptr);
  set(d, N('1'), "order", schema::Value{.Kind = schema::Kind::Int32, .I = 9});
  ASSERT_TRUE(d->Dirty());
  const int before = d->History.Cursor();

  auto [job, err] = refsvc->Replace(A, B);
  ASSERT_FALSE(err) << err.Text();
  ASSERT_TRUE(job);
  EXPECT_EQ(job->Docs, std::vector<std::string>{"scenes/open.vnscene"});
  EXPECT_EQ(job->Files, (std::vector<std::string>{"scenes/three.vnscene", "scenes/two.vnscene"}));
  EXPECT_EQ(job->Changed(), job->Files);
  EXPECT_EQ(job->Backup, ".vorn/recovery/refs-20261228-101500");

  EXPECT_EQ(texture(d), B);
  EXPECT_EQ(d->History.Cursor(), before + 1);
  EXPECT_EQ(d->History.Top().first, "Replace References");
  EXPECT_EQ(get("scenes/open.vnscene"), sceneWith(A, 1)) << "the open document is not saved";
  ASSERT_TRUE(d->History.Undo());
  EXPECT_EQ(texture(d), A);
  EXPECT_EQ(prop(d, N('1'), "order").I, 9) << "the unsaved change stays";

  for (const auto& [rel, order] : {std::pair{"scenes/two.vnscene", 2}, std::pair{"scenes/three.vnscene", 3}}) {
    EXPECT_EQ(get(rel), sceneWith(B, order)) << rel;
    EXPECT_EQ(get(job->Backup + "/" + rel), sceneWith(A, order)) << rel;
  }
  EXPECT_EQ(get("scenes/other.vnscene"), sceneWith(C, 4));
  EXPECT_FALSE(has(job->Backup + "/scenes/other.vnscene"));
  // The reimport taught the index: the closed scenes now depend on B, not on A.
  EXPECT_EQ(paths(refsvc->Referrers(A)), std::vector<std::string>{"scenes/open.vnscene:scene"});
  EXPECT_EQ(paths(refsvc->Referrers(B)),
            (std::vector<std::string>{"scenes/three.vnscene:scene", "scenes/two.vnscene:scene"}));
}

TEST_F(Refs, ReferrersAndFindMergeOpenDocumentsWithTheFiles) {
  put("scenes/clean.vnscene", sceneWith(A, 1));
  put("scenes/dirty.vnscene", sceneWith(C, 2));
  put("prefabs/thing.vnprefab", "prefab version=1 {\n  node \"" + std::string(32, '7') +
                                    "\" name=\"Thing\" {\n    component \"stage.Sprite\" { order=1 }\n  }\n}\n");
  put("scenes/main.vnscene", sceneWith(C, 3));
  proj.MainScene = A;  // the project file refers to A too
  auto* clean = open("scenes/clean.vnscene");
  auto* dirty = open("scenes/dirty.vnscene");
  auto* pf = open("prefabs/thing.vnprefab");
  ASSERT_TRUE(clean && dirty && pf);
  // Only memory refers to A in these two: their files do not.
  set(dirty, N('1'), "texture", schema::Asset(A));
  set(pf, N('7'), "texture", schema::Asset(A));

  EXPECT_EQ(paths(refsvc->Referrers(A)),
            (std::vector<std::string>{"<project>", "prefabs/thing.vnprefab:prefab", "scenes/clean.vnscene:scene",
                                      "scenes/dirty.vnscene:scene"}));
  auto hits = refsvc->Find(A);
  ASSERT_EQ(hits.size(), 4u);
  EXPECT_FALSE(hits[0].Open);
  ASSERT_EQ(hits[0].Places.size(), 1u);
  EXPECT_EQ(hits[0].Places[0].Field, "mainScene");
  for (size_t i = 1; i < 4; ++i) {
    EXPECT_TRUE(hits[i].Open) << hits[i].Ref.Path;
    EXPECT_FALSE(hits[i].Err) << hits[i].Ref.Path;
    ASSERT_EQ(hits[i].Places.size(), 1u) << hits[i].Ref.Path;
    EXPECT_EQ(hits[i].Places[0].Owner, "stage.Sprite");
    EXPECT_EQ(hits[i].Places[0].Field, "texture");
  }
  EXPECT_EQ(hits[1].Places[0].Path, "Thing");
  EXPECT_EQ(hits[1].Ref.Asset, idOf("prefabs/thing.vnprefab"));

  // Once the open clean scene drops A in memory, its places come from memory: none.
  set(clean, N('1'), "texture", schema::Asset(C));
  hits = refsvc->Find(A);
  ASSERT_EQ(hits.size(), 4u);
  EXPECT_EQ(hits[2].Ref.Path, "scenes/clean.vnscene");
  EXPECT_TRUE(hits[2].Open);
  EXPECT_TRUE(hits[2].Places.empty());
}

// References inside lists and records are found and rewritten; siblings stay and the
// value given is never modified.
TEST(RefsWalkers, RewriteCopiesListsAndRecordsAtTheFirstChange) {
  const AssetID a = *ids::ParseAssetID(std::string(32, 'a')), b = *ids::ParseAssetID(std::string(32, 'b')),
                c = *ids::ParseAssetID(std::string(32, 'c'));
  auto list = [](std::vector<schema::Value> vs) {
    return schema::Value{.Kind = schema::Kind::List, .List = std::make_shared<const std::vector<schema::Value>>(std::move(vs))};
  };
  auto record = [](std::vector<schema::Value> vs) {
    return schema::Value{.Kind = schema::Kind::Struct,
                         .Obj = std::make_shared<const schema::Object>(schema::Object{7, std::move(vs)})};
  };
  const schema::Value nested = list({schema::Asset(c), record({schema::Value{.Kind = schema::Kind::Int32, .I = 4},
                                                               list({schema::Asset(a), schema::Asset(c)})})});
  const auto isA = [&](const schema::Value& v) { return v.Kind == schema::Kind::AssetRef && v.Asset == a; };
  EXPECT_TRUE(refs::leafAny(isA, nested));
  EXPECT_FALSE(refs::leafAny(isA, record({})));
  EXPECT_FALSE(refs::leafAny(isA, schema::Value{.Kind = schema::Kind::Struct}));

  auto [out, changed] = refs::rewrite(refs::swapAsset(a, b), nested);
  ASSERT_TRUE(changed);
  EXPECT_EQ(out.Items()[0].Asset, c);
  EXPECT_EQ(out.Items()[0].List, nullptr);
  const schema::Object& rec = *out.Items()[1].Obj;
  EXPECT_EQ(rec.Type, 7u);
  EXPECT_EQ(rec.Fields[0].I, 4);
  EXPECT_EQ(rec.Fields[1].Items()[0].Asset, b);
  EXPECT_EQ(rec.Fields[1].Items()[1].Asset, c);
  // The value given still names a.
  EXPECT_EQ(nested.Items()[1].Obj->Fields[1].Items()[0].Asset, a);

  auto [same, moved] = refs::rewrite(refs::swapAsset(b, c), nested);
  EXPECT_FALSE(moved);
  EXPECT_EQ(same.List, nested.List) << "an unchanged list is not copied";
  // Clearing gives an empty reference.
  auto [cleared, _] = refs::rewrite(refs::swapAsset(a, AssetID{}), schema::Asset(a));
  EXPECT_EQ(cleared.Kind, schema::Kind::AssetRef);
  EXPECT_TRUE(cleared.Asset.IsZero());
}

TEST_F(Refs, ReplacingByTheZeroIDClearsOpenDocumentsAndKeepsTheStartupScene) {
  put("scenes/s.vnscene", sceneWith(A));
  put("scenes/t.vnscene", sceneWith(A, 1));
  proj.MainScene = idOf("scenes/s.vnscene");
  ASSERT_TRUE(proj.Save());
  auto* d = open("scenes/s.vnscene");
  ASSERT_NE(d, nullptr);
  auto [job, err] = refsvc->Replace(A, AssetID{});
  ASSERT_FALSE(err) << err.Text();
  EXPECT_TRUE(texture(d).IsZero());
  EXPECT_EQ(get("scenes/t.vnscene"), sceneWith(A, 1).replace(sceneWith(A, 1).find(tok(A)), tok(A).size(),
                                                               tok(AssetID{})));
  EXPECT_EQ(proj.MainScene, idOf("scenes/s.vnscene"));
}

// Replacing only open documents writes nothing: no file, no backup folder, no reimport.
TEST_F(Refs, ReplaceWithOnlyOpenDocumentsWritesNoFile) {
  put("scenes/s.vnscene", sceneWith(A));
  auto* d = open("scenes/s.vnscene");
  ASSERT_NE(d, nullptr);
  const int swaps = loader->swaps;
  auto [job, err] = refsvc->Replace(A, B);
  ASSERT_FALSE(err) << err.Text();
  EXPECT_TRUE(job->Files.empty());
  EXPECT_TRUE(job->Changed().empty());
  EXPECT_FALSE(has(".vorn/recovery"));
  EXPECT_EQ(loader->swaps, swaps);
  EXPECT_EQ(texture(d), B);
  EXPECT_EQ(get("scenes/s.vnscene"), sceneWith(A));
}

// The refusals of Begin, each before anything changed.
TEST_F(Refs, BeginRefusesWhatCannotBeReplaced) {
  put("scenes/s.vnscene", sceneWith(A));
  struct Case {
    const char* name;
    AssetID from, to;
    std::string msg;
  } cases[] = {
      {"itself", A, A, "an asset cannot replace itself"},
      {"not imported", A, *ids::ParseAssetID(std::string(32, 'f')), "the replacement is not an imported asset"},
      {"another kind", A, idOf("scenes/s.vnscene"), "the replacement is a scene, the references expect a texture"},
  };
  for (const Case& c : cases) {
    auto job = refsvc->Begin(c.from, c.to);
    ASSERT_FALSE(job) << c.name;
    EXPECT_EQ(edit_fixture::MsgOf(job.error()), c.msg) << c.name;
  }
  EXPECT_EQ(get("scenes/s.vnscene"), sceneWith(A));
  ed.Sources = nullptr;
  auto none = refsvc->Begin(A, B);
  ASSERT_FALSE(none);
  EXPECT_EQ(edit_fixture::MsgOf(none.error()), "the asset pipeline is not available");
  EXPECT_TRUE(refsvc->MissingNodes().empty());
  EXPECT_TRUE(refsvc->MissingAssets().empty());
}

// The startup scene follows a replacement only once all of it went through: a Play copy
// among the referrers, or a reimport that fails, leaves project.vorn as it was.
TEST_F(Refs, TheStartupSceneSwitchesOnlyAfterTheWholeReplacement) {
  put("scenes/old.vnscene", sceneWith(C, 1));
  put("scenes/new.vnscene", sceneWith(C, 2));
  const AssetID oldScene = idOf("scenes/old.vnscene"), newScene = idOf("scenes/new.vnscene");
  // Scenes that refer to the old scene as an asset: one open, one closed.
  put("scenes/a.vnscene", sceneWith(oldScene, 3));
  put("scenes/z.vnscene", sceneWith(oldScene, 4));
  proj.MainScene = oldScene;
  ASSERT_TRUE(proj.Save());
  const std::string projectFile = get("project.vorn");

  // The open referrer runs in Play: refused, after the ones sorting before it.
  auto* a = open("scenes/a.vnscene");
  auto* z = open("scenes/z.vnscene");
  ASSERT_TRUE(a && z);
  docs->SetPlay(z->PlayCopy(nullptr), nullptr);
  auto refused = refsvc->Begin(oldScene, newScene);
  ASSERT_FALSE(refused);
  EXPECT_EQ(edit_fixture::MsgOf(refused.error()), "stop Play before replacing references");
  EXPECT_EQ(texture(a), newScene) << "the documents before it stay rewritten";
  EXPECT_EQ(proj.MainScene, oldScene);
  EXPECT_EQ(get("project.vorn"), projectFile);
  (void)docs->ClearPlay();
  ASSERT_TRUE(a->History.Undo());
  ASSERT_TRUE(docs->Close(z->ID, true));

  // The closed referrer fails to import after its rewrite: the project stays.
  auto job = refsvc->Begin(oldScene, newScene);
  ASSERT_TRUE(job) << job.error().Text();
  EXPECT_TRUE(job->Project);
  EXPECT_EQ(proj.MainScene, oldScene) << "Begin does not switch it";
  tmp.put("p/scenes/z.vnscene", sceneWith(oldScene, 4) + "// unimportable\n");
  ASSERT_TRUE(job->Rewrite());
  EXPECT_EQ(job->Changed(), std::vector<std::string>{"scenes/z.vnscene"});
  EXPECT_FALSE(refsvc->Finish(*job));
  EXPECT_EQ(proj.MainScene, oldScene);
  EXPECT_EQ(get("project.vorn"), projectFile);

  // A replacement that goes through switches it and saves the project file.
  tmp.put("p/scenes/z.vnscene", sceneWith(oldScene, 4));
  ASSERT_TRUE(pipe->Reimport({idOf("scenes/z.vnscene")}).Value);
  auto [done, err] = refsvc->Replace(oldScene, newScene);
  ASSERT_FALSE(err) << err.Text();
  EXPECT_EQ(proj.MainScene, newScene);
  EXPECT_NE(get("project.vorn").find(newScene.String()), std::string::npos);
  EXPECT_EQ(ed.LastNotice().first.Text, "Startup scene: scenes/new.vnscene");
}

// A prefab instance inherits its prefab's reference: the instance is left alone (the
// prefab file is rewritten and the instance follows it); an override is rewritten.
TEST_F(Refs, PrefabInstancesAreRewrittenOnlyWhereTheyOverride) {
  put("scenes/level.vnscene", sceneWith(A));
  auto* d = open("scenes/level.vnscene");
  ASSERT_NE(d, nullptr);
  auto made = svc->CreateAt(d, N('1'), "prefabs/hero.vnprefab", "Create Prefab");
  ASSERT_TRUE(made) << made.error().Text();
  ASSERT_TRUE(docs->Save(d->ID));
  const int cursor = d->History.Cursor();

  auto [job, err] = refsvc->Replace(A, B);
  ASSERT_FALSE(err) << err.Text();
  EXPECT_EQ(job->Docs, std::vector<std::string>{"scenes/level.vnscene"});
  EXPECT_EQ(job->Changed(), std::vector<std::string>{"prefabs/hero.vnprefab"});
  EXPECT_EQ(d->History.Cursor(), cursor) << "nothing of the instance was rewritten";
  EXPECT_EQ(texture(d), B) << "the instance follows its rewritten prefab";

  // Now the instance overrides the texture with A: that is rewritten in the scene.
  set(d, N('1'), "texture", schema::Asset(A));
  auto [again, err2] = refsvc->Replace(A, C);
  ASSERT_FALSE(err2) << err2.Text();
  EXPECT_EQ(texture(d), C);
  EXPECT_EQ(d->History.Top().first, "Replace References");
}

constexpr std::string_view kLinks = R"(scene version=1 {
  node "11111111111111111111111111111111" name="Hero" {
    component "stage.Sprite" {
      target=node("99999999999999999999999999999999")
      links=[node("22222222222222222222222222222222"), node("99999999999999999999999999999999")]
    }
  }
  node "22222222222222222222222222222222" name="Friend" {
    component "stage.Sprite" {
      target=node("88888888888888888888888888888888")
    }
  }
}
)";

TEST_F(Refs, MissingNodesAreListedAndClearedAsOneStep) {
  put("scenes/links.vnscene", std::string(kLinks));
  put("scenes/fine.vnscene", sceneWith(A));
  const AssetID gone = *ids::ParseAssetID(std::string(32, 'f'));
  put("scenes/lost.vnscene", sceneWith(gone));
  auto lost = refsvc->MissingAssets();
  ASSERT_EQ(lost.size(), 1u);
  EXPECT_EQ(lost[0].ID, gone);
  EXPECT_EQ(paths(lost[0].Refs), std::vector<std::string>{"scenes/lost.vnscene:scene"});

  auto rows = refsvc->MissingNodes();
  ASSERT_FALSE(rows.empty());
  for (const auto& r : rows) {
    EXPECT_EQ(r.Scene, "scenes/links.vnscene");
    EXPECT_FALSE(r.Open);
  }

  // Clearing on the closed scene opens it and clears every reference to the target; the
  // document is left unsaved.
  refs::MissingNode m;
  m.Scene = "scenes/links.vnscene";
  m.Target = N('9');
  ASSERT_TRUE(refsvc->ClearNode(m));
  auto* d = docs->Find("scenes/links.vnscene");
  ASSERT_NE(d, nullptr);
  EXPECT_TRUE(d->Dirty());
  EXPECT_EQ(d->History.Cursor(), 1);
  EXPECT_EQ(d->History.Top().first, "Clear Missing Node Reference");
  EXPECT_TRUE(prop(d, N('1'), "target").Node.IsZero());
  const auto links = prop(d, N('1'), "links");
  ASSERT_EQ(links.Items().size(), 2u);
  EXPECT_EQ(links.Items()[0].Node, N('2'));
  EXPECT_TRUE(links.Items()[1].Node.IsZero());
  EXPECT_EQ(prop(d, N('2'), "target").Node, N('8'));
  EXPECT_EQ(get("scenes/links.vnscene"), kLinks) << "nothing is written to disk";

  // A read-only field (files never set one) that names the target is listed, not cleared.
  scene::Get<stage::Sprite>(*d->Scene(), nodeOf(d, N('1')))->locked.ID = N('9');
  // Now open: the rows come from memory.
  rows = refsvc->MissingNodes();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_TRUE(rows[0].Open);
  EXPECT_EQ(rows[0].Path, "Hero");
  EXPECT_EQ(rows[0].Owner, "stage.Sprite");
  EXPECT_EQ(rows[0].Field, "locked");
  EXPECT_EQ(rows[0].Target, N('9'));
  EXPECT_EQ(rows[1].Path, "Friend");
  EXPECT_EQ(rows[1].Field, "target");
  EXPECT_EQ(rows[1].Target, N('8'));

  // Nothing left to clear for the target: no undo entry.
  ASSERT_TRUE(refsvc->ClearNode(m));
  EXPECT_EQ(d->History.Cursor(), 1);
}

}  // namespace refsvc_test
